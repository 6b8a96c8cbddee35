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

# verdanta_qt_library(name [LIBS ...] [PRIVATE ...]): a static library of every
# .cpp/.h in the calling folder, with moc, uic (forms/ searched) and rcc
# switched on. LIBS are the dependencies the folder's headers expose (PUBLIC);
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
  set_target_properties(${name} PROPERTIES
    AUTOMOC ON AUTOUIC ON AUTORCC ON
    AUTOUIC_SEARCH_PATHS ${VERDANTA_FORMS_DIR})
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
