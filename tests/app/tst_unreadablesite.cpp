// Files the operator picks that this program cannot read leave the site as
// it was and say why, through the application as main() composes it: a
// project of a newer format chosen with "Load Configuration from File", and,
// on the wizard's Background page, a picture file that holds no picture
// (random bytes, a text) under a ".png" name.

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

#include <QDir>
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
};

QTEST_MAIN(tst_unreadablesite)
#include "tst_unreadablesite.moc"
