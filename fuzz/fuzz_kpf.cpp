// Parameter files (".kpf"): the load with its checks, and applying the values
// to a form with every kind of input widget.
#include "fuzzcommon.h"
#include "kpfform.h"
#include "qplaybackparams.h"

#include <memory>

static QWidget *form = nullptr;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::initialise(fuzz::AppKind::Widgets);
    form = fuzz::makeParameterForm();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = fuzz::writeFile(QStringLiteral("params.kpf"), data, size);
    qPlaybackParams reader;
    if (!reader.slotLoadFile(path))
        return 0;
    reader.parameters();
    reader.value(QStringLiteral("spinBoxMaxTracks"));
    reader.applyToWidgets(form);
    return 0;
}
