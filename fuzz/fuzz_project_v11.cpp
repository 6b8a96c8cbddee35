// Project files of format 1.1: the parse that fills a staging site, and the
// look at what the file holds that chooses the reader.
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
    parseProjectV11(&device, site, notes, &error);
    // The version rule reads the file itself, by what it holds.
    projectFileVersion(fuzz::writeFile(QStringLiteral("site.kprj"), data, size));
    return 0;
}
