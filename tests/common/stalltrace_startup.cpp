// Every test program with a GUI traces the GUI thread's stalls when
// VERDANTA_STALL_TRACE is set, naming the test function that ran; the
// composed window installs the same tracer (platform/stalltracer.h).
#include "stalltracer.h"

#include <QCoreApplication>
#include <QTest>

namespace {

void traceStalls()
{
    if (qEnvironmentVariableIsEmpty("VERDANTA_STALL_TRACE"))
        return;
    platform::installStallTracer([] {
        const char *function = QTest::currentTestFunction();
        return QString::fromLatin1(function ? function : "(between tests)");
    });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(traceStalls)
