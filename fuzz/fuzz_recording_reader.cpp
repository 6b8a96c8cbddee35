// Recording data files: the load (header, size and the scan of every record)
// and the frame reads a playback makes, forwards, backwards and by number.
#include "fuzzcommon.h"
#include "qplaybackdata.h"

#include <vector>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::initialise(fuzz::AppKind::Core);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = fuzz::writeFile(QStringLiteral("recording.bin"), data, size);
    qPlaybackData reader(nullptr);
    if (!reader.slotLoadFile(path))
        return 0;
    reader.getRecordingHeader();
    reader.getCycleTime();
    reader.getMinCycleTime();
    reader.getMaxCycleTime();
    reader.setVideoDelayMs(100);
    const int n = reader.getNrOfFrames();
    // A caller's buffer may be smaller or larger than the file's frames.
    static std::vector<char> small(24), large(recording::TargetListSize);
    for (int i = 0; i < n + 1 && i < 64; ++i) {
        uint32_t room = uint32_t(large.size());
        reader.readNextFrame(large.data(), &room);
    }
    reader.slotSetAutoRewindEnable(true);
    uint32_t room = uint32_t(small.size());
    reader.readNextFrame(small.data(), &room);
    room = uint32_t(small.size());
    reader.readPreviousFrame(small.data(), &room);
    room = uint32_t(small.size());
    reader.readCurrentFrame(small.data(), &room);
    room = uint32_t(large.size());
    reader.readFrame(uint32_t(n), large.data(), &room, false);
    room = uint32_t(large.size());
    reader.readFrame(uint32_t(n) + 1, large.data(), &room, false);
    reader.rewindFile();
    reader.slotCloseFile();
    return 0;
}
