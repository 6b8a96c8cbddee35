// The background picture of a project, as the window saves it: the PNG bytes
// read with a project or picked as a file are written back as they came (no
// encoder runs), also after the project was loaded again; a new picture that
// has no such bytes (a JPEG picked) is encoded once, in a worker thread
// behind the progress prompt, and the file saved then loads back with the
// same picture. A project is read in a worker too; Cancel leaves the plan.

#include "composition.h"
#include "usersettings.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "prompts.h"
#include "swplot.h"
#include "ui_mainwindow.h"

#include <QBuffer>
#include <QMutex>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QXmlStreamReader>
#include <QtTest>

#include <memory>

namespace {

// Notes the thread each progress job's work runs in.
class ThreadNotingPrompts : public ScriptedPrompts
{
public:
    QMutex mutex;
    QList<QThread *> workThreads;  // the background encoder's
    QList<QThread *> writeThreads; // the project document writer's
    QList<QThread *> readThreads;  // the project reader's

    static bool isEncode(const QString &label) { return label.startsWith(QStringLiteral("Storing the background")); }
    int encodes() const
    {
        int n = 0;
        for (const Record &r : records)
            n += r.kind == Kind::Progress && isEncode(r.text);
        return n;
    }
    void runWithProgress(QWidget *parent, const QString &title, const QString &label,
                         const ProgressWork &work) override
    {
        QList<QThread *> *threads = isEncode(label) ? &workThreads : &writeThreads;
        ScriptedPrompts::runWithProgress(parent, title, label, [&, threads](const std::function<void(int)> &report) {
            {
                QMutexLocker lock(&mutex);
                *threads << QThread::currentThread();
            }
            work(report);
        });
    }
    bool runCancellable(QWidget *parent, const QString &title, const QString &label,
                        const CancellableWork &work) override
    {
        return ScriptedPrompts::runCancellable(parent, title, label,
            [this, work](const std::function<void(int)> &report, const std::function<bool()> &cancelled) {
                {
                    QMutexLocker lock(&mutex);
                    readThreads << QThread::currentThread();
                }
                work(report, cancelled);
            });
    }
};

// A picture whose PNG an encoder would not write the same way: a text chunk
// and the strongest compression.
QByteArray distinctivePng(QImage *image)
{
    QImage img(640, 400, QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, qRgb((x * 7) & 255, (y * 3) & 255, (x ^ y) & 255));
    img.setText(QStringLiteral("Comment"), QStringLiteral("kept as it came"));
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG", 0);
    *image = img;
    return png;
}

// The BackgroundImage bytes a project file holds.
QByteArray backgroundOf(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("unreadable");
    QXmlStreamReader xml(&f);
    while (xml.readNextStartElement() || !xml.atEnd()) {
        if (xml.isStartElement() && xml.attributes().hasAttribute(QStringLiteral("BackgroundImage")))
            return QByteArray::fromBase64(xml.attributes().value(QStringLiteral("BackgroundImage")).toLatin1());
        if (xml.hasError())
            break;
    }
    return QByteArray("missing");
}

} // namespace

class tst_projectbackground : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    ThreadNotingPrompts prompts;
    std::unique_ptr<ApplicationComposition> composition;

    MainWindow &window() { return *composition->mainWindow(); }
    swplot &plan() { return *probe(window()).plot(); }

    void save(const QString &name)
    {
        prompts.enqueue(dir.filePath(name));
        probe(window()).ui()->actionSave_Configuration_to_File->trigger();
    }
    void load(const QString &name)
    {
        prompts.enqueue(dir.filePath(name));
        probe(window()).ui()->actionLoad_Configuration_from_File->trigger();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QStandardPaths::setTestModeEnabled(true);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("config"));
        platform::openSettings(platform::SettingsStore::Application).setValue(QStringLiteral("CheckUpdate"), 0);
        Prompts::install(&prompts);
        composition.reset(new ApplicationComposition(ApplicationComposition::Options{false}));
    }
    void cleanupTestCase()
    {
        composition.reset();
        Prompts::install(nullptr);
    }

    void pngKeptAsItCame()
    {
        QImage picture;
        const QByteArray png = distinctivePng(&picture);
        QFile file(dir.filePath("site.png"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(png);
        file.close();
        plan().slotSetBackgroundImage(file.fileName()); // as the wizard's pick
        prompts.clear();
        save("picked.kprj");
        QCOMPARE(backgroundOf(dir.filePath("picked.kprj")), png);

        // Loaded again and saved: still the same bytes.
        *plan().backgroundSource = QPixmap();
        QCOMPARE(prompts.readThreads.size(), 1); // the picture's
        QVERIFY(prompts.readThreads.first() != QThread::currentThread());
        prompts.readThreads.clear();
        load("picked.kprj");
        QCOMPARE(plan().backgroundSource->toImage().convertToFormat(QImage::Format_RGB32), picture);
        save("again.kprj");
        QCOMPARE(backgroundOf(dir.filePath("again.kprj")), png);
        QCOMPARE(prompts.encodes(), 0); // no encoder ran
        // The document itself is written and read off the GUI thread.
        QVERIFY(!prompts.writeThreads.isEmpty());
        for (QThread *t : prompts.writeThreads)
            QVERIFY(t != QThread::currentThread());
        QCOMPARE(prompts.readThreads.size(), 1);
        QVERIFY(prompts.readThreads.first() != QThread::currentThread());
        QCOMPARE(prompts.count(Prompts::Kind::Warning), 0);
    }

    // A picture without PNG bytes (a JPEG picked) is encoded once, off the
    // GUI thread; the file then loads back with the same picture.
    void newPictureEncodedInWorker()
    {
        QImage picture;
        distinctivePng(&picture);
        const QString jpeg = dir.filePath("site.jpg");
        QVERIFY(picture.save(jpeg, "JPEG", 90));
        const QImage decoded = QImage(jpeg).convertToFormat(QImage::Format_RGB32);
        plan().slotSetBackgroundImage(jpeg);
        prompts.clear();
        prompts.workThreads.clear();
        save("jpeg.kprj");
        QCOMPARE(prompts.encodes(), 1);
        QCOMPARE(prompts.workThreads.size(), 1);
        QVERIFY(prompts.workThreads.first() != QThread::currentThread());
        const QByteArray stored = backgroundOf(dir.filePath("jpeg.kprj"));
        QVERIFY(stored.startsWith("\x89PNG\r\n\x1a\n"));

        // The next save of the same picture encodes nothing.
        save("jpeg2.kprj");
        QCOMPARE(prompts.encodes(), 1);
        QCOMPARE(backgroundOf(dir.filePath("jpeg2.kprj")), stored);

        *plan().backgroundSource = QPixmap();
        load("jpeg.kprj");
        QCOMPARE(plan().backgroundSource->toImage().convertToFormat(QImage::Format_RGB32), decoded);
        QCOMPARE(prompts.count(Prompts::Kind::Warning), 0);
    }

    // Cancel while a project is read: the plan keeps its picture and its
    // zones, and nothing is reported.
    void cancelledLoadLeavesThePlan()
    {
        QImage picture;
        distinctivePng(&picture);
        save("before.kprj");
        QImage other(320, 200, QImage::Format_RGB32);
        other.fill(Qt::darkGreen);
        const QString png = dir.filePath("other.png");
        QVERIFY(other.save(png, "PNG"));
        plan().slotSetBackgroundImage(png);
        const QImage shown = plan().backgroundSource->toImage();
        const QByteArray zone(reinterpret_cast<const char *>(&plan().sensors[0].eventZones[0]),
                              int(sizeof plan().sensors[0].eventZones[0]));
        prompts.clear();
        prompts.cancelProgress = true;
        load("before.kprj");
        prompts.cancelProgress = false;
        QCOMPARE(prompts.count(Prompts::Kind::Progress), 1);
        QCOMPARE(prompts.count(Prompts::Kind::Warning), 0);
        QCOMPARE(plan().backgroundSource->toImage(), shown);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(&plan().sensors[0].eventZones[0]),
                            int(sizeof plan().sensors[0].eventZones[0])),
                 zone);
    }
};

QTEST_MAIN(tst_projectbackground)
#include "tst_projectbackground.moc"
