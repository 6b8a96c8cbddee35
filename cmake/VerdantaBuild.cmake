# Compiler settings, dependencies and the helpers every folder uses.

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  # scripts/build.sh sets CCACHE_BASEDIR so that clones in other folders
  # share hits.
endif()

add_compile_options(-Wall -Wextra)

find_package(Threads REQUIRED)
find_package(Qt5 5.15 REQUIRED COMPONENTS
  Core Gui Widgets Network Xml Test Concurrent Svg OpenGL PrintSupport
  SerialPort Multimedia MultimediaWidgets DataVisualization)
find_package(Boost 1.74 REQUIRED COMPONENTS thread system date_time)
find_package(PkgConfig REQUIRED)
pkg_check_modules(QWT REQUIRED IMPORTED_TARGET Qt5Qwt6)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET
  libavformat libavcodec libavutil libswscale)
find_package(benchmark QUIET)

# Asio without deprecated io_service names unless a file asks for them.
add_compile_definitions(BOOST_BIND_GLOBAL_PLACEHOLDERS)

set(VERDANTA_FORMS_DIR ${CMAKE_SOURCE_DIR}/forms)

# Every forms/<name>.ui is turned into ui_<name>.h by a uic step of its own,
# into one generated folder. Ninja knows each header as the output of its form
# and each object's include of it from the compiler's depfile, so one build run
# after a form changes regenerates the header and recompiles what includes it.
# (Headers AUTOUIC writes are not outputs in the build graph: their includers
# would be recompiled only at the next run.)
set(VERDANTA_FORMS_INCLUDE ${CMAKE_BINARY_DIR}/forms_include)
file(GLOB verdanta_forms_ui CONFIGURE_DEPENDS ${VERDANTA_FORMS_DIR}/*.ui)
set(verdanta_forms_headers "")
foreach(ui IN LISTS verdanta_forms_ui)
  get_filename_component(form ${ui} NAME_WE)
  set(header ${VERDANTA_FORMS_INCLUDE}/ui_${form}.h)
  add_custom_command(OUTPUT ${header}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VERDANTA_FORMS_INCLUDE}
    COMMAND Qt5::uic -o ${header} ${ui}
    MAIN_DEPENDENCY ${ui}
    COMMENT "Generating ui_${form}.h"
    VERBATIM)
  list(APPEND verdanta_forms_headers ${header})
endforeach()
add_custom_target(verdanta_forms DEPENDS ${verdanta_forms_headers})

# verdanta_use_forms(target): the target's sources may include ui_<name>.h.
function(verdanta_use_forms target)
  add_dependencies(${target} verdanta_forms)
  target_include_directories(${target} PRIVATE ${VERDANTA_FORMS_INCLUDE})
  # A build folder made when AUTOUIC generated the forms still holds its copies
  # in the target's autogen include folder, which comes first in the include
  # path: they would hide every later change to a form.
  file(GLOB stale ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/include*/ui_*.h)
  if(stale)
    file(REMOVE ${stale})
  endif()
endfunction()

# verdanta_qt_library(name [LIBS ...] [PRIVATE ...]): a static library of every
# .cpp/.h in the calling folder, with moc and rcc switched on and the forms'
# headers (ui_<name>.h from forms/) at hand. LIBS are the dependencies the folder's headers expose (PUBLIC);
# PRIVATE those only its .cpp files use, so that a library above cannot reach
# them by accident. The folder's own tests see both (VERDANTA_PRIVATE_LIBS).
# A folder without sources yet gives an interface target, so that the folders
# above it link already. EXCLUDE names files (e.g. a main.cpp) kept out.
function(verdanta_qt_library name)
  cmake_parse_arguments(A "" "" "LIBS;PRIVATE;EXCLUDE" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
       ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  foreach(x IN LISTS A_EXCLUDE)
    list(REMOVE_ITEM srcs ${CMAKE_CURRENT_SOURCE_DIR}/${x})
  endforeach()
  if(NOT srcs MATCHES "\\.cpp")
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${A_LIBS} ${A_PRIVATE})
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  set_target_properties(${name} PROPERTIES AUTOMOC ON AUTORCC ON)
  verdanta_use_forms(${name})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_LIBS} PRIVATE ${A_PRIVATE})
  set_target_properties(${name} PROPERTIES VERDANTA_PRIVATE_LIBS "${A_PRIVATE}")
endfunction()

# verdanta_plain_library(name [LIBS ...] [PRIVATE ...]): the same without Qt's
# generators.
function(verdanta_plain_library name)
  cmake_parse_arguments(A "" "" "LIBS;PRIVATE" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(NOT srcs MATCHES "\\.cpp")
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${A_LIBS} ${A_PRIVATE})
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_LIBS} PRIVATE ${A_PRIVATE})
  set_target_properties(${name} PROPERTIES VERDANTA_PRIVATE_LIBS "${A_PRIVATE}")
endfunction()
