// The recording video: pictures become an AVI that ffprobe reads with one
// frame per picture at the fitted, even frame size; a camera that changes its
// size mid-video, null pictures (still one frame per request once a picture
// came), a dropped video and a replaced file.

#include "rectestutil.h"

#include <QDateTime>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

#include "platform.h"
#include "qplaybackdata.h"
#include "qrecorddata.h"
#include "qvideoencoder.h"
#include "requirepeer.h"

namespace {
// shade must stay within 0 to 255, or red and green leave QColor's range; blue is masked and may
// wrap, so shade 100 gives 300 & 0xff = 44.
QImage picture(int w, int h, int shade)
{
    QImage image(w, h, QImage::Format_RGB888);
    image.fill(QColor(shade, 255 - shade, (shade * 3) & 0xff));
    return image;
}

// codec, width, height, frames read, time base
QStringList probe(const QString &file)
{
    // An empty list stands for failure: ffprobe not found, more than 30 s, a nonzero exit or a
    // missing field. Callers that use value(3).toInt() then get 0, which cannot match a positive
    // frame count.
    QProcess p;
    // -count_frames makes ffprobe read the stream through, so nb_read_frames counts frames really
    // found and is not a header's claim.
    p.start(QStandardPaths::findExecutable("ffprobe"),
            {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
             "stream=codec_name,width,height,nb_read_frames,time_base", "-of", "default=nw=1", file});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return {};
    QMap<QString, QString> fields;
    // Keyed by name, so the order in which ffprobe prints the fields does not matter. section('=',
    // 1) keeps everything after the first equals sign.
    for (const QString &line : QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
        fields.insert(line.section('=', 0, 0), line.section('=', 1).trimmed());
    if (fields.size() != 5)
        return {};
    return {fields["codec_name"], fields["width"], fields["height"], fields["nb_read_frames"], fields["time_base"]};
}
} // namespace

// The tests share one temporary folder, so each video gets a target name of its own.
class tst_videoencoder : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;

private slots:
    void initTestCase()
    {
        rectest::isolate();
        // Checked once up front, since without ffprobe probe returns an empty list and a good
        // video would look broken.
        if (QStandardPaths::findExecutable("ffprobe").isEmpty())
            VERDANTA_MISSING_PEER(QStringLiteral("ffprobe is not installed: the written videos are checked with it"));
    }

    void framesAndSize_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QSize>("video");
        // The expected videos are 360 high and keep the source's aspect ratio: 640 * 360 / 480 =
        // 480. For 1360x768 that gives 637.5, and the even width 636 is expected.
        QTest::newRow("640x480") << QSize(640, 480) << QSize(480, 360);
        QTest::newRow("1920x1080") << QSize(1920, 1080) << QSize(640, 360);
        QTest::newRow("320x240 enlarged") << QSize(320, 240) << QSize(480, 360);
        QTest::newRow("odd width 1360x768") << QSize(1360, 768) << QSize(636, 360);
    }
    void framesAndSize()
    {
        QFETCH(QSize, source);
        QFETCH(QSize, video);
        qVideoEncoder encoder(nullptr, 640, 480);
        const int n = 12;
        for (int i = 0; i < n; ++i)
            encoder.encodeImage(picture(source.width(), source.height(), i * 20));
        const QString temp = encoder.temporaryFileName();
        QVERIFY(temp.startsWith(platform::privateTempFolder()));
        const QString target = dir.filePath(QString("v%1.avi").arg(source.width()));
        encoder.stopEncoding(target);
        QVERIFY(!QFile::exists(temp));
        const QStringList info = probe(target);
        // at() needs the index to exist, so a failed probe has to end the test here.
        QCOMPARE(info.size(), 5);
        QCOMPARE(info.at(0), qVideoEncoder::codecName());
        QCOMPARE(info.at(1).toInt(), video.width());
        QCOMPARE(info.at(2).toInt(), video.height());
        QCOMPARE(info.at(3).toInt(), n);
        QCOMPARE(info.at(4), QString("1/25"));
    }

    void sizeChangeMidVideo()
    {
        qVideoEncoder encoder(nullptr, 640, 480);
        for (int i = 0; i < 5; ++i)
            encoder.encodeImage(picture(640, 480, i));
        for (int i = 0; i < 5; ++i)
            encoder.encodeImage(picture(1920, 1080, i));   // a switched camera
        encoder.encodeImage(QImage());                      // repeats the last picture
        const QString target = dir.filePath("switch.avi");
        encoder.stopEncoding(target);
        const QStringList info = probe(target);
        QCOMPARE(info.size(), 5);
        // The first picture fixes the frame size: 1920x1080 alone would give a width of 640. The
        // count below is 5 + 5, plus 1 for the null picture.
        QCOMPARE(info.at(1).toInt(), 480);
        QCOMPARE(info.at(3).toInt(), 11);
    }

    // One frame per stored sensor frame: frames asked for before the
    // camera's first picture are filled by it, later ones without a picture
    // repeat the last.
    void oneFramePerRequest()
    {
        qVideoEncoder encoder(nullptr, 640, 480);
        for (int i = 0; i < 3; ++i)
            encoder.encodeImage(QImage());
        encoder.encodeImage(picture(640, 480, 0));
        encoder.encodeImage(QImage());
        encoder.encodeImage(picture(640, 480, 1));
        // Read before the video is closed: the first real picture has already made up for the
        // three requests before it, so 3 + 1 + 1 + 1 = 6.
        QCOMPARE(encoder.framesWritten(), qint64(6));
        const QString target = dir.filePath("perrequest.avi");
        encoder.stopEncoding(target);
        QCOMPARE(probe(target).value(3).toInt(), 6);
    }

    void nullPicturesOnly()
    {
        const QString target = dir.filePath("old.avi");
        QFile f(target);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("stale");
        f.close();
        qVideoEncoder encoder(nullptr, 640, 480);
        // Without a picture there is no video to store, yet the stale file of that name must go,
        // or it would be taken for this recording's video.
        encoder.encodeImage(QImage());
        encoder.stopEncoding(target);
        QVERIFY(!QFile::exists(target));
    }

    void dropAndReuse()
    {
        qVideoEncoder encoder(nullptr, 640, 480);
        encoder.encodeImage(picture(640, 480, 1));
        const QString first = encoder.temporaryFileName();
        QVERIFY(QFile::exists(first));
        // An empty target name drops the video; the same encoder then starts a new one, with its
        // frame count beginning again.
        encoder.stopEncoding(QString());
        QVERIFY(!QFile::exists(first));
        QVERIFY(QDir(dir.path()).entryList({"*.part"}).isEmpty());
        encoder.encodeImage(picture(640, 480, 2));
        encoder.encodeImage(picture(640, 480, 3));
        QCOMPARE(encoder.framesWritten(), qint64(2));
        const QString target = dir.filePath("second.avi");
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();
        encoder.stopEncoding(target);
        QCOMPARE(probe(target).value(3).toInt(), 2);
    }

    void recordingWithVideo()
    {
        // The recorder asks for one picture per stored frame and finishes the
        // video beside the data file: as many video frames as sensor frames.
        struct EncoderSink : RecordingVideoSink {
            qVideoEncoder encoder{nullptr, 640, 480};
            int shade = 0;
            void encodeFrame() override { encoder.encodeImage(picture(640, 480, (shade += 9) & 0xff)); }
            void stopVideo(const QString &name) override { encoder.stopEncoding(name); }
        } sink;
        recHeader_t header;
        header.productCode = 6400;
        header.frameSize = recording::TargetListSize;
        // The sink is declared before the recorder and so outlives it, which matters because the
        // recorder is given its address.
        qRecordData recorder(header, &sink);
        std::vector<char> frame(recording::TargetListSize, 1);
        const int n = 15;
        for (int i = 0; i < n; ++i)
            QVERIFY(recorder.saveFrame(frame.data(), uint(frame.size())));
        const QString data = dir.filePath("withvideo.bin");
        // Stopping finishes the data file and, through the sink, the video, so both are read only
        // after it.
        QCOMPARE(recorder.stopRecording(data), data);
        QCOMPARE(probe(dir.filePath("withvideo.avi")).value(3).toInt(), n);
        qPlaybackData reader(nullptr);
        QVERIFY(reader.slotLoadFile(data));
        QCOMPARE(reader.getNrOfFrames(), n);
    }

    void namesAndRates()
    {
        const QDateTime at(QDate(2026, 12, 13), QTime(10, 5, 7));
        QCOMPARE(qVideoEncoder::temporaryNameFor(at), QString("13-12-2026-10-05-07-57.avi"));
        // The rates fit the square of the argument: 3840000 * (640 / 480)^2 = 6826666.7, rounded
        // to 6826667. At 1000000 that would go far past 2^30, so the cap is expected.
        QCOMPARE(qVideoEncoder::bitRateFor(480), qint64(3840000));
        QCOMPARE(qVideoEncoder::bitRateFor(640), qint64(6826667));
        QCOMPARE(qVideoEncoder::bitRateFor(1000000), qint64(1) << 30);
    }
};

// QImage needs no GUI application, so the test runs without a display.
QTEST_GUILESS_MAIN(tst_videoencoder)
#include "tst_videoencoder.moc"
