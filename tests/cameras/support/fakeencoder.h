#pragma once
// A recording video encoder that only counts what it is given.

#include "cameravideoencoder.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

#include <atomic>
#include <memory>

struct FakeEncoderLog
{
    QMutex lock;
    int created = 0;
    int destroyed = 0;
    int images = 0;       // non-null images
    int nullImages = 0;
    QSize lastSize;
    QStringList stops;    // file names of finished videos, in order
    void reset()
    {
        QMutexLocker l(&lock);
        created = destroyed = images = nullImages = 0;
        lastSize = QSize();
        stops.clear();
    }
};

class FakeEncoder : public CameraVideoEncoder
{
public:
    explicit FakeEncoder(FakeEncoderLog *log) : m_log(log)
    {
        QMutexLocker l(&m_log->lock);
        ++m_log->created;
    }
    ~FakeEncoder() override
    {
        QMutexLocker l(&m_log->lock);
        ++m_log->destroyed;
    }
    void encodeImage(const QImage &image) override
    {
        QMutexLocker l(&m_log->lock);
        if (image.isNull()) {
            ++m_log->nullImages;
        } else {
            ++m_log->images;
            m_log->lastSize = image.size();
        }
    }
    void stopEncoding(const QString &fileName) override
    {
        QMutexLocker l(&m_log->lock);
        m_log->stops << fileName;
    }
    void setImageSize(int, int) override {}

    static void install(FakeEncoderLog *log)
    {
        setCameraVideoEncoderFactory([log](int, int) {
            return std::unique_ptr<CameraVideoEncoder>(new FakeEncoder(log));
        });
    }

private:
    FakeEncoderLog *m_log;
};
