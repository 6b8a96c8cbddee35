#include "recfilechecker.h"

#include "qplaybackdata.h"
#include "recheader.h"

#include <QtEndian>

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
    if (n < 2)
        return 0;
    std::vector<char> buffer(recording::TargetListSize);
    int lost = 0;
    bool havePrevious = false;
    uint16_t previous = 0;
    for (int i = 2; i <= n; ++i) {
        uint32_t size = uint32_t(buffer.size());
        if (reader->readFrame(uint32_t(i), buffer.data(), &size, false) != 0)
            continue;
        if (size < uint32_t(recording::FrameCounterOffset + 2))
            continue;
        const uint16_t counter = qFromLittleEndian<quint16>(buffer.data() + recording::FrameCounterOffset);
        if (havePrevious) {
            const int16_t d = int16_t(uint16_t(counter - previous));
            if (d > 1)
                lost += d - 1;
        }
        previous = counter;
        havePrevious = true;
        if (i % 10 == 0)
            emit signalFileCheckingInfo(QStringLiteral("File Validation Checked: ") + QString::number(i)
                                        + QStringLiteral(" of ") + QString::number(n));
    }
    return lost;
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
