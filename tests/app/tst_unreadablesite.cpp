// Files the operator picks that this program cannot read leave the site as
// it was and say why, through the application as main() composes it: a
// project of a newer format chosen with "Load Configuration from File", and,
// on the wizard's Background page, a picture file that holds no picture
// (random bytes, a text) under a ".png" name, and a map capture whose image
// is refused (the stand-in map viewer's scale stays out with it). A 1.1
// project whose root lost or mislabels its Version is read whole.

#include "appfixture.h"
#include "composition.h"
#include "connectdriver.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "prompts.h"
#include "shotprompts.h"
#include "swplot.h"
#include "ui_mainwindow.h"
#include "ui_wizard.h"
#include "wizard.h"

#include <QBuffer>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

namespace {

// A fixture of the project-file tests.
QString projectFixture(const QString &name)
{
    return QDir::cleanPath(qEnvironmentVariable("VERDANTA_TEST_DATA") + QStringLiteral("/../../project/data/")
                           + name);
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

void clickPage(wizard *w, const QString &text)
{
    QTreeWidget *tree = w->ui->treeWidget;
    QTreeWidgetItem *item = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive).value(0);
    QVERIFY2(item, qPrintable(text));
    tree->setCurrentItem(item);
    emit tree->itemClicked(item, 0);
    QCoreApplication::processEvents();
}

// The value of the attribute `key` in a saved document.
QString attributeOf(const QByteArray &doc, const char *key)
{
    const QRegularExpression re(QStringLiteral(" %1=\"([^\"]*)\"").arg(QLatin1String(key)));
    return re.match(QString::fromUtf8(doc)).captured(1);
}

QByteArray pngOf(int w, int h, const QColor &color)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(color);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return bytes;
}

} // namespace

class tst_unreadablesite : public QObject, public apptest::AppFixture<ShotPrompts>
{
    Q_OBJECT
    std::unique_ptr<ApplicationComposition> app;
    MainWindow *window = nullptr;

    swplot &plan() { return *probe(*window).plot(); }
    // The site as the window saves it, without the date of the save.
    QByteArray savedSite()
    {
        const QString file = dir.filePath(QStringLiteral("now.kprj"));
        if (!window->writeProjectFile(file))
            return QByteArray("not written");
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        return QString::fromUtf8(f.readAll()).remove(QRegularExpression(QStringLiteral(" date=\"[^\"]*\""))).toUtf8();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        isolate();
        app = apptest::composeApplication();
        QVERIFY(app);
        window = app->mainWindow();
        QVERIFY(window);
    }
    void cleanupTestCase()
    {
        app.reset();
        release();
    }

    // A whole 1.1 site with a background under Version "2.0": refused with
    // its version named; the site loaded before, its background, sensors and
    // zones, stays.
    void newerProjectRefused()
    {
        prompts.clear();
        prompts.enqueue(projectFixture(QStringLiteral("site-v11.kprj")));
        probe(*window).ui()->actionLoad_Configuration_from_File->trigger();
        QCOMPARE(prompts.count(Prompts::Kind::Warning), 0);
        QCOMPARE(int(plan().sensors[0].eventZones[3].enable), 1);
        const QByteArray before = savedSite();
        const QImage background = plan().backgroundSource->toImage();

        prompts.clear();
        const QString newer = projectFixture(QStringLiteral("site-v20.kprj"));
        QVERIFY2(QFile::exists(newer), qPrintable(newer));
        prompts.enqueue(newer);
        probe(*window).ui()->actionLoad_Configuration_from_File->trigger();
        QCOMPARE(prompts.count(Prompts::Kind::Warning), 1);
        QCOMPARE(prompts.lastTitle(), QStringLiteral("Verdanta SE"));
        QCOMPARE(prompts.lastText(), QStringLiteral("Can not read project file site-v20.kprj. It is of format "
                                                    "version \"2.0\"; this program reads versions 1.0 and 1.1. "
                                                    "Nothing was loaded."));
        QCOMPARE(savedSite(), before);
        QCOMPARE(plan().backgroundSource->toImage(), background);
    }

    // The wizard's background stays when the file picked holds no picture,
    // and the operator is told which file and why; the field still names the
    // picture shown.
    void backgroundThatIsNoPicture_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("why");
        QByteArray noise(4096, '\0');
        QRandomGenerator random(70);
        for (char &c : noise)
            c = char(random.bounded(256));
        noise[0] = 'x'; // no format's signature
        QTest::newRow("random bytes") << noise << "its 4096 bytes are no PNG or JPEG picture.";
        const QByteArray text("Site notes: the camera on the north mast, the sensor on the gantry.\n");
        QTest::newRow("text") << text
                              << QStringLiteral("its %1 bytes are no PNG or JPEG picture.").arg(text.size());
        QTest::newRow("empty") << QByteArray() << "the file is empty.";
    }

    void backgroundThatIsNoPicture()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, why);
        QVERIFY(QImage::fromData(bytes).isNull());
        probe(*window).ui()->actionConfiguration->trigger();
        wizard *w = probe(*window).configWizard();
        QVERIFY(w && w->isVisible());
        clickPage(w, QStringLiteral("Background"));

        // A picture first, as the operator would choose one.
        QImage picture(48, 32, QImage::Format_RGB32);
        picture.fill(QColor(30, 140, 60));
        const QString good = dir.filePath(QStringLiteral("site-photo.png"));
        QVERIFY(picture.save(good, "PNG"));
        prompts.clear();
        prompts.enqueue(good);
        w->ui->toolButtonImagePath->click();
        QCOMPARE(prompts.count(Prompts::Kind::Warning), 0);
        QCOMPARE(plan().backgroundSource->toImage().convertToFormat(QImage::Format_RGB32), picture);
        QCOMPARE(w->ui->lineEditBG_ImagePath->text(), good);
        const QImage shown = plan().backgroundSource->toImage();

        const QString bad = dir.filePath(QStringLiteral("not-a-picture.png"));
        QVERIFY(writeFile(bad, bytes));
        prompts.clear();
        prompts.enqueue(bad);
        w->ui->toolButtonImagePath->click();
        QCOMPARE(prompts.count(Prompts::Kind::Warning), 1);
        QCOMPARE(prompts.lastTitle(), QStringLiteral("Verdanta SE"));
        QCOMPARE(prompts.lastText(), QStringLiteral("The background image was not changed.\n%1\n"
                                                    "The picture cannot be read: %2")
                                         .arg(QDir::toNativeSeparators(bad), why));
        QCOMPARE(plan().backgroundSource->toImage(), shown);
        QCOMPARE(w->ui->lineEditBG_ImagePath->text(), good);
        w->hide();
    }

    // A site measured by hand (0.10 m a pixel, a reference of 12.50 m) and a
    // map viewer that ends with 0: a map that is refused leaves everything
    // the project saves as it was, the scale that came with it too (also a
    // scale too small for its reference line to end on a pixel); a usable
    // map is taken with its scale and a reference of 10 m, which the
    // Reference Length field then shows. Either way the site saved after a
    // step of that field opens again as it was saved.
    void mapCaptureTakenWholeOrNotAtAll_data()
    {
        QTest::addColumn<QByteArray>("image"); // null: none written
        QTest::addColumn<QByteArray>("scale"); // null: none written
        QTest::addColumn<QString>("said");     // the box begins so; empty: none
        QByteArray noise(4096, '\0');
        QRandomGenerator random(75);
        for (char &c : noise)
            c = char(random.bounded(256));
        noise[0] = 'x';
        const QString refused = "The captured map image is not a usable picture of at most 5000x5000 pixels";
        QTest::newRow("random bytes, 0.25") << noise << QByteArray("0.25") << refused;
        QTest::newRow("6000x300, 0.25") << pngOf(6000, 300, Qt::yellow) << QByteArray("0.25") << refused;
        QTest::newRow("300x6000, 0.05") << pngOf(300, 6000, Qt::yellow) << QByteArray("0.05") << refused;
        QTest::newRow("empty, 0.25") << QByteArray("") << QByteArray("0.25") << refused;
        QTest::newRow("map, scale text") << pngOf(80, 60, Qt::yellow) << QByteArray("0,25 m")
                                         << "The map viewer gave no usable scale";
        // Above 0 and finite, but its 10 m line would end at no pixel: the
        // saved project would hold "inf" and not open again.
        QTest::newRow("map, scale 1e-39")
            << pngOf(80, 60, Qt::yellow) << QByteArray("1e-39")
            << "The map viewer gave a scale too small to use (\"1e-39\" metres per pixel)";
        QTest::newRow("no map, 0.25") << QByteArray() << QByteArray("0.25") << "The map viewer ended without a map image";
        QTest::newRow("map, no scale") << pngOf(80, 60, Qt::yellow) << QByteArray()
                                       << "The map viewer gave the map image without its scale.";
        QTest::newRow("usable, 0.25") << pngOf(80, 60, Qt::yellow) << QByteArray("0.25") << QString();
    }

    void mapCaptureTakenWholeOrNotAtAll()
    {
        QFETCH(QByteArray, image);
        QFETCH(QByteArray, scale);
        QFETCH(QString, said);
        const QString map = dir.filePath(QStringLiteral("map.bytes"));
        QVERIFY(writeFile(map, image.isNull() ? QByteArray() : image));
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("mapviewer")));
        QByteArray script = "#!/bin/sh\n";
        if (!image.isNull())
            script += "cp '" + map.toUtf8() + "' \"$TMPDIR/OxTmp.PNG\"\n";
        if (!scale.isNull())
            script += "printf '%s\\n' '" + scale + "' > \"$TMPDIR/MeterPerPixel.txt\"\n";
        script += "exit 0\n";
        const QString program = dir.filePath(QStringLiteral("mapviewer/MapViewer"));
        QVERIFY(writeFile(program, script));
        QFile(program).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        probe(*window).ui()->actionConfiguration->trigger();
        wizard *w = probe(*window).configWizard();
        QVERIFY(w && w->isVisible());
        clickPage(w, QStringLiteral("Background"));
        const QString photo = dir.filePath(QStringLiteral("site-photo.png"));
        QVERIFY(writeFile(photo, pngOf(48, 32, QColor(30, 140, 60))));
        prompts.clear();
        prompts.enqueue(photo);
        w->ui->toolButtonImagePath->click();
        QCOMPARE(plan().backgroundSource->width(), 48);
        plan().meterPerPixel = 0.10f;
        plan().referenceLength = 12.5f;
        const float line[4] = {20.0f, 30.0f, 145.0f, 30.0f};
        std::copy(line, line + 4, plan().referenceLine);
        w->showReferenceLength();
        const QByteArray before = savedSite();
        QCOMPARE(attributeOf(before, "MeterPerPixel"), QStringLiteral("0.10"));
        QCOMPARE(attributeOf(before, "ReferenceLength"), QStringLiteral("12.50"));

        prompts.clear();
        w->ui->toolButtonMapCapture->click();
        QStringList boxes;
        for (const ScriptedPrompts::Record &r : prompts.records)
            if (r.kind != Prompts::Kind::Progress)
                boxes << r.text;
        QCOMPARE(boxes.size(), said.isEmpty() ? 0 : 1);
        if (!said.isEmpty())
            QVERIFY2(boxes.first().startsWith(said), qPrintable(boxes.first()));
        const QByteArray after = savedSite();
        const bool scaleTaken = said.isEmpty();
        if (scaleTaken) {
            QCOMPARE(attributeOf(after, "MeterPerPixel"), QStringLiteral("0.25"));
            QCOMPARE(attributeOf(after, "ReferenceLength"), QStringLiteral("10.00"));
            QCOMPARE(attributeOf(after, "MeterReference1_X").toDouble()
                         - attributeOf(after, "MeterReference0_X").toDouble(),
                     40.0);
            QCOMPARE(plan().backgroundSource->width(), 80);
        } else {
            for (const char *key : {"MeterPerPixel", "ReferenceLength", "MeterReference0_X", "MeterReference0_Y",
                                    "MeterReference1_X", "MeterReference1_Y"})
                QCOMPARE(attributeOf(after, key), attributeOf(before, key));
            if (said.startsWith(QLatin1String("The map viewer gave the map image without")))
                QCOMPARE(plan().backgroundSource->width(), 80);
            else
                QCOMPARE(after, before);
            QVERIFY(boxes.first().contains(QLatin1String("the scale and the reference length")));
        }

        // The Reference Length page says the length the plan uses, in the
        // field and on the line, so that one step of the field's arrow
        // changes the scale by the step the operator sees.
        clickPage(w, QStringLiteral("Reference Length"));
        ShotPrompts::shootScreen(
            QStringLiteral("reference-after-capture-")
            + QString::fromLatin1(QTest::currentDataTag())
                  .replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("_")));
        QDoubleSpinBox *length = w->ui->doubleSpinBoxReferenceLength;
        QCOMPARE(length->text(), scaleTaken ? QStringLiteral("10.00 m") : QStringLiteral("12.50 m"));
        QCOMPARE(plan().referenceLengthText(), scaleTaken ? QStringLiteral("10 m") : QStringLiteral("12.5 m"));
        const float shownScale = plan().meterPerPixel;
        length->stepUp();
        const QByteArray stepped = savedSite();
        QCOMPARE(attributeOf(stepped, "ReferenceLength"),
                 scaleTaken ? QStringLiteral("11.00") : QStringLiteral("13.50"));
        QCOMPARE(attributeOf(stepped, "MeterPerPixel").toFloat() / shownScale, scaleTaken ? 1.1f : 1.08f);
        w->hide();

        // What was saved opens again as it was.
        const QString saved = dir.filePath(QStringLiteral("after-capture.kprj"));
        QVERIFY(window->writeProjectFile(saved));
        prompts.clear();
        prompts.enqueue(saved);
        probe(*window).ui()->actionLoad_Configuration_from_File->trigger();
        QCOMPARE(prompts.count(Prompts::Kind::Warning), 0);
        QCOMPARE(savedSite(), stepped);
    }

    // A whole 1.1 site as this program saves it (two sensors, zones with
    // conditions, ignore zones), opened again after its root lost its
    // Version, has it on a later line of the tag, or says "1.0": the same
    // site is loaded, without a word. With a key of format 1.0 among its
    // own, it is refused, naming both, and the site shown stays.
    void projectReadByWhatItHolds_data()
    {
        QTest::addColumn<QString>("root"); // replaces ` Version="1.1">`
        QTest::newRow("as saved") << " Version=\"1.1\">";
        QTest::newRow("no Version") << ">";
        QTest::newRow("Version on a later line") << "\n        Version=\"1.1\">";
        QTest::newRow("labelled 1.0") << " Version=\"1.0\">";
        QTest::newRow("a 1.0 key added") << " Version=\"1.1\">\n    <Configuration IgnoreZone_1_Enable=\"1\"/>";
    }

    void projectReadByWhatItHolds()
    {
        QFETCH(QString, root);
        const bool mixed = root.contains(QLatin1String("IgnoreZone_"));
        prompts.clear();
        prompts.enqueue(projectFixture(QStringLiteral("site-v11.kprj")));
        probe(*window).ui()->actionLoad_Configuration_from_File->trigger();
        QCOMPARE(int(plan().nrOfSensors), 2);
        const QString saved = dir.filePath(QStringLiteral("saved.kprj"));
        QVERIFY(window->writeProjectFile(saved));
        const QByteArray site = savedSite();
        int zones = 0, conditions = 0, ignoreZones = 0;
        for (const sw_sensor_t &sen : plan().sensors) {
            for (const sw_eventzones_t &z : sen.eventZones) {
                zones += z.enable;
                for (const sw_condition_t &c : z.conditions)
                    conditions += c.enable;
            }
            for (const sw_ignorezones_t &z : sen.ignoreZones)
                ignoreZones += z.enable;
        }
        QVERIFY(zones >= 2 && conditions > 0 && ignoreZones > 0);

        QFile f(saved);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(f.readAll());
        f.close();
        QCOMPARE(text.count(QStringLiteral(" Version=\"1.1\">")), 1);
        text.replace(QStringLiteral(" Version=\"1.1\">"), root);
        const QString changed = dir.filePath(QStringLiteral("changed.kprj"));
        QVERIFY(writeFile(changed, text.toUtf8()));

        // Another site in between, so that nothing of the first is left.
        prompts.clear();
        prompts.enqueue(projectFixture(QStringLiteral("site-v10.kprj")));
        probe(*window).ui()->actionLoad_Configuration_from_File->trigger();
        QCOMPARE(int(plan().sensors[1].eventZones[5].enable), 0);

        const QByteArray between = savedSite();

        prompts.clear();
        prompts.enqueue(changed);
        probe(*window).ui()->actionLoad_Configuration_from_File->trigger();
        if (!mixed) {
            QCOMPARE(prompts.count(Prompts::Kind::Warning), 0);
            QCOMPARE(savedSite(), site);
            return;
        }
        QCOMPARE(prompts.count(Prompts::Kind::Warning), 1);
        QCOMPARE(prompts.lastTitle(), QStringLiteral("Verdanta SE"));
        QCOMPARE(prompts.lastText(),
                 QStringLiteral("Can not read project file changed.kprj. It holds keys of format 1.0 "
                                "(IgnoreZone_1_Enable on line 3) and of format 1.1 (Radarsensor_nrOfSensors "
                                "on line %1); neither format's reader would load all of it. Nothing was loaded.")
                     .arg(text.left(text.indexOf(QLatin1String("Radarsensor_nrOfSensors"))).count('\n') + 1));
        QCOMPARE(savedSite(), between);
    }
};

QTEST_MAIN(tst_unreadablesite)
#include "tst_unreadablesite.moc"
