// The map capture against a small fake map program written into a
// throw-away application folder: its arguments, its result files in the
// private temporary folder, exit codes, a missing program, a map or scale
// that is refused (and takes the other with it), the reference length the
// field shows afterwards, and files of an earlier run that must not pass for
// a result.

#include <QBuffer>
#include <QDoubleSpinBox>
#include <QDir>
#include <QRandomGenerator>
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
// its arguments, writes `image` as its map (null: none; a 40x30 PNG for
// writeFakeProgram) and the scale text when asked, and exits with the given
// status.
void writeFakeProgramWith(Rig &rig, int status, const QByteArray &image, const QByteArray &scale,
                          int sleepSeconds = 0)
{
    QDir(rig.appFolder.path()).mkpath(QStringLiteral("mapviewer"));
    const QString map = rig.appFolder.path() + QStringLiteral("/map.bytes");
    QByteArray script = "#!/bin/sh\n";
    script += "printf '%s\\n' \"$@\" > \"" + rig.appFolder.path().toUtf8() + "/args.txt\"\n";
    if (sleepSeconds > 0)
        script += "sleep " + QByteArray::number(sleepSeconds) + "\n";
    if (!image.isNull()) {
        QFile bytes(map);
        QVERIFY(bytes.open(QIODevice::WriteOnly));
        QCOMPARE(bytes.write(image), qint64(image.size()));
        bytes.close();
        script += "cp \"" + map.toUtf8() + "\" \"$TMPDIR/OxTmp.PNG\"\n";
    }
    if (!scale.isNull())
        script += "printf '%s\\n' '" + scale + "' > \"$TMPDIR/MeterPerPixel.txt\"\n";
    script += "exit " + QByteArray::number(status) + "\n";
    QFile f(rig.appFolder.path() + QStringLiteral("/mapviewer/MapViewer"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(script);
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QByteArray pngOf(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return bytes;
}

void writeFakeProgram(Rig &rig, int status, bool writeImage, const QByteArray &scale, int sleepSeconds = 0)
{
    writeFakeProgramWith(rig, status, writeImage ? pngOf(40, 30) : QByteArray(), scale, sleepSeconds);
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

    // The map and its scale are taken together or not at all: whatever part
    // of the result is refused, the background, the scale, the reference
    // length and line stay as they were, and the operator is told. A map
    // without a scale file is the one result taken in part: the map, with
    // the site's scale kept and said so.
    void captureTakenWholeOrNotAtAll_data()
    {
        QTest::addColumn<QByteArray>("image"); // null: no image file
        QTest::addColumn<QByteArray>("scale"); // null: no scale file
        QTest::addColumn<bool>("mapTaken");
        QTest::addColumn<bool>("scaleTaken");
        QTest::addColumn<QString>("text");     // the box; empty: none
        const QString kept = "\nThe background image, the scale and the reference length of the site were kept.";
        const QString notUsable =
            "The captured map image is not a usable picture of at most 5000x5000 pixels; it was not loaded.\n";
        QByteArray noise(4096, '\0');
        QRandomGenerator random(75);
        for (char &c : noise)
            c = char(random.bounded(256));
        noise[0] = 'x';
        QByteArray cut = pngOf(300, 200);
        cut.truncate(cut.size() / 2);
        QTest::newRow("random bytes") << noise << QByteArray("0.25") << false << false
                                      << notUsable + "Its 4096 bytes are no PNG or JPEG picture." + kept;
        QTest::newRow("6000x300") << pngOf(6000, 300) << QByteArray("0.25") << false << false
                                  << notUsable + "It is 6000x300 pixels." + kept;
        QTest::newRow("300x6000") << pngOf(300, 6000) << QByteArray("0.05") << false << false
                                  << notUsable + "It is 300x6000 pixels." + kept;
        QTest::newRow("empty file") << QByteArray("") << QByteArray("0.25") << false << false
                                    << notUsable + "The file is empty." + kept;
        QTest::newRow("cut PNG") << cut << QByteArray("0.25") << false << false
                                 << notUsable + "The picture cannot be read: its PNG picture cannot be decoded." + kept;
        QTest::newRow("no image") << QByteArray() << QByteArray("0.25") << false << false
                                  << "The map viewer ended without a map image; its scale was not taken." + kept;
        QTest::newRow("scale text") << pngOf(40, 30) << QByteArray("abc") << false << false
                                    << "The map viewer gave no usable scale (\"abc\"); the captured map was not loaded." + kept;
        QTest::newRow("scale 0") << pngOf(40, 30) << QByteArray("0") << false << false
                                 << "The map viewer gave no usable scale (\"0\"); the captured map was not loaded." + kept;
        QTest::newRow("scale -1.5") << pngOf(40, 30) << QByteArray("-1.5") << false << false
                                    << "The map viewer gave no usable scale (\"-1.5\"); the captured map was not loaded." + kept;
        // Above 0, but the 10 m reference line laid for it would end at no
        // pixel (a saved project would hold "inf").
        QTest::newRow("scale 1e-39")
            << pngOf(40, 30) << QByteArray("1e-39") << false << false
            << "The map viewer gave a scale too small to use (\"1e-39\" metres per pixel): its 10 m reference line "
               "would end beyond the positions a site can hold; the captured map was not loaded."
                   + kept;
        QTest::newRow("scale inf") << pngOf(40, 30) << QByteArray("inf") << false << false
                                   << "The map viewer gave no usable scale (\"inf\"); the captured map was not loaded."
                                          + kept;
        QTest::newRow("scale empty") << pngOf(40, 30) << QByteArray("") << false << false
                                     << "The map viewer gave no usable scale (\"\"); the captured map was not loaded." + kept;
        QTest::newRow("no scale file") << pngOf(40, 30) << QByteArray() << true << false
                                       << "The map viewer gave the map image without its scale. The map was loaded; "
                                          "the scale and the reference length of the site were kept: measure a "
                                          "reference length on the map.";
        QTest::newRow("usable") << pngOf(40, 30) << QByteArray("0.25") << true << true << QString();
        QTest::newRow("usable 5000x20") << pngOf(5000, 20) << QByteArray("0.05") << true << true << QString();
    }

    void captureTakenWholeOrNotAtAll()
    {
        QFETCH(QByteArray, image);
        QFETCH(QByteArray, scale);
        QFETCH(bool, mapTaken);
        QFETCH(bool, scaleTaken);
        QFETCH(QString, text);
        Rig rig;
        // A site measured by hand, with its own picture.
        QImage own(64, 48, QImage::Format_RGB32);
        own.fill(Qt::gray);
        *rig.plan->backgroundSource = QPixmap::fromImage(own);
        rig.plan->meterPerPixel = 0.10f;
        rig.plan->referenceLength = 12.5f;
        const float line[4] = {20.0f, 30.0f, 145.0f, 30.0f};
        std::copy(line, line + 4, rig.plan->referenceLine);
        rig.wiz->showReferenceLength();
        const float posX = rig.plan->backgroundPosX, posY = rig.plan->backgroundPosY;
        writeFakeProgramWith(rig, 0, image, scale);
        rig.ui()->toolButtonMapCapture->click();

        const QList<ScriptedPrompts::Record> boxes = rig.prompts.records;
        QStringList said;
        for (const ScriptedPrompts::Record &r : boxes)
            if (r.kind != Prompts::Kind::Progress)
                said << r.text;
        QCOMPARE(said, text.isEmpty() ? QStringList() : QStringList{text});
        if (!text.isEmpty())
            QCOMPARE(rig.prompts.lastTitle(), QStringLiteral("Verdanta"));
        const QImage shown = rig.plan->backgroundSource->toImage();
        if (mapTaken) {
            QCOMPARE(shown.size(), QImage::fromData(image).size());
        } else {
            QCOMPARE(shown.convertToFormat(QImage::Format_RGB32), own);
            QCOMPARE(rig.plan->backgroundPosX, posX);
            QCOMPARE(rig.plan->backgroundPosY, posY);
        }
        if (scaleTaken) {
            QCOMPARE(rig.plan->meterPerPixel, scale.toFloat());
            QCOMPARE(rig.plan->referenceLength, 10.0f);
            QCOMPARE(rig.plan->referenceLine[0], rig.plan->backgroundPosX - 3.0f);
            QCOMPARE(rig.plan->referenceLine[2] - rig.plan->referenceLine[0], 10.0f / scale.toFloat());
        } else {
            QCOMPARE(rig.plan->meterPerPixel, 0.10f);
            QCOMPARE(rig.plan->referenceLength, 12.5f);
            for (int i = 0; i < 4; ++i)
                QCOMPARE(rig.plan->referenceLine[i], line[i]);
        }
        // The field shows the length the plan uses.
        QCOMPARE(rig.ui()->doubleSpinBoxReferenceLength->value(), scaleTaken ? 10.0 : 12.5);
        // Taken or not, the exchange files are gone and the page is usable.
        QVERIFY(!QFile::exists(tempFile("OxTmp.PNG")));
        QVERIFY(!QFile::exists(tempFile("MeterPerPixel.txt")));
        QVERIFY(rig.ui()->toolButtonMapCapture->isEnabled());
    }

    // After a capture the Reference Length field shows the capture's 10 m
    // in the plan's unit, and one step of its arrow changes the scale by
    // that step: 10 to 11 m is a tenth, 32.81 to 33.81 feet a thirtieth.
    void fieldShowsTheCapturedLength_data()
    {
        QTest::addColumn<int>("unit");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<float>("steppedMetres");
        QTest::newRow("metres") << 1 << "10.00 m" << 11.0f;
        QTest::newRow("feet") << 2 << "32.81 feet" << float(33.81 * 0.3048);
    }

    void fieldShowsTheCapturedLength()
    {
        QFETCH(int, unit);
        QFETCH(QString, shown);
        QFETCH(float, steppedMetres);
        Rig rig;
        rig.plan->distanceUnit = unit;
        rig.ui()->doubleSpinBoxReferenceLength->setSuffix(unit == 2 ? QStringLiteral(" feet") : QStringLiteral(" m"));
        rig.plan->referenceLength = 12.5f;
        rig.wiz->showReferenceLength();
        writeFakeProgram(rig, 0, true, "0.125");
        rig.ui()->toolButtonMapCapture->click();
        QCOMPARE(rig.plan->meterPerPixel, 0.125f);
        QCOMPARE(rig.ui()->doubleSpinBoxReferenceLength->text(), shown);

        rig.ui()->doubleSpinBoxReferenceLength->stepUp();
        QCOMPARE(rig.plan->referenceLength, steppedMetres);
        QCOMPARE(rig.plan->meterPerPixel, 0.125f * steppedMetres / 10.0f);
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
