// Every test program's per-user folders are its own (a fresh folder made
// before main, tests/common/privatehome_startup.cpp): the settings file, the
// key files and caches of two test runs at once, or of a test and the user,
// are never the same file, with Qt's test mode on or off.

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>
#include <QTextStream>

#include <pwd.h>
#include <unistd.h>

namespace {

QString accountHome()
{
    const passwd *pw = ::getpwuid(::getuid());
    return pw && pw->pw_dir ? QDir(QString::fromLocal8Bit(pw->pw_dir)).canonicalPath() : QString();
}

QStringList perUserPaths()
{
    return {QDir::homePath(),
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation),
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation),
            QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation),
            QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation),
            QSettings(QStringLiteral("Korvalis GmbH"), QStringLiteral("Verdanta SE")).fileName()};
}

} // namespace

class tst_privatehome : public QObject
{
    Q_OBJECT

private slots:
    void foldersAreThisProgramsOwn_data()
    {
        QTest::addColumn<bool>("testMode");
        QTest::newRow("plain") << false;
        QTest::newRow("Qt's test mode") << true;
    }
    void foldersAreThisProgramsOwn()
    {
        QFETCH(bool, testMode);
        QStandardPaths::setTestModeEnabled(testMode);
        const QString home = QDir::homePath();
        QVERIFY2(QFileInfo(home).fileName().startsWith(QLatin1String("verdanta-test-home-")), qPrintable(home));
        QCOMPARE(QFileInfo(home).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
        const QString account = accountHome();
        for (const QString &path : perUserPaths()) {
            QVERIFY2(path.startsWith(home + QLatin1Char('/')) || path == home, qPrintable(path));
            if (!account.isEmpty())
                QVERIFY2(!path.startsWith(account + QLatin1Char('/')), qPrintable(path));
        }
        QStandardPaths::setTestModeEnabled(false);
    }

    // A second run of this program at the same time has folders of its own.
    void secondRunHasOthers()
    {
        if (qEnvironmentVariableIsSet("PRIVATEHOME_CHILD")) {
            QTextStream(stdout) << QDir::homePath() << '\n';
            return;
        }
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PRIVATEHOME_CHILD"), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("secondRunHasOthers")});
        QVERIFY(child.waitForFinished(30000));
        const QStringList lines = QString::fromLocal8Bit(child.readAllStandardOutput()).split(QLatin1Char('\n'));
        QString childHome;
        for (const QString &line : lines)
            if (line.contains(QLatin1String("verdanta-test-home-")))
                childHome = line.trimmed();
        QVERIFY2(!childHome.isEmpty(), qPrintable(lines.join(QLatin1Char('|'))));
        QVERIFY(childHome != QDir::homePath());
        // Its folder went with it.
        QVERIFY(!QFileInfo::exists(childHome));
    }
};

QTEST_GUILESS_MAIN(tst_privatehome)
#include "tst_privatehome.moc"
