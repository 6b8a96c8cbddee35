// Project files of format 1.0: the parse that fills a staging site.
#include "fuzzcommon.h"
#include "projectreader.h"

#include <QBuffer>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::initialise(fuzz::AppKind::Core);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly);
    ProjectSite site;
    ProjectParseNotes notes;
    QString error;
    parseProjectV10(&device, site, notes, &error);
    return 0;
}
