// The recording video player without a real video: which file it opens for
// a data file, the cycle it derives from the video's length, the delay in
// frames, and that a player without a video leaves the media player alone.

#include <QMediaPlayer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "qvideodecoder.h"
#include "rectestutil.h"

class tst_videodecoder : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;

private slots:
    void initTestCase() { rectest::isolate(); }

    void opensTheVideoBeside_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("video");
        QTest::newRow("data file upper case") << "2026_12_13.BIN" << "2026_12_13.avi";
        QTest::newRow("the video itself") << "clip.AVI" << "clip.AVI";
        QTest::newRow("name with dots") << "run.1.bin" << "run.1.avi";
    }
    void opensTheVideoBeside()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, video);
        QVERIFY(rectest::writeFile(dir.filePath(video), "not really a video"));
        qVideoDecoder decoder(120);
        decoder.slotOpenFile(dir.filePath(chosen));
        QCOMPARE(decoder.mediaPlayer()->media().request().url().toLocalFile(), dir.filePath(video));
        decoder.slotCloseFile();
        QVERIFY(!decoder.videoEnabled);
        QVERIFY(decoder.mediaPlayer()->media().isNull());
    }

    void noVideo()
    {
        qVideoDecoder decoder(120);
        decoder.slotOpenFile(dir.filePath("alone.bin"));
        QVERIFY(!decoder.videoEnabled);
        QVERIFY(decoder.mediaPlayer()->media().isNull());
        QVERIFY(!decoder.setSensorFrame(5));
        QCOMPARE(decoder.mediaPlayer()->position(), qint64(0));
    }

    void cycleFromDuration()
    {
        qVideoDecoder decoder(120);
        QCOMPARE(decoder.cycleMs, 120.0);
        QSignalSpy frames(&decoder, &qVideoDecoder::signalMaxFrames);
        decoder.durationChanged(40000);               // frames not known yet
        QCOMPARE(decoder.cycleMs, 60.0);
        QCOMPARE(frames.last().at(0).toInt(), 667);
        decoder.slotSetCycleTimeMs(45);
        decoder.slotSetNumberOfSensorFrames(1000);
        decoder.durationChanged(40000);
        QCOMPARE(decoder.cycleMs, 40.0);
        QCOMPARE(frames.last().at(0).toInt(), 1000);
        decoder.slotSetVideoDelayInFrames(2);
        QCOMPARE(decoder.delayMs, 80);
    }
};

QTEST_MAIN(tst_videodecoder)
#include "tst_videodecoder.moc"
