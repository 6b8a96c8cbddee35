#include "recfilechecker.h"

#include "qplaybackdata.h"
#include "lostframes.h"
#include "recheader.h"

#include <QtEndian>

#include <algorithm>
#include <climits>
#include <vector>

recFileChecker::recFileChecker()
{
    qRegisterMetaType<recFileInfo_t>("recFileInfo_t");
}

recFileChecker::~recFileChecker()
{
    wait();
    delete reader;
}

void recFileChecker::startChecking(QString name)
{
    reader = new qPlaybackData(nullptr);
    fileName = name;
    if (!reader->choosePlaybackFile(name).isEmpty()) {
        start(QThread::LowPriority);
        return;
    }
    delete reader;
    reader = nullptr;
    emit signalFileCheckingFinished(false, recFileInfo_t());
}

int recFileChecker::countLostFrames(int n, int *restarts)
{
    // Every delivered frame counts, from frame 1 on, by the rule the
    // recording indicator used while the file was written and the reader's
    // scan uses. A frame that cannot be read is skipped.
    *restarts = 0;
    if (n < 2)
        return 0;
    std::vector<char> buffer(recording::TargetListSize);
    recording::LostFrameCount counting;
    for (int i = 1; i <= n; ++i) {
        uint32_t size = uint32_t(buffer.size());
        if (reader->readFrame(uint32_t(i), buffer.data(), &size, false) != 0)
            continue;
        if (size < uint32_t(recording::FrameCounterOffset + 2))
            continue;
        const uint16_t counter = qFromLittleEndian<quint16>(buffer.data() + recording::FrameCounterOffset);
        counting.add(counter, reader->getCurrentTimeStamp());
        if (i % 10 == 0)
            emit signalFileCheckingInfo(QStringLiteral("File Validation Checked: ") + QString::number(i)
                                        + QStringLiteral(" of ") + QString::number(n));
    }
    *restarts = int(std::min<uint32_t>(counting.restarts(), uint32_t(INT_MAX)));
    gapCount = counting.gaps();
    longestGap = counting.longestGapMs();
    return int(std::min<uint32_t>(counting.lost(), uint32_t(INT_MAX)));
}

void recFileChecker::run()
{
    emit signalFileCheckingStarted();
    recFileInfo_t info;
    info.fileName = fileName;
    info.nrOfFrames = reader->getNrOfFrames();
    info.cycleTimeMs = reader->getCycleTime();
    info.minIntervalMs = reader->getMinCycleTime();
    info.maxIntervalMs = reader->getMaxCycleTime();
    const int inFile = countLostFrames(info.nrOfFrames, &info.counterRestarts);
    info.lostFrames = int(std::min<int64_t>(int64_t(inFile) + framesNotInFile, INT_MAX));
    info.gaps = int(std::min<uint32_t>(gapCount, uint32_t(INT_MAX)));
    info.longestGapMs = longestGap;
    emit signalFileCheckingFinished(true, info);
    reader->slotCloseFile();
    delete reader;
    reader = nullptr;
}
