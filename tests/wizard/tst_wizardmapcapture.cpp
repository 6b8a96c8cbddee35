// The map capture against a small fake map program written into a
// throw-away application folder: its arguments, its result files in the
// private temporary folder, exit codes, a missing program, a bad scale, and
// files of an earlier run that must not pass for a result.

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSettings>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "platform.h"
#include "ui_wizard.h"
#include "wizardtestutil.h"
#include "usersettings.h"

using namespace wizardtest;

namespace {

// Writes mapviewer/MapViewer into the rig's application folder: it records
// its arguments, writes the PNG and the scale text when asked, and exits
// with the given status.
void writeFakeProgram(Rig &rig, int status, bool writeImage, const QByteArray &scale, int sleepSeconds = 0)
{
    QDir(rig.appFolder.path()).mkpath(QStringLiteral("mapviewer"));
    const QString png = rig.appFolder.path() + QStringLiteral("/map.png");
    QImage img(40, 30, QImage::Format_RGB32);
    img.fill(Qt::darkGreen);
    QVERIFY(img.save(png));
    QByteArray script = "#!/bin/sh\n";
    script += "printf '%s\\n' \"$@\" > \"" + rig.appFolder.path().toUtf8() + "/args.txt\"\n";
    if (sleepSeconds > 0)
        script += "sleep " + QByteArray::number(sleepSeconds) + "\n";
    if (writeImage)
        script += "cp \"" + png.toUtf8() + "\" \"$TMPDIR/OxTmp.PNG\"\n";
    if (!scale.isNull())
        script += "printf '" + scale + "\\n' > \"$TMPDIR/MeterPerPixel.txt\"\n";
    script += "exit " + QByteArray::number(status) + "\n";
    QFile f(rig.appFolder.path() + QStringLiteral("/mapviewer/MapViewer"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(script);
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QString tempFile(const char *name)
{
    return platform::privateTempFile(QString::fromLatin1(name));
}

} // namespace

class tst_wizardmapcapture : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { isolate(); }

    void successLoadsImageAndScale()
    {
        Rig rig;
        rig.wiz->setGpsPosition(48.1234567f, 11.5f);
        rig.plan->referenceLength = 33.0f;
        writeFakeProgram(rig, 0, true, "0.125");
        rig.ui()->toolButtonMapCapture->click();
        // No message; the picture was read behind a progress dialog.
        QCOMPARE(rig.prompts.records.size(), 1);
        QCOMPARE(rig.prompts.count(Prompts::Kind::Progress), 1);
        QCOMPARE(rig.plan->meterPerPixel, 0.125f);
        QCOMPARE(rig.plan->referenceLength, 10.0f);
        QCOMPARE(rig.plan->backgroundSource->width(), 40);
        QVERIFY(!QFile::exists(tempFile("OxTmp.PNG")));
        QVERIFY(!QFile::exists(tempFile("MeterPerPixel.txt")));
        QFile args(rig.appFolder.path() + QStringLiteral("/args.txt"));
        QVERIFY(args.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(args.readAll()).split('\n', Qt::SkipEmptyParts),
                 QStringList({"quillbarrows", "48.1235", "11.5", "0"}));
        // Widgets are usable again afterwards.
        QVERIFY(rig.ui()->treeWidget->isEnabled());
        QVERIFY(rig.ui()->toolButtonMapCapture->isEnabled());
        QVERIFY(rig.ui()->pushButtonClose->isEnabled());
    }

    void exitCodes_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("messages");
        QTest::addColumn<QString>("text");
        QTest::newRow("-2") << 254 << 1 << "Error in retrieving google maps picture. Please try agin. Errorcode: -2";
        QTest::newRow("-1") << 255 << 0 << QString();
        QTest::newRow("1") << 1 << 0 << QString();
    }

    void exitCodes()
    {
        QFETCH(int, status);
        QFETCH(int, messages);
        QFETCH(QString, text);
        Rig rig;
        writeFakeProgram(rig, status, true, "0.5");
        rig.ui()->toolButtonMapCapture->click();
        QCOMPARE(rig.prompts.records.size(), messages);
        if (messages) {
            QCOMPARE(rig.prompts.lastText(), text);
            QCOMPARE(rig.prompts.lastTitle(), QStringLiteral("Verdanta"));
        }
        QCOMPARE(rig.plan->meterPerPixel, 0.25f);
    }

    void missingProgramIsReported()
    {
        Rig rig;
        rig.ui()->toolButtonMapCapture->click();
        QCOMPARE(rig.prompts.records.size(), 1);
        QVERIFY(rig.prompts.lastText().contains("map viewer"));
        QVERIFY(rig.ui()->toolButtonMapCapture->isEnabled());
        QCOMPARE(rig.plan->meterPerPixel, 0.25f);
    }

    void unusableScaleKeepsThePlanScale_data()
    {
        QTest::addColumn<QByteArray>("scale");
        QTest::newRow("text") << QByteArray("abc");
        QTest::newRow("zero") << QByteArray("0");
        QTest::newRow("negative") << QByteArray("-1.5");
    }

    void unusableScaleKeepsThePlanScale()
    {
        QFETCH(QByteArray, scale);
        Rig rig;
        writeFakeProgram(rig, 0, false, scale);
        rig.ui()->toolButtonMapCapture->click();
        QCOMPARE(rig.plan->meterPerPixel, 0.25f);
        QCOMPARE(rig.prompts.records.size(), 1);
        QVERIFY(rig.prompts.lastText().contains("scale"));
    }

    // The wizard destroyed while the map viewer still runs (its window
    // closed with the main window): the viewer is ended, and the capture's
    // end touches neither the gone wizard nor the plan.
    void wizardGoneMidCapture()
    {
        Rig rig;
        writeFakeProgram(rig, 0, true, "0.125", 10);
        QToolButton *button = rig.ui()->toolButtonMapCapture;
        QTimer::singleShot(300, [&rig] { rig.wiz.reset(); });
        QElapsedTimer clock;
        clock.start();
        button->click();
        QVERIFY(!rig.wiz);
        QVERIFY2(clock.elapsed() < 8000, "the capture waited for the viewer after the wizard went");
        QCOMPARE(rig.plan->meterPerPixel, 0.25f);
        QCOMPARE(rig.prompts.records.size(), 0);
    }

    // Files left from an earlier run are not taken for this run's result.
    void staleFilesAreNotLoaded()
    {
        Rig rig;
        writeFakeProgram(rig, 0, false, QByteArray());
        QFile stale(tempFile("MeterPerPixel.txt"));
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write("0.02\n");
        stale.close();
        rig.ui()->toolButtonMapCapture->click();
        QCOMPARE(rig.plan->meterPerPixel, 0.25f);
        QVERIFY(!QFile::exists(tempFile("MeterPerPixel.txt")));
    }

    void backgroundFileChoice_data()
    {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("5000x5000") << 5000 << 5000 << true;
        QTest::newRow("5001x10") << 5001 << 10 << false;
        QTest::newRow("10x5001") << 10 << 5001 << false;
    }

    void backgroundFileChoice()
    {
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(bool, accepted);
        Rig rig;
        QSettings settings = platform::openSettings(platform::SettingsStore::Application);
        settings.remove(QStringLiteral("BGImagePath"));
        QDir(rig.appFolder.path()).mkpath("pics");
        const QString path = rig.appFolder.path() + QStringLiteral("/pics/bg.png");
        QImage img(w, h, QImage::Format_Mono);
        img.fill(0);
        QVERIFY(img.save(path));
        rig.prompts.enqueue(path);
        rig.ui()->toolButtonImagePath->click();
        settings.sync();
        platform::flushSettings(10000);
        QCOMPARE(settings.value(QStringLiteral("BGImagePath")).toString(), rig.appFolder.path() + QStringLiteral("/pics"));
        QCOMPARE(rig.ui()->lineEditBG_ImagePath->text(), accepted ? path : QString());
        if (!accepted)
            QCOMPARE(rig.prompts.lastText(), QStringLiteral("Image is too big with %1x%2. The recommended maximum size is 2560x1440.").arg(w).arg(h));
        // Cancelling leaves the stored folder alone.
        rig.prompts.enqueue(QString());
        rig.ui()->toolButtonImagePath->click();
        settings.sync();
        platform::flushSettings(10000);
        QCOMPARE(settings.value(QStringLiteral("BGImagePath")).toString(), rig.appFolder.path() + QStringLiteral("/pics"));
    }

    void rotationAndScaleRespectTheGuard()
    {
        Rig rig;
        rig.ui()->doubleSpinBoxBackgroundRotation->setValue(30.0);
        QCOMPARE(rig.plan->backgroundRotation, 30.0f);
        rig.ui()->spinBoxBGScale->setValue(150);
        QCOMPARE(rig.plan->backgroundScale, 150.0f);
        rig.wiz->slotUpdateBackgroundRotationValue(-20.0f);
        QCOMPARE(rig.ui()->doubleSpinBoxBackgroundRotation->value(), -20.0);
        QCOMPARE(rig.plan->backgroundRotation, 30.0f);
        rig.wiz->updateGuard = 1;
        rig.ui()->spinBoxBGScale->setValue(90);
        QCOMPARE(rig.plan->backgroundScale, 150.0f);
        rig.wiz->updateGuard = 0;
    }
};

QTEST_MAIN(tst_wizardmapcapture)
#include "tst_wizardmapcapture.moc"
