#include "platform.h"
#include "dialogowner.h"
#include "filecopy.h"
#include "inputhold.h"
#include "prompts.h"
#include "shotprompts.h"
#include "savenames.h"
#include "windowfit.h"
#include "testdeadline.h"

#include <QFileInfo>
#include <QSettings>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QWindow>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QScreen>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

class tst_platform : public QObject
{
    Q_OBJECT
private slots:
    void privateTempFolderIsPrivate()
    {
        const QString f = platform::privateTempFolder();
        QVERIFY(!f.isEmpty());
        QCOMPARE(platform::privateTempFolder(), f); // one per process
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(f).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0700);
        QCOMPARE(platform::privateTempFile("CONFIG.kprj"), f + "/CONFIG.kprj");
    }

    // The private folder made again after another program removed it, as it
    // was made first (0700 whatever the umask, naming its owner); never
    // through anything else that took its name meanwhile.
    void privateTempFolderRestored_data()
    {
        QTest::addColumn<QString>("squatter");
        QTest::addColumn<bool>("restored");
        QTest::newRow("nothing there") << QString() << true;
        QTest::newRow("a file") << "file" << false;
        QTest::newRow("a link to a folder") << "link" << false;
        QTest::newRow("a folder others may enter") << "open folder" << false;
    }
    void privateTempFolderRestored()
    {
        QFETCH(QString, squatter);
        QFETCH(bool, restored);
        const QString f = platform::privateTempFolder();
        const QByteArray path = QFile::encodeName(f);
        QVERIFY(QDir(f).removeRecursively());
        QTemporaryDir elsewhere;
        const mode_t oldMask = ::umask(0077);
        if (squatter == "file") {
            QFile file(f);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else if (squatter == "link") {
            QCOMPARE(::symlink(QFile::encodeName(elsewhere.path()).constData(), path.constData()), 0);
        } else if (squatter == "open folder") {
            QCOMPARE(::mkdir(path.constData(), 0700), 0);
            QCOMPARE(::chmod(path.constData(), 0755), 0);
        }
        ::umask(0277); // a mask that would leave a made folder unwritable
        QString why;
        const bool made = platform::restorePrivateTempFolder(&why);
        ::umask(oldMask);
        QCOMPARE(made, restored);
        QVERIFY(elsewhere.isValid() && QDir(elsewhere.path()).isEmpty()); // nothing through the link
        if (!restored) {
            QVERIFY(!why.isEmpty());
            if (squatter == "open folder")
                QVERIFY(QDir(f).removeRecursively());
            else
                QCOMPARE(::unlink(path.constData()), 0);
            QVERIFY2(platform::restorePrivateTempFolder(&why), qPrintable(why));
        }
        struct stat st {};
        QCOMPARE(::lstat(path.constData(), &st), 0);
        QVERIFY(S_ISDIR(st.st_mode));
        QCOMPARE(int(st.st_mode & 0777), 0700);
        QFile owner(f + QStringLiteral("/owner"));
        QVERIFY(owner.open(QIODevice::ReadOnly));
        QVERIFY(owner.readAll().startsWith(QByteArray::number(::getpid()) + ' '));
        // A folder that is there is kept as it is.
        QFile mine(f + QStringLiteral("/mine"));
        QVERIFY(mine.open(QIODevice::WriteOnly));
        mine.close();
        QVERIFY2(platform::restorePrivateTempFolder(&why), qPrintable(why));
        QVERIFY(mine.remove());
    }

    // A file removed while it is held open is copied whole from its
    // descriptor, without moving the descriptor's offset.
    void copyFromARemovedFile()
    {
        QTemporaryDir dir;
        QByteArray bytes(9 << 20, '\0'); // more than one chunk of the copy
        for (int k = 0; k < bytes.size(); ++k)
            bytes[k] = char(k * 7 + k / 4096);
        QFile source(dir.filePath("source"));
        QVERIFY(source.open(QIODevice::ReadWrite));
        QCOMPARE(source.write(bytes), qint64(bytes.size()));
        QVERIFY(source.flush());
        QVERIFY(QFile::remove(source.fileName()));
        const qint64 offset = ::lseek(source.handle(), 0, SEEK_CUR);
        QString error;
        QList<int> reported;
        const QString target = dir.filePath("target");
        QVERIFY2(platform::copyIntoPlace(source.handle(), target, -1, &error, [&](int p) { reported << p; }),
                 qPrintable(error));
        QFile copy(target);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QVERIFY(copy.readAll() == bytes);
        QCOMPARE(::lseek(source.handle(), 0, SEEK_CUR), offset);
        QCOMPARE(reported.last(), 100);
        // The first bytes alone, over an existing file.
        QVERIFY2(platform::copyIntoPlace(source.handle(), target, 1000, &error), qPrintable(error));
        copy.close();
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QVERIFY(copy.readAll() == bytes.left(1000));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"target"});
    }

    // A copy that fails says which side failed, and leaves nothing behind:
    // a source that cannot be read or ends early is not a full disk, and a
    // full disk is named by where it is mounted.
    void copyFailuresSayWhichSide()
    {
        QTemporaryDir dir;
        QFile source(dir.filePath("source"));
        QVERIFY(source.open(QIODevice::WriteOnly));
        QCOMPARE(source.write(QByteArray(5000, 's')), qint64(5000));
        QVERIFY(source.flush());
        const QString target = dir.filePath("target");
        QString error;
        // Open for writing only: every read of it fails.
        QVERIFY(!platform::copyIntoPlace(source.handle(), target, 5000, &error));
        QCOMPARE(error, QStringLiteral("the source could not be read: ") + QString::fromLocal8Bit(std::strerror(EBADF)));
        source.close();
        QVERIFY(source.open(QIODevice::ReadOnly));
        QVERIFY(!platform::copyIntoPlace(source.handle(), target, 8000, &error));
        QCOMPARE(error, QStringLiteral("the source ends after 5000 of its 8000 bytes"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"source"});
        const QString root = QDir::toNativeSeparators(QStorageInfo(dir.path()).rootPath());
        QCOMPARE(platform::systemErrorText(ENOSPC, dir.filePath("not/yet/made")), QStringLiteral("no room on ") + root);
        QCOMPARE(platform::systemErrorText(EACCES, target), QString::fromLocal8Bit(std::strerror(EACCES)));
    }

    // A folder made to outlive the run, as the private temporary folder
    // is made, is listed once its process has ended, never while it runs.
    void ownedFolders()
    {
        QTemporaryDir dir;
        const QString parent = dir.filePath("recordings");
        QString why;
        const QString made = platform::makeOwnedFolder(parent, &why);
        QVERIFY2(!made.isEmpty(), qPrintable(why));
        QVERIFY(QFileInfo(made).fileName().startsWith(QStringLiteral("verdanta-")));
        QCOMPARE(int(QFileInfo(made).permissions() & 0x0077), 0);
        QCOMPARE(platform::staleOwnedFolders(parent), QStringList());
        QFile owner(made + QStringLiteral("/owner"));
        QVERIFY(owner.open(QIODevice::WriteOnly | QIODevice::Truncate));
        owner.write("2147483000 1"); // a process that has ended
        owner.close();
        QCOMPARE(platform::staleOwnedFolders(parent), QStringList{made});
        // Never one reached through a link.
        QVERIFY(QFile::link(made, parent + QStringLiteral("/verdanta-linked")));
        QCOMPARE(platform::staleOwnedFolders(parent), QStringList{made});
        // A file in the parent's place: said, nothing made.
        QFile squatter(dir.filePath("taken"));
        QVERIFY(squatter.open(QIODevice::WriteOnly));
        squatter.close();
        QVERIFY(platform::makeOwnedFolder(squatter.fileName(), &why).isEmpty());
        QCOMPARE(why, QStringLiteral("%1 is not a folder").arg(QDir::toNativeSeparators(squatter.fileName())));
    }

    // Private files are created 0600 whatever the umask, never through a
    // file or link already in their place; a store file made private keeps
    // its content, and a rewrite by the settings store keeps the mode.
    void privateFiles()
    {
        QTemporaryDir dir;
        struct UmaskZero {
            mode_t old = ::umask(0);
            ~UmaskZero() { ::umask(old); }
        } umaskZero;
        auto modeOf = [](const QString &path) {
            struct stat st {};
            return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
        };

        const QString key = dir.filePath("a.key");
        QVERIFY(platform::writeNewPrivateFile(key, "0123456789"));
        QCOMPARE(modeOf(key), 0600);
        QFile k(key);
        QVERIFY(k.open(QIODevice::ReadOnly));
        QCOMPARE(k.readAll(), QByteArray("0123456789"));
        QVERIFY(!platform::writeNewPrivateFile(key, "other")); // never replaced
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"a.key"});

        const QString target = dir.filePath("target");
        QFile t(target);
        QVERIFY(t.open(QIODevice::WriteOnly));
        t.write("mine");
        t.close();
        const QString link = dir.filePath("link.key");
        QVERIFY(QFile::link(target, link));
        QVERIFY(!platform::writeNewPrivateFile(link, "planted"));
        QVERIFY(!platform::ensurePrivateFile(link));
        QVERIFY(t.open(QIODevice::ReadOnly));
        QCOMPARE(t.readAll(), QByteArray("mine"));
        t.close();

        const QString conf = dir.filePath("sub/folder/store.conf");
        QVERIFY(platform::ensurePrivateFile(conf));
        QCOMPARE(modeOf(conf), 0600);
        QCOMPARE(modeOf(dir.filePath("sub/folder")), 0700);
        {
            QSettings s(conf, QSettings::IniFormat);
            s.setValue("a", 1);
            s.sync();
            QCOMPARE(s.status(), QSettings::NoError);
        }
        QCOMPARE(modeOf(conf), 0600);

        QFile::setPermissions(conf, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        QVERIFY(platform::ensurePrivateFile(conf));
        QCOMPARE(modeOf(conf), 0600);
        QCOMPARE(QSettings(conf, QSettings::IniFormat).value("a").toInt(), 1);
    }

    // A writer killed in the middle of a private file leaves no file under
    // its name (never an empty or short one), and the next writer makes it
    // whole. The kill comes from the file size limit, at the first byte
    // beyond it.
    void privateFileAppearsWhole()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("camera.key");
        const QByteArray data(64 * 1024, 'k');
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            const struct rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            const struct rlimit small{4096, 4096};
            ::setrlimit(RLIMIT_FSIZE, &small);
            platform::writeNewPrivateFile(path, data);
            ::_exit(0);
        }
        int status = 0;
        QDeadlineTimer deadline(20000);
        pid_t done = 0;
        while ((done = ::waitpid(child, &status, WNOHANG)) == 0 && !deadline.hasExpired())
            QTest::qWait(10);
        if (done == 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            QFAIL("the writer did not end");
        }
        QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ, "the writer was not stopped mid-file");
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(platform::writeNewPrivateFile(path, data));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), data);
    }

    // What the scripted save dialog makes of the name typed, as Qt's own
    // dialog does: the default suffix comes first, then the overwrite
    // question about that name; "No" keeps the dialog open for another name.
    void scriptedSaveFileName_data()
    {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QVariantList>("answers");
        QTest::addColumn<QString>("result");     // relative to the folder; "" cancelled
        QTest::addColumn<QStringList>("questions");
        const QVariant yes = int(QMessageBox::Yes), no = int(QMessageBox::No);
        QTest::newRow("new name gets the suffix") << QStringList() << "bin" << QVariantList{"run"} << "run.bin"
                                                  << QStringList();
        QTest::newRow("existing final name: asked, replaced") << QStringList{"run.bin"} << "bin"
            << QVariantList{"run", yes} << "run.bin" << QStringList{"run.bin"};
        QTest::newRow("a file without the suffix is not the one asked about") << QStringList{"run"} << "kprj"
            << QVariantList{"run"} << "run.kprj" << QStringList();
        QTest::newRow("no, then another name") << QStringList{"site1.kprj"} << "kprj"
            << QVariantList{"site1", no, "site2"} << "site2.kprj" << QStringList{"site1.kprj"};
        QTest::newRow("no, then cancel") << QStringList{"p.kpf"} << "kpf" << QVariantList{"p", no} << ""
                                         << QStringList{"p.kpf"};
        QTest::newRow("unanswered question is no") << QStringList{"p.kpf"} << "kpf" << QVariantList{"p"} << ""
                                                   << QStringList{"p.kpf"};
        QTest::newRow("own suffix kept") << QStringList() << "bin" << QVariantList{"run.dat"} << "run.dat"
                                         << QStringList();
        QTest::newRow("own suffix, existing") << QStringList{"run.dat"} << "bin" << QVariantList{"run.dat", yes}
                                              << "run.dat" << QStringList{"run.dat"};
        QTest::newRow("no default suffix") << QStringList{"notes"} << "" << QVariantList{"notes", yes} << "notes"
                                           << QStringList{"notes"};
        QTest::newRow("cancelled") << QStringList() << "bin" << QVariantList() << "" << QStringList();
    }
    void scriptedSaveFileName()
    {
        QFETCH(QStringList, existing);
        QFETCH(QString, suffix);
        QFETCH(QVariantList, answers);
        QFETCH(QString, result);
        QFETCH(QStringList, questions);
        QTemporaryDir dir;
        for (const QString &name : existing) {
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        ScriptedPrompts s;
        for (const QVariant &a : answers)
            s.enqueue(a);
        const QString name = s.saveFileName(nullptr, "Save Project to file", dir.filePath("start.bin"),
                                            "Projectfile(*.kprj)", suffix, nullptr);
        QCOMPARE(name, result.isEmpty() ? QString() : dir.filePath(result));
        QStringList asked;
        for (const ScriptedPrompts::Record &r : s.records) {
            if (r.kind == Prompts::Kind::SaveFile)
                QCOMPARE(r.title, QString("Save Project to file"));
            if (r.kind != Prompts::Kind::Warning)
                continue;
            QCOMPARE(r.title, QString("Save Project to file"));
            asked << r.text;
        }
        QStringList expected;
        for (const QString &q : questions)
            expected << QString("%1 already exists.\nDo you want to replace it?").arg(q);
        QCOMPARE(asked, expected);
    }

    // The real dialog behaves as the scripted one says: the name typed
    // without its suffix is asked about with the suffix, in the same words.
    void realSaveDialogAsksAboutTheFinalName_data()
    {
        QTest::addColumn<bool>("replace");
        QTest::newRow("yes") << true;
        QTest::newRow("no, then cancel") << false;
    }
    void realSaveDialogAsksAboutTheFinalName()
    {
        QFETCH(bool, replace);
        QTemporaryDir dir;
        {
            QFile f(dir.filePath("run.bin"));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QStringList asked;
        QString askedTitle;
        int typed = 0;
        QTimer operatorHand;
        operatorHand.setInterval(20);
        connect(&operatorHand, &QTimer::timeout, this, [&] {
            QWidget *top = QApplication::activeModalWidget();
            if (auto *box = qobject_cast<QMessageBox *>(top)) {
                asked << box->text();
                askedTitle = box->windowTitle();
                box->button(replace ? QMessageBox::Yes : QMessageBox::No)->click();
            } else if (auto *dialog = qobject_cast<QFileDialog *>(top)) {
                auto *edit = dialog->findChild<QLineEdit *>("fileNameEdit");
                if (!edit)
                    return;
                if (typed++ == 0) {
                    edit->setText("run");
                    QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
                } else if (!asked.isEmpty()) {
                    QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
                }
            }
        });
        operatorHand.start();
        Prompts::install(nullptr);
        const QString name = Prompts::instance().saveFileName(nullptr, "Choose file name for stream data...",
                                                              dir.filePath("x_dataStream.bin"), QString(), "bin");
        operatorHand.stop();
        QCOMPARE(asked, QStringList{"run.bin already exists.\nDo you want to replace it?"});
        QCOMPARE(askedTitle, QString("Choose file name for stream data..."));
        QCOMPARE(name, replace ? dir.filePath("run.bin") : QString());
    }

    // A real box is at least as wide as its title needs, whatever its text,
    // and answers with the button pressed.
    void realBoxFitsItsTitle_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("short text") << "Verdanta Recording" << "Discard this recording?";
        QTest::newRow("long title") << "Choose file name for stream data... (the disk is full)" << "Discard?";
    }
    void realBoxFitsItsTitle()
    {
        QFETCH(QString, title);
        QFETCH(QString, text);
        int boxWidth = 0;
        int titleWidth = 0;
        QTimer operatorHand;
        operatorHand.setInterval(20);
        connect(&operatorHand, &QTimer::timeout, this, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                QFont bold = box->font();
                bold.setBold(true);
                titleWidth = QFontMetrics(bold).horizontalAdvance(box->windowTitle());
                boxWidth = box->width();
                box->button(QMessageBox::Yes)->click();
            }
        });
        operatorHand.start();
        Prompts::install(nullptr);
        const auto answer = Prompts::instance().question(nullptr, title, text, QMessageBox::Yes | QMessageBox::No,
                                                         QMessageBox::No);
        operatorHand.stop();
        QCOMPARE(answer, QMessageBox::Yes);
        QVERIFY(titleWidth > 0);
        QVERIFY2(boxWidth >= titleWidth + 100, qPrintable(QStringLiteral("%1 px for a %2 px title").arg(boxWidth).arg(titleWidth)));
    }

    // A save that replaces several files asks once, about all of them, with
    // the real dialog: the dialog's own question would come first and ask
    // about the typed name alone.
    void realSaveAsksOnceForEveryFileReplaced_data()
    {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QStringList>("asked");
        QTest::newRow("none") << QStringList{} << QStringList{};
        QTest::newRow("the name") << QStringList{"run.bin"}
                                  << QStringList{"run.bin already exists.\nDo you want to replace it?"};
        QTest::newRow("a file beside it") << QStringList{"run.kprj"}
                                          << QStringList{"run.kprj already exists.\nDo you want to replace it?"};
        QTest::newRow("both") << QStringList{"run.bin", "run.kprj"}
                              << QStringList{"These files already exist:\nrun.bin\nrun.kprj\nDo you want to replace them?"};
    }
    void realSaveAsksOnceForEveryFileReplaced()
    {
        QFETCH(QStringList, existing);
        QFETCH(QStringList, asked);
        QTemporaryDir dir;
        for (const QString &name : existing) {
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QStringList boxes;
        int typed = 0;
        QTimer operatorHand;
        operatorHand.setInterval(20);
        connect(&operatorHand, &QTimer::timeout, this, [&] {
            QWidget *top = QApplication::activeModalWidget();
            if (auto *box = qobject_cast<QMessageBox *>(top)) {
                boxes << box->text();
                box->button(QMessageBox::Yes)->click();
            } else if (auto *dialog = qobject_cast<QFileDialog *>(top)) {
                auto *edit = dialog->findChild<QLineEdit *>("fileNameEdit");
                if (edit && typed++ == 0) {
                    edit->setText("run");
                    QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
                }
            }
        });
        operatorHand.start();
        Prompts::install(nullptr);
        const QString name = platform::askSaveName(
            nullptr, "Choose file name for stream data...", dir.filePath("x_dataStream.bin"), QString(), "bin",
            [](const QString &n) { return QStringList{n, platform::besideWithSuffix(n, "kprj")}; });
        operatorHand.stop();
        QCOMPARE(boxes, asked);
        QCOMPARE(name, dir.filePath("run.bin"));
    }

    void applicationFolderOverride()
    {
        QTemporaryDir dir;
        platform::setApplicationFolder(dir.path());
        QCOMPARE(platform::applicationFile("oem.dat"), dir.path() + "/oem.dat");
        platform::setApplicationFolder(QString());
        QCOMPARE(platform::applicationFolder(), QCoreApplication::applicationDirPath());
    }

    void fixedField_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("terminated");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("short") << "ab" << 4 << true << QByteArray("ab\0\0", 4);
        QTest::newRow("cut-terminated") << "abcdef" << 4 << true << QByteArray("abc\0", 4);
        QTest::newRow("cut-full") << "abcdef" << 4 << false << QByteArray("abcd", 4);
        QTest::newRow("cp1252") << QString::fromUtf8("\xc3\xa4\xe2\x82\xac") << 3 << true
                                << QByteArray("\xe4\x80\0", 3);
    }
    void fixedField()
    {
        QFETCH(QString, text);
        QFETCH(int, size);
        QFETCH(bool, terminated);
        QFETCH(QByteArray, expected);
        QByteArray field(size, '\x55');
        platform::toFixedField(text, field.data(), size, terminated);
        QCOMPARE(field, expected);
        QCOMPARE(platform::fromLocal8(field.constData(), size),
                 platform::fromLocal8(expected.constData(), size));
    }

    void helperProgram_data()
    {
        QTest::addColumn<QString>("windowsPath");
        QTest::addColumn<QString>("relative");
        QTest::newRow("tool") << "tools\\firmwareFlashTool.exe" << "tools/firmwareFlashTool";
        QTest::newRow("plain") << "upd_v2.exe" << "upd_v2";
        QTest::newRow("no-escape") << "..\\..\\bin\\sh" << "../../bin/sh";
    }
    void helperProgram()
    {
        QFETCH(QString, windowsPath);
        QFETCH(QString, relative);
        QTemporaryDir dir;
        platform::setApplicationFolder(dir.path());
        QCOMPARE(platform::resolveHelperProgram(windowsPath),
                 QDir::cleanPath(dir.path() + "/" + relative));
        platform::setApplicationFolder(QString());
    }

    // A window's whole frame, title bar and borders included, lands inside
    // the screen's available area; its client area keeps its minimum.
    void frameInside_data()
    {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<QRect>("expected");
        // The area: 1366 x 768 less a 40 px task bar.
        QTest::newRow("fits: unchanged") << QRect(100, 50, 600, 400) << QSize() << QRect(100, 50, 600, 400);
        QTest::newRow("15 px past the bottom: moved up")
            << QRect(10, 25, 800, 718) << QSize() << QRect(10, 10, 800, 718);
        QTest::newRow("taller than the area: shrunk to it")
            << QRect(10, 25, 800, 760) << QSize() << QRect(10, 0, 800, 728);
        QTest::newRow("past the right edge: moved left")
            << QRect(1000, 0, 500, 300) << QSize() << QRect(866, 0, 500, 300);
        QTest::newRow("above and left of the area: moved in")
            << QRect(-20, -5, 300, 200) << QSize() << QRect(0, 0, 300, 200);
        QTest::newRow("minimum larger than the area: top-left kept inside")
            << QRect(200, 100, 800, 900) << QSize(700, 800) << QRect(200, 0, 800, 836);
    }
    void frameInside()
    {
        QFETCH(QRect, frame);
        QFETCH(QSize, minimum);
        QFETCH(QRect, expected);
        const QMargins margins(4, 30, 4, 6);
        QCOMPARE(platform::frameInside(frame, margins, minimum, QRect(0, 0, 1366, 728)), expected);
    }

    // A shown window that would reach past the bottom of the screen is moved
    // and sized into it.
    void shownWindowFitsTheScreen()
    {
        QWidget window;
        QScreen *screen = QGuiApplication::primaryScreen();
        QVERIFY(screen);
        const QRect area = screen->availableGeometry();
        window.resize(area.width() / 2, area.height() + 200);
        platform::fitToAvailableScreen(&window);
        window.move(area.left() + 20, area.top() + area.height() / 2);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, loadScaledMs(5000)));
        QTRY_VERIFY2_WITH_TIMEOUT(area.contains(window.frameGeometry()),
                     qPrintable(QStringLiteral("%1,%2 %3x%4")
                                    .arg(window.frameGeometry().x()).arg(window.frameGeometry().y())
                                    .arg(window.frameGeometry().width()).arg(window.frameGeometry().height())), loadScaledMs(5000));
        // Once fitted, the user may move it where they like.
        window.move(area.left() + 40, area.top() + 10);
        QCoreApplication::processEvents();
        QCOMPARE(window.pos(), QPoint(area.left() + 40, area.top() + 10));
    }

    void exitStatus()
    {
        QCOMPARE(platform::signedExitStatus(0), 0);
        QCOMPARE(platform::signedExitStatus(243), 243);
        QCOMPARE(platform::signedExitStatus(244), -12);
        QCOMPARE(platform::signedExitStatus(255), -1);
    }

    // A cancelled job never holds the caller: after Cancel (the real
    // dialog's button, the scripted one, the application quitting, or the
    // deadline of runCancellableWithin, which takes the same road) the
    // call answers false within the grace time, whether or not the work has
    // stopped; a work that does not look at the cancel is left to end on its
    // own with what it owns, and does end.
    void cancelledJobIsLeftToEnd_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("cooperative");
        QTest::newRow("real dialog, work stops") << "dialog" << true;
        QTest::newRow("real dialog, work goes on") << "dialog" << false;
        QTest::newRow("scripted, work goes on") << "scripted" << false;
        QTest::newRow("application quits, work goes on") << "quit" << false;
        QTest::newRow("application quits, work stops") << "quit" << true;
        QTest::newRow("deadline, real dialog, work stops") << "deadline" << true;
        QTest::newRow("deadline, scripted, work goes on") << "deadline scripted" << false;
    }
    // A work that reports no percentage shows a busy bar, not 0 %; its first
    // report turns the bar into a percentage.
    void progressBusyUntilReported()
    {
        Prompts::install(nullptr);
        std::atomic<bool> reportNow{false}, release{false};
        int busyMaximum = -1, reportedMaximum = -1, reportedValue = -1;
        QTimer look;
        look.setInterval(20);
        QObject::connect(&look, &QTimer::timeout, [&] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                auto *d = qobject_cast<QProgressDialog *>(w);
                if (!d || !d->isVisible())
                    continue;
                if (busyMaximum < 0) {
                    busyMaximum = d->maximum();
                    ShotPrompts::shootScreen(QStringLiteral("progress-busy"));
                    reportNow = true;
                } else if (d->maximum() > 0 && d->value() == 40) {
                    reportedMaximum = d->maximum();
                    reportedValue = d->value();
                    release = true;
                }
            }
        });
        look.start();
        QElapsedTimer limit;
        limit.start();
        Prompts::instance().runWithProgress(nullptr, "T", "Saving...", [&](const std::function<void(int)> &report) {
            while (!reportNow && limit.elapsed() < 20000)
                QThread::msleep(5);
            report(40);
            while (!release && limit.elapsed() < 20000)
                QThread::msleep(5);
        });
        look.stop();
        QCOMPARE(busyMaximum, 0);
        QCOMPARE(reportedMaximum, 100);
        QCOMPARE(reportedValue, 40);
    }

    // A key pressed as the progress dialog comes up: a Return (or Enter)
    // meant for the window below goes to no button, the work goes on; Escape
    // is the operator's Cancel. The dialog is as wide as its title needs.
    void progressKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("cancels");
        QTest::newRow("Return") << int(Qt::Key_Return) << false;
        QTest::newRow("Enter") << int(Qt::Key_Enter) << false;
        QTest::newRow("Escape") << int(Qt::Key_Escape) << true;
    }
    void progressKeys()
    {
        QFETCH(int, key);
        QFETCH(bool, cancels);
        Prompts::install(nullptr);
        const QString title = QStringLiteral("Connecting to the System at 192.168.100.200");
        auto release = std::make_shared<std::atomic<bool>>(false);
        bool pressed = false;
        int dialogWidth = 0, titleWidth = 0;
        QTimer hand;
        hand.setInterval(20);
        connect(&hand, &QTimer::timeout, this, [&] {
            auto *d = qobject_cast<QProgressDialog *>(QApplication::activeModalWidget());
            // Input reaches the dialog once the hold before it has ended.
            if (!d || !d->isVisible() || pressed || platform::InputHold::active())
                return;
            d->activateWindow();
            if (QApplication::activeWindow() != d)
                return;
            pressed = true;
            QFont bold = d->font();
            bold.setBold(true);
            titleWidth = QFontMetrics(bold).horizontalAdvance(d->windowTitle());
            dialogWidth = d->width();
            QWidget *at = QApplication::focusWidget() ? QApplication::focusWidget() : d;
            QTest::keyClick(at, Qt::Key(key));
            release->store(true);
        });
        hand.start();
        const bool complete = Prompts::instance().runCancellable(
            nullptr, title, "Working...", [release](const std::function<void(int)> &report, const std::function<bool()> &cancelled) {
                report(10);
                QElapsedTimer limit;
                limit.start();
                while (!release->load() && !cancelled() && limit.elapsed() < 20000)
                    QThread::msleep(5);
                // Held a moment after the key, so that a cancel it caused is seen.
                QThread::msleep(100);
            });
        hand.stop();
        QVERIFY(pressed);
        QCOMPARE(!complete, cancels);
        QVERIFY2(dialogWidth >= titleWidth + 100,
                 qPrintable(QStringLiteral("%1 px for a %2 px title").arg(dialogWidth).arg(titleWidth)));
    }

    // A dialog opens over the window the operator works in: a modal dialog
    // that is up, else the active window when the caller named none or a
    // window behind it, else the caller's own.
    void dialogOwner_data()
    {
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QString>("active");
        QTest::addColumn<bool>("modal");
        QTest::addColumn<QString>("owner");
        QTest::newRow("none asked") << "" << "tool" << false << "tool";
        QTest::newRow("the active one asked") << "main" << "main" << false << "main";
        QTest::newRow("a child of the active one") << "child" << "main" << false << "child";
        QTest::newRow("one behind the active one") << "main" << "tool" << false << "tool";
        QTest::newRow("a modal dialog up") << "main" << "main" << true << "modal";
        QTest::newRow("a modal dialog up, none asked") << "" << "tool" << true << "modal";
    }
    void dialogOwner()
    {
        QFETCH(QString, asked);
        QFETCH(QString, active);
        QFETCH(bool, modal);
        QFETCH(QString, owner);
        QWidget mainWindow, tool;
        mainWindow.setObjectName("main");
        tool.setObjectName("tool");
        auto *child = new QWidget(&mainWindow);
        child->setObjectName("child");
        mainWindow.show();
        tool.show();
        QVERIFY(QTest::qWaitForWindowExposed(&mainWindow, loadScaledMs(5000)));
        QVERIFY(QTest::qWaitForWindowExposed(&tool, loadScaledMs(5000)));
        QWidget *activate = active == "main" ? &mainWindow : &tool;
        activate->activateWindow();
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), activate, loadScaledMs(5000));
        QDialog dialog(&mainWindow);
        dialog.setObjectName("modal");
        if (modal) {
            dialog.setModal(true);
            dialog.show();
            QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeModalWidget(), &dialog, loadScaledMs(5000));
        }
        QWidget *askedFor = asked.isEmpty() ? nullptr : asked == "main" ? &mainWindow : child;
        QWidget *got = platform::dialogOwner(askedFor);
        QVERIFY(got);
        QCOMPARE(got->objectName(), owner);
    }

    // Every dialog shown while a window that stays on top is up is kept
    // above it, whoever made it: made transient for it (a modal plain
    // window stays on top itself while it is up). A dialog it already owns,
    // a plain window that is no dialog, and any window while none stays on
    // top are left as they are.
    void dialogsKeptAboveTheTop_data()
    {
        QTest::addColumn<QString>("made");   // dialog, modal window, window
        QTest::addColumn<QString>("parent"); // "", main, top
        QTest::addColumn<bool>("topUp");
        QTest::addColumn<QString>("owner");  // its transient parent's window
        QTest::addColumn<bool>("onTop");     // stays on top while shown
        QTest::newRow("a dialog without parent") << "dialog" << "" << true << "top" << false;
        QTest::newRow("a dialog of the main window") << "dialog" << "main" << true << "top" << false;
        QTest::newRow("a dialog of the top window") << "dialog" << "top" << true << "top" << false;
        QTest::newRow("a modal plain window") << "modal window" << "" << true << "" << true;
        QTest::newRow("a plain window") << "window" << "" << true << "" << false;
        QTest::newRow("a dialog of the main window, none on top") << "dialog" << "main" << false << "main" << false;
    }
    void dialogsKeptAboveTheTop()
    {
        QFETCH(QString, made);
        QFETCH(QString, parent);
        QFETCH(bool, topUp);
        QFETCH(QString, owner);
        QFETCH(bool, onTop);
        platform::keepDialogsInFront();
        platform::keepDialogsInFront(); // once is enough, twice changes nothing
        QWidget mainWindow, top;
        mainWindow.setObjectName("main");
        top.setObjectName("top");
        top.setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint);
        mainWindow.show();
        QVERIFY(QTest::qWaitForWindowExposed(&mainWindow, loadScaledMs(5000)));
        if (topUp) {
            top.show();
            QVERIFY(QTest::qWaitForWindowExposed(&top, loadScaledMs(5000)));
        }
        // The operator works in the main window, beside the top one.
        mainWindow.activateWindow();
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), &mainWindow, loadScaledMs(5000));
        QCOMPARE(platform::windowOnTop(), topUp ? &top : nullptr);

        QWidget *parentWidget = parent == "main" ? &mainWindow : parent == "top" ? &top : nullptr;
        std::unique_ptr<QWidget> w;
        if (made == "dialog") {
            w.reset(new QDialog(parentWidget));
        } else {
            w.reset(new QWidget(parentWidget, Qt::Window));
            if (made == "modal window")
                w->setWindowModality(Qt::ApplicationModal);
        }
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get(), loadScaledMs(5000)));
        QWindow *transient = w->windowHandle()->transientParent();
        QCOMPARE(transient ? transient->objectName().remove(QStringLiteral("Window")) : QString(), owner);
        QCOMPARE(bool(w->windowHandle()->flags() & Qt::WindowStaysOnTopHint), onTop);
        // Hidden, it gives its place back: its own owner, and off the top.
        const QWindow *before = parentWidget && made == "dialog" ? parentWidget->windowHandle() : nullptr;
        w->hide();
        QCOMPARE(w->windowHandle()->transientParent(), before);
        QVERIFY(!(w->windowHandle()->flags() & Qt::WindowStaysOnTopHint));
        // Shown again, it is kept above the top once more.
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get(), loadScaledMs(5000)));
        transient = w->windowHandle()->transientParent();
        QCOMPARE(transient ? transient->objectName().remove(QStringLiteral("Window")) : QString(), owner);
    }

    // A dialog larger than its screen opens inside it.
    void shownDialogFitsTheScreen()
    {
        platform::keepDialogsInFront();
        QScreen *screen = QGuiApplication::primaryScreen();
        QVERIFY(screen);
        const QRect area = screen->availableGeometry();
        QDialog dialog;
        dialog.resize(area.width() + 300, area.height() + 200);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog, loadScaledMs(5000)));
        QTRY_VERIFY_WITH_TIMEOUT(area.contains(dialog.frameGeometry()), loadScaledMs(5000));
    }

    void cancelledJobIsLeftToEnd()
    {
        QFETCH(QString, how);
        QFETCH(bool, cooperative);
        ScriptedPrompts scripted;
        scripted.cancelProgress = how == "scripted";
        if (how.contains("scripted"))
            Prompts::install(&scripted);
        auto release = std::make_shared<std::atomic<bool>>(false);
        auto ended = std::make_shared<std::atomic<bool>>(false);
        if (how == "dialog") {
            // The dialog shows after 0.5 s; its Cancel button is pressed then.
            QTimer::singleShot(800, qApp, [] {
                for (QWidget *w : QApplication::topLevelWidgets())
                    if (auto *d = qobject_cast<QProgressDialog *>(w))
                        if (auto *b = d->findChild<QPushButton *>())
                            b->click();
            });
        } else if (how == "quit") {
            QTimer::singleShot(300, qApp, &QCoreApplication::quit);
        }
        QElapsedTimer clock;
        clock.start();
        timespec cpu0{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu0);
        const Prompts::CancellableWork work
            = [release, ended, cooperative](const std::function<void(int)> &report, const std::function<bool()> &cancelled) {
                  report(10);
                  QElapsedTimer limit;
                  limit.start();
                  while (!release->load() && limit.elapsed() < 20000 && !(cooperative && cancelled()))
                      QThread::msleep(10);
                  ended->store(true);
              };
        const bool complete = how.startsWith("deadline")
            ? Prompts::instance().runCancellableWithin(nullptr, "T", "Working...", 800, work)
            : Prompts::instance().runCancellable(nullptr, "T", "Working...", work);
        const qint64 took = clock.elapsed();
        timespec cpu1{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu1);
        const double cpuMs = double(cpu1.tv_sec - cpu0.tv_sec) * 1e3 + double(cpu1.tv_nsec - cpu0.tv_nsec) / 1e6;
        Prompts::install(nullptr);
        QVERIFY(!complete);
        QVERIFY2(took < 800 + Prompts::CancelGraceMs + 1000, qPrintable(QString("returned after %1 ms").arg(took)));
        QCOMPARE(ended->load(), cooperative);
        if (how == "quit") {
            // Once the application quits no loop runs: the call waits for the
            // work asleep, not by re-entering loops that leave at once.
            QVERIFY2(cpuMs < 200, qPrintable(QString("%1 ms of CPU over %2 ms").arg(cpuMs).arg(took)));
            // A job that stops ends the wait, well before its grace would.
            if (cooperative)
                QVERIFY2(took < 300 + Prompts::CancelGraceMs - 200, qPrintable(QString("returned after %1 ms").arg(took)));
        }
        release->store(true);
        QTRY_VERIFY_WITH_TIMEOUT(ended->load(), loadScaledMs(5000));
    }

    void scriptedPrompts()
    {
        ScriptedPrompts s;
        Prompts::install(&s);
        s.enqueue(int(QMessageBox::No));
        QCOMPARE(Prompts::instance().question(nullptr, "T", "Q?"), QMessageBox::No);
        QCOMPARE(Prompts::instance().information(nullptr, "Verdanta SE", "done"), QMessageBox::Ok);
        bool ok = true;
        Prompts::instance().text(nullptr, "Name", "Label", QLineEdit::Normal, QString(), &ok);
        QVERIFY(!ok);
        QCOMPARE(s.count(Prompts::Kind::Question), 1);
        QCOMPARE(s.records.at(1).title, QString("Verdanta SE"));
        Prompts::install(nullptr);
        QVERIFY(&Prompts::instance() != &s);
    }
};

QTEST_MAIN(tst_platform)
#include "tst_platform.moc"
