#include "recfilechecker.h"

#include "qplaybackdata.h"
#include "recheader.h"

#include <QtEndian>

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

int recFileChecker::countLostFrames(int n)
{
    // Every delivered frame is compared with the previous delivered one, from
    // frame 1 on: the same count the recording panel showed while the file
    // was written. A frame that cannot be read is skipped.
    if (n < 2)
        return 0;
    std::vector<char> buffer(recording::TargetListSize);
    uint32_t lost = 0;
    bool havePrevious = false;
    uint16_t previous = 0;
    for (int i = 1; i <= n; ++i) {
        uint32_t size = uint32_t(buffer.size());
        if (reader->readFrame(uint32_t(i), buffer.data(), &size, false) != 0)
            continue;
        if (size < uint32_t(recording::FrameCounterOffset + 2))
            continue;
        const uint16_t counter = qFromLittleEndian<quint16>(buffer.data() + recording::FrameCounterOffset);
        if (havePrevious) {
            const uint32_t step = recording::framesLostBetween(previous, counter);
            lost = step > uint32_t(INT_MAX) - lost ? uint32_t(INT_MAX) : lost + step;
        }
        previous = counter;
        havePrevious = true;
        if (i % 10 == 0)
            emit signalFileCheckingInfo(QStringLiteral("File Validation Checked: ") + QString::number(i)
                                        + QStringLiteral(" of ") + QString::number(n));
    }
    return int(lost);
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
    info.lostFrames = countLostFrames(info.nrOfFrames);
    emit signalFileCheckingFinished(true, info);
    reader->slotCloseFile();
    delete reader;
    reader = nullptr;
}
