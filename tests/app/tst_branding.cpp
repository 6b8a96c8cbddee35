// The branding variant from oem.dat, the intro that belongs to it, and the
// version texts.
#include <QtTest>

#include <QApplication>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QMovie>
#include <QTemporaryDir>
#include <QVector>

#include "branding.h"
#include "platform.h"

// Checks the branding module against a private application folder: which variant the text in
// oem.dat selects, which intro belongs to a variant, how that intro plays, and how version texts
// are formatted. The setup points the platform layer at a temporary folder, so the oem.dat tests
// can write, replace and remove the file there. Table-driven tests take their rows from the
// function of the same name ending in _data. The title test finds the title's area in the last
// frame, then uses the colour helpers at the end to count the dots and to search the frames for
// dots inside that area.
class tst_branding : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        platform::setApplicationFolder(m_dir.path());
        branding::initResources();
    }
    // The temporary folder is deleted together with the test object, which happens after this, so
    // the platform layer stops pointing at it first.
    void cleanupTestCase() { platform::setApplicationFolder(QString()); }

    void oemFile_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("variant");
        QTest::addColumn<QString>("intro");

        // Held as QByteArray so that + in the rows below joins bytes.
        const QByteArray tes(branding::tessarineCode);
        const QByteArray pyr(branding::pyrCode);
        QTest::newRow("no file") << false << QByteArray() << int(brandingStandard) << ":/intro/logo.gif";
        QTest::newRow("empty file") << true << QByteArray() << int(brandingStandard) << ":/intro/logo.gif";
        QTest::newRow("unrelated text") << true << QByteArray("hello\n") << int(brandingStandard) << ":/intro/logo.gif";
        // An empty intro path is the expected answer for the variant without an intro.
        QTest::newRow("tessarine") << true << tes + "\n" << int(brandingTessarine) << "";
        QTest::newRow("pyr") << true << pyr << int(brandingPyr) << ":/intro/logo_pyr.gif";
        // Pyr wins whichever code comes first; this row and the next differ in the order.
        QTest::newRow("both codes: pyr wins") << true << tes + " " + pyr << int(brandingPyr) << ":/intro/logo_pyr.gif";
        QTest::newRow("both codes, pyr first") << true << pyr + tes << int(brandingPyr) << ":/intro/logo_pyr.gif";
        QTest::newRow("embedded in longer text") << true << "install=" + tes + ";ok\r\n" << int(brandingTessarine) << "";
        // A code counts anywhere within the first line, as the row above shows, but not on a later
        // one.
        QTest::newRow("second line only") << true << "first line\n" + pyr + "\n" << int(brandingStandard) << ":/intro/logo.gif";
        QTest::newRow("other letter case") << true << pyr.toLower() << int(brandingStandard) << ":/intro/logo.gif";
        // Relies on the code being longer than 24 characters; with a shorter one left(24) would
        // return it whole and the row would expect the wrong variant.
        QTest::newRow("truncated code") << true << pyr.left(24) << int(brandingStandard) << ":/intro/logo.gif";
    }
    void oemFile()
    {
        QFETCH(bool, exists);
        QFETCH(QByteArray, content);
        QFETCH(int, variant);
        QFETCH(QString, intro);
        const QString path = platform::applicationFile(QStringLiteral("oem.dat"));
        // Rows share one path, so the previous row's file has to go, or "no file" would read old
        // content. The result is ignored because the file may not exist.
        QFile::remove(path);
        if (exists) {
            // The file object ends with this block, which flushes and closes it before
            // currentVariant() reads the same path.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        QCOMPARE(branding::currentVariant(), variant);
        QCOMPARE(branding::introResource(variant), intro);
    }

    void unreadableOemFileIsStandard()
    {
        const QString path = platform::applicationFile(QStringLiteral("oem.dat"));
        // The last oemFile row leaves a file here, and mkpath() fails where a plain file has the
        // name.
        QFile::remove(path);
        QVERIFY(QDir().mkpath(path)); // a folder in its place cannot be read as text
        QCOMPARE(branding::currentVariant(), int(brandingStandard));
        QVERIFY(QDir(path).removeRecursively());
    }

    void introSpeeds()
    {
        QCOMPARE(branding::introSpeed(brandingStandard), 340);
        QCOMPARE(branding::introSpeed(brandingPyr), 150);
    }

    // The intro plays each frame of the compiled-in animation exactly once,
    // whatever loop count the file asks for; Tessarine shows none at all.
    void introPlaysOnce_data()
    {
        QTest::addColumn<int>("variant");
        QTest::newRow("standard") << int(brandingStandard);
        QTest::newRow("pyr") << int(brandingPyr);
    }
    void introPlaysOnce()
    {
        QFETCH(int, variant);
        QMovie movie(branding::introResource(variant));
        QVERIFY(movie.isValid());
        // With a single frame, playing once could not be told from stopping early.
        QVERIFY(movie.frameCount() > 1);
        QCOMPARE(QImage(branding::introResource(variant)).size(), QSize(480, 270));
        QCOMPARE(branding::playIntro(variant), movie.frameCount());
        // playIntro() must have removed its window by the time it returns.
        QVERIFY(QApplication::topLevelWidgets().isEmpty());
    }
    // The intro's targets appear below the title and its line: no frame
    // draws a target dot where the text stands, and the last frame shows all
    // five of them.
    void introTargetsStayClearOfTheTitle_data()
    {
        QTest::addColumn<int>("variant");
        QTest::addColumn<QColor>("dot");
        QTest::newRow("standard") << int(brandingStandard) << QColor(0x66, 0xff, 0x99);
        QTest::newRow("pyr") << int(brandingPyr) << QColor(0xff, 0xcc, 0x66);
    }
    void introTargetsStayClearOfTheTitle()
    {
        QFETCH(int, variant);
        QFETCH(QColor, dot);
        QMovie movie(branding::introResource(variant));
        QVERIFY(movie.isValid());
        QVERIFY(movie.frameCount() > 1);
        QVector<QImage> frames;
        // The frames are kept because the title's area is known only after the last one has been
        // decoded.
        for (int i = 0; i < movie.frameCount(); ++i) {
            QVERIFY(movie.jumpToFrame(i));
            frames << movie.currentImage().convertToFormat(QImage::Format_RGB32);
        }
        const QImage &last = frames.last();

        // The title and its line are the only pure white in the last frame;
        // a dot touching a letter counts as over the text.
        QRect text;
        // Grows a bounding box from an empty rectangle, one matching pixel at a time. With the
        // tolerance of near(), white means 231 to 255 on each channel.
        for (int y = 0; y < last.height(); ++y)
            for (int x = 0; x < last.width(); ++x)
                if (near(last.pixel(x, y), QColor(Qt::white).rgb()))
                    text |= QRect(x, y, 1, 1);
        // Without this check, a frame with no white would leave a meaningless area and the search
        // below would prove nothing.
        QVERIFY(text.height() > 40 && text.width() > 100);
        text.adjust(-2, -2, 2, 2);

        QCOMPARE(dotCount(last, dot.rgb()), 5);
        for (int i = 0; i < frames.size(); ++i)
            for (int y = text.top(); y <= text.bottom(); ++y)
                for (int x = text.left(); x <= text.right(); ++x)
                    if (near(frames[i].pixel(x, y), dot.rgb()))
                        QFAIL(qPrintable(QStringLiteral("frame %1 draws a target at (%2, %3), inside the "
                                                        "title's area (%4, %5)-(%6, %7)")
                                             .arg(i).arg(x).arg(y)
                                             .arg(text.left()).arg(text.top())
                                             .arg(text.right()).arg(text.bottom())));
    }
    void tessarineHasNoIntro()
    {
        QCOMPARE(branding::playIntro(brandingTessarine), 0);
        QVERIFY(QApplication::topLevelWidgets().isEmpty());
    }
    void missingIntroIsSkipped()
    {
        // A path that cannot be loaded gives 0 frames shown.
        QCOMPARE(branding::playIntro(brandingStandard, QStringLiteral(":/intro/none.gif")), 0);
    }
    void oneFrameIntro()
    {
        // A single-frame animation is shown once and closed at once.
        QImage frame(16, 9, QImage::Format_RGB32);
        frame.fill(Qt::green);
        const QString gif = m_dir.filePath(QStringLiteral("one.png"));
        QVERIFY(frame.save(gif));
        QCOMPARE(branding::playIntro(brandingStandard, gif), 1);
    }

    void versionTexts()
    {
        QCOMPARE(branding::versionText(), QStringLiteral("1.085"));
        // The middle number does not appear in the text, and the last is padded to three digits:
        // 2, 3, 7 gives 2.007. A longer one is kept whole, as 1234 shows.
        QCOMPARE(branding::versionText(2, 3, 7), QStringLiteral("2.007"));
        QCOMPARE(branding::versionText(10, 3, 1234), QStringLiteral("10.1234"));
        QCOMPARE(branding::windowTitle(), QStringLiteral("Verdanta SE v.1.085"));
        QVERIFY(!branding::applicationIcon().isNull());
    }

private:
    // Within a few steps of the colour on every channel: the animation's
    // palette keeps a dot's own colour apart from the sweep drawn in the same
    // hue (51 steps away).
    static bool near(QRgb a, QRgb b)
    {
        // Two tolerances of 24 make 48, less than 51, so no pixel can match both the dot and the
        // sweep. A dot's red of 102 accepts 78 to 126, while 153 is refused.
        return qAbs(qRed(a) - qRed(b)) <= 24 && qAbs(qGreen(a) - qGreen(b)) <= 24
               && qAbs(qBlue(a) - qBlue(b)) <= 24;
    }
    // The separate blobs of the colour (touching on a side or a corner).
    static int dotCount(const QImage &image, QRgb colour)
    {
        // One flag per pixel, row by row: the pixel (x, y) is at y * width + x.
        QVector<bool> seen(image.width() * image.height(), false);
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                if (seen[y * image.width() + x] || !near(image.pixel(x, y), colour))
                    continue;
                // An unvisited matching pixel starts a new blob; the loop below marks the rest of
                // it, so the scan does not count it again.
                ++count;
                QVector<QPoint> stack{QPoint(x, y)};
                seen[y * image.width() + x] = true;
                while (!stack.isEmpty()) {
                    const QPoint p = stack.takeLast();
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx) {
                            const QPoint q(p.x() + dx, p.y() + dy);
                            // The bounds test comes first because the index and pixel() are valid
                            // only inside the image. The centre pixel itself is skipped as already
                            // seen.
                            if (!image.rect().contains(q) || seen[q.y() * image.width() + q.x()]
                                || !near(image.pixel(q), colour))
                                continue;
                            // Marked when pushed, not when popped, so a pixel with several
                            // matching neighbours enters the stack once.
                            seen[q.y() * image.width() + q.x()] = true;
                            stack << q;
                        }
                }
            }
        return count;
    }

    QTemporaryDir m_dir;
};

QTEST_MAIN(tst_branding)
#include "tst_branding.moc"
