// The check made right after a recording is saved: the reader's load and
// figures, and the count of lost frames over every frame, in its own thread.
#include "fuzzcommon.h"
#include "recfilechecker.h"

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
    checker.wait();
    return 0;
}
