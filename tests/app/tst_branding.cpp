// The branding variant from oem.dat, the intro that belongs to it, and the
// version texts.
#include <QtTest>

#include <QApplication>
#include <QFile>
#include <QMovie>
#include <QTemporaryDir>

#include "branding.h"
#include "platform.h"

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
    void cleanupTestCase() { platform::setApplicationFolder(QString()); }

    void oemFile_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("variant");
        QTest::addColumn<QString>("intro");

        const QByteArray tes(branding::tessarineCode);
        const QByteArray pyr(branding::pyrCode);
        QTest::newRow("no file") << false << QByteArray() << int(brandingStandard) << ":/intro/logo.gif";
        QTest::newRow("empty file") << true << QByteArray() << int(brandingStandard) << ":/intro/logo.gif";
        QTest::newRow("unrelated text") << true << QByteArray("hello\n") << int(brandingStandard) << ":/intro/logo.gif";
        QTest::newRow("tessarine") << true << tes + "\n" << int(brandingTessarine) << "";
        QTest::newRow("pyr") << true << pyr << int(brandingPyr) << ":/intro/logo_pyr.gif";
        QTest::newRow("both codes: pyr wins") << true << tes + " " + pyr << int(brandingPyr) << ":/intro/logo_pyr.gif";
        QTest::newRow("both codes, pyr first") << true << pyr + tes << int(brandingPyr) << ":/intro/logo_pyr.gif";
        QTest::newRow("embedded in longer text") << true << "install=" + tes + ";ok\r\n" << int(brandingTessarine) << "";
        QTest::newRow("second line only") << true << "first line\n" + pyr + "\n" << int(brandingStandard) << ":/intro/logo.gif";
        QTest::newRow("other letter case") << true << pyr.toLower() << int(brandingStandard) << ":/intro/logo.gif";
        QTest::newRow("truncated code") << true << pyr.left(24) << int(brandingStandard) << ":/intro/logo.gif";
    }
    void oemFile()
    {
        QFETCH(bool, exists);
        QFETCH(QByteArray, content);
        QFETCH(int, variant);
        QFETCH(QString, intro);
        const QString path = platform::applicationFile(QStringLiteral("oem.dat"));
        QFile::remove(path);
        if (exists) {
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
        QVERIFY(movie.frameCount() > 1);
        QCOMPARE(QImage(branding::introResource(variant)).size(), QSize(480, 270));
        QCOMPARE(branding::playIntro(variant), movie.frameCount());
        QVERIFY(QApplication::topLevelWidgets().isEmpty());
    }
    void tessarineHasNoIntro()
    {
        QCOMPARE(branding::playIntro(brandingTessarine), 0);
        QVERIFY(QApplication::topLevelWidgets().isEmpty());
    }
    void missingIntroIsSkipped()
    {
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
        QCOMPARE(branding::versionText(2, 3, 7), QStringLiteral("2.007"));
        QCOMPARE(branding::versionText(10, 3, 1234), QStringLiteral("10.1234"));
        QCOMPARE(branding::windowTitle(), QStringLiteral("Verdanta SE v.1.085"));
        QVERIFY(!branding::applicationIcon().isNull());
    }

private:
    QTemporaryDir m_dir;
};

QTEST_MAIN(tst_branding)
#include "tst_branding.moc"
