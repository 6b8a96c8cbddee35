// The check made right after a recording is saved: the reader's load and
// figures, and the count of lost frames over every frame, in its own thread.
#include "fuzzcommon.h"
#include "recfilechecker.h"

#include <QDeadlineTimer>
#include <QThread>

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::initialise(fuzz::AppKind::Core);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = fuzz::writeFile(QStringLiteral("checked.bin"), data, size);
    recFileChecker checker;
    checker.startChecking(path);
    // A check that never ends is a finding too: it aborts after a minute.
    const QDeadlineTimer deadline(60000);
    while (checker.isRunning()) {
        if (deadline.hasExpired())
            std::abort();
        QThread::msleep(1);
    }
    return 0;
}
