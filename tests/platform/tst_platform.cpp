#include "platform.h"
#include "prompts.h"

#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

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

    void exitStatus()
    {
        QCOMPARE(platform::signedExitStatus(0), 0);
        QCOMPARE(platform::signedExitStatus(243), 243);
        QCOMPARE(platform::signedExitStatus(244), -12);
        QCOMPARE(platform::signedExitStatus(255), -1);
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
