// The saved network camera list: its stored form in a test settings store
// (no password in the clear), loading odd entries, the connect address,
// and the list and editor dialogs driven through their buttons.

#include "editcam.h"
#include "mynetcamdialog.h"
#include "networkcameraentry.h"
#include "platform.h"
#include "prompts.h"
#include "ui_editcam.h"
#include "ui_mynetcamdialog.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {
QSettings *store()
{
    return new QSettings(QStringLiteral("Korvalis GmbH"), QStringLiteral("Zoruduv Erazov Iruravu"));
}

void writeRaw(int count, const QStringList &entries)
{
    std::unique_ptr<QSettings> s(store());
    s->clear();
    s->setValue(QStringLiteral("NrOfCams"), count);
    for (int i = 0; i < entries.size(); ++i)
        if (!entries[i].isNull())
            s->setValue(QStringLiteral("Cam%1").arg(i), entries[i]);
    s->sync();
}

QString raw(const QString &key)
{
    std::unique_ptr<QSettings> s(store());
    return s->value(key).toString();
}

QString keyFile()
{
    std::unique_ptr<QSettings> s(store());
    const QFileInfo fi(s->fileName());
    return fi.dir().filePath(fi.completeBaseName() + QStringLiteral(".key"));
}

// Whatever is in the key file's place goes, so that the next save makes a
// new key.
void removeKeyFile()
{
    const QString path = keyFile();
    if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

QByteArray storeFileBytes()
{
    std::unique_ptr<QSettings> s(store());
    s->sync();
    QFile f(s->fileName());
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

NetworkCameraEntry entry(const QString &name, const QString &address = QStringLiteral("rtsp://10.0.0.1/1"),
                         const QString &user = QString(), const QString &pass = QString())
{
    NetworkCameraEntry e;
    e.Name = name;
    e.Address = address;
    e.Username = user;
    e.Password = pass;
    return e;
}
} // namespace

class tst_cameralist : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void storedFormOfAPlainEntry();
    void passwordNeverStoredInClear();
    void storeAndKeyPrivateWhateverTheUmask();
    void damagedPasswordLoadsEmpty();
    void badKeyFileIsShownAndNothingStoredEmpty_data();
    void badKeyFileIsShownAndNothingStoredEmpty();
    void oldPlainPasswordIsMigrated();
    void loadSkipsBadEntries();
    void connectUrl_data();
    void connectUrl();
    void removeRewritesStore();
    void removeAndConnectUseSelectedRow();
    void editorChecks_data();
    void editorChecks();
    void editKeepsFlagAndPosition();

private:
    ScriptedPrompts prompts;
};

void tst_cameralist::init()
{
    prompts.clear();
    Prompts::install(&prompts);
    writeRaw(0, {});
}

void tst_cameralist::cleanup()
{
    Prompts::install(nullptr);
    removeKeyFile();
}

void tst_cameralist::storedFormOfAPlainEntry()
{
    CameraListStore::save({entry(QStringLiteral("Entrance"), QStringLiteral("rtsp://192.168.178.23/12"))});
    QCOMPARE(raw(QStringLiteral("NrOfCams")), QStringLiteral("1"));
    QCOMPARE(raw(QStringLiteral("Cam0")), QStringLiteral("Entrance;rtsp://192.168.178.23/12;;;;;;;;0"));
    const auto list = CameraListStore::load();
    QCOMPARE(list.size(), 1);
    QCOMPARE(list[0], entry(QStringLiteral("Entrance"), QStringLiteral("rtsp://192.168.178.23/12")));
}

void tst_cameralist::passwordNeverStoredInClear()
{
    const QString pw = QStringLiteral("p@ss:w/rd%#Geheim");
    NetworkCameraEntry e = entry(QStringLiteral("Gate"), QStringLiteral("rtsp://10.0.0.7/live"),
                                 QStringLiteral("admin"), pw);
    e.Manufacturer = QStringLiteral("Acme");
    e.Flag = true;
    CameraListStore::save({e, entry(QStringLiteral("Yard"))});

    const QByteArray file = storeFileBytes();
    QVERIFY(!file.contains("Geheim"));
    QVERIFY(!file.contains(QUrl::toPercentEncoding(pw)));
    const QStringList fields = raw(QStringLiteral("Cam0")).split(QLatin1Char(';'));
    QCOMPARE(fields.size(), 10);
    QVERIFY(fields[3].startsWith(QStringLiteral("enc1:")));
    QCOMPARE(fields[2], QStringLiteral("admin"));
    QCOMPARE(fields[9], QStringLiteral("1"));

    // The store and its key are the user's alone.
    std::unique_ptr<QSettings> s(store());
    const QFileInfo fi(s->fileName());
    const QFileInfo key(fi.dir().filePath(fi.completeBaseName() + QStringLiteral(".key")));
    QVERIFY(key.exists());
    QCOMPARE(key.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
             QFile::Permissions());
    QCOMPARE(fi.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

    // Two saves of one password differ (fresh IV), and both read back.
    const QString first = fields[3];
    CameraListStore::save({e});
    QVERIFY(raw(QStringLiteral("Cam0")).split(QLatin1Char(';'))[3] != first);
    const auto list = CameraListStore::load();
    QCOMPARE(list.size(), 1);
    QCOMPARE(list[0], e);
}

// The key file and the store are created private, not narrowed afterwards:
// under an open umask they still come out 0600, and a store left readable by
// an older version is narrowed at the next save.
void tst_cameralist::storeAndKeyPrivateWhateverTheUmask()
{
    struct UmaskZero {
        mode_t old = ::umask(0);
        ~UmaskZero() { ::umask(old); }
    } umaskZero;
    auto modeOf = [](const QString &path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    };
    std::unique_ptr<QSettings> s(store());
    const QString storeFile = s->fileName();
    s.reset();
    const QFileInfo fi(storeFile);
    const QString keyFile = fi.dir().filePath(fi.completeBaseName() + QStringLiteral(".key"));
    QFile::remove(storeFile);
    QFile::remove(keyFile);

    CameraListStore::save({entry(QStringLiteral("Gate"), QStringLiteral("rtsp://10.0.0.7/live"),
                                 QStringLiteral("admin"), QStringLiteral("secret"))});
    QCOMPARE(modeOf(keyFile), 0600);
    QCOMPARE(modeOf(storeFile), 0600);

    QFile::setPermissions(storeFile, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    CameraListStore::save(CameraListStore::load());
    QCOMPARE(modeOf(storeFile), 0600);
    QCOMPARE(CameraListStore::load().value(0).Password, QStringLiteral("secret"));
}

void tst_cameralist::damagedPasswordLoadsEmpty()
{
    CameraListStore::save({entry(QStringLiteral("Gate"), QStringLiteral("rtsp://h/1"), QStringLiteral("u"), QStringLiteral("pw"))});
    QStringList fields = raw(QStringLiteral("Cam0")).split(QLatin1Char(';'));
    fields[3] = fields[3].left(fields[3].size() - 6) + QStringLiteral("AAAAAA");
    writeRaw(1, {fields.join(QLatin1Char(';'))});
    const auto list = CameraListStore::load();
    QCOMPARE(list.size(), 1);
    QCOMPARE(list[0].Password, QString());
    QCOMPARE(list[0].Username, QStringLiteral("u"));
}

// A key file left empty by a kill while it was made, cut short, or not
// readable at all: the user is told, and no password is stored empty, neither
// a new one nor one that could not be read.
void tst_cameralist::badKeyFileIsShownAndNothingStoredEmpty_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("empty") << "empty" << "is empty";
    QTest::newRow("short") << "short" << "holds no key (5 bytes)";
    QTest::newRow("folder in its place") << "folder" << "cannot be read";
    QTest::newRow("dangling link") << "link" << "cannot be read";
    if (::geteuid() != 0) // the owner's rights do not hold for root
        QTest::newRow("no read permission") << "mode" << "cannot be read";
}

void tst_cameralist::badKeyFileIsShownAndNothingStoredEmpty()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    removeKeyFile();
    QVERIFY(CameraListStore::save({entry(QStringLiteral("Gate"), QStringLiteral("rtsp://h/1"), QStringLiteral("u"),
                                         QStringLiteral("pw")),
                                   entry(QStringLiteral("Yard"))}));
    const QString storedGate = raw(QStringLiteral("Cam0"));
    QVERIFY(storedGate.section(QLatin1Char(';'), 3, 3).startsWith(QStringLiteral("enc1:")));

    const QString path = keyFile();
    const QByteArray goodKey = [&] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    QCOMPARE(goodKey.size(), 32);
    removeKeyFile();
    if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(path));
    } else if (kind == QLatin1String("link")) {
        QVERIFY(QFile::link(path + QStringLiteral(".gone"), path));
    } else {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        if (kind == QLatin1String("short"))
            f.write("01234");
        else if (kind == QLatin1String("mode"))
            f.write(goodKey);
        f.close();
        if (kind == QLatin1String("mode"))
            QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
    }
    const QString expected = QStringLiteral("The camera key file %1 %2").arg(QDir::toNativeSeparators(path), reason);

    // A new password is refused whole; the stored list stays as it was.
    QString error;
    QVERIFY(!CameraListStore::save({entry(QStringLiteral("New"), QStringLiteral("rtsp://n/1"), QStringLiteral("u"),
                                          QStringLiteral("secret"))},
                                   &error));
    QVERIFY2(error.startsWith(expected), qPrintable(error));
    QCOMPARE(raw(QStringLiteral("NrOfCams")), QStringLiteral("2"));
    QCOMPARE(raw(QStringLiteral("Cam0")), storedGate);

    // The list dialog says why the password is missing, and writing the
    // list back (a removal) does not store it empty.
    myNetCamDialog dialog(nullptr);
    QCOMPARE(prompts.count(Prompts::Kind::Warning), 1);
    QVERIFY2(prompts.lastText().startsWith(expected), qPrintable(prompts.lastText()));
    QCOMPARE(dialog.cameraList.size(), 2);
    QCOMPARE(dialog.cameraList[0].Password, QString());
    dialog.form()->listWidgetDeviceList->setCurrentRow(1);
    prompts.enqueue(int(QMessageBox::Yes));
    dialog.form()->pushButtonRemove->click();
    QCOMPARE(prompts.records.last().kind, Prompts::Kind::Critical);
    QVERIFY2(prompts.lastText().startsWith(QStringLiteral("The camera list was not saved. ") + expected),
             qPrintable(prompts.lastText()));
    QCOMPARE(raw(QStringLiteral("NrOfCams")), QStringLiteral("2"));
    QCOMPARE(raw(QStringLiteral("Cam0")), storedGate);

    // Nothing was replaced: with the key back, the password reads again.
    removeKeyFile();
    QVERIFY(platform::writeNewPrivateFile(path, goodKey));
    QCOMPARE(CameraListStore::load().value(0).Password, QStringLiteral("pw"));
}

void tst_cameralist::oldPlainPasswordIsMigrated()
{
    writeRaw(1, {QStringLiteral("Old;rtsp://10.1.1.1/s;root;OldSecret;;;;;;0")});
    myNetCamDialog dialog(nullptr);
    QCOMPARE(dialog.cameraList.size(), 1);
    QCOMPARE(dialog.cameraList[0].Password, QStringLiteral("OldSecret"));
    QVERIFY(!storeFileBytes().contains("OldSecret"));
    QCOMPARE(CameraListStore::load()[0].Password, QStringLiteral("OldSecret"));
}

void tst_cameralist::loadSkipsBadEntries()
{
    writeRaw(5, {QStringLiteral("A;rtsp://a/1;;;;;;;;0"),
                 QString(),                                   // missing
                 QStringLiteral("B;rtsp://b/1;;;;;;;0"),      // 9 parts
                 QStringLiteral("C;rtsp://c/1;;;;;;;;;0"),    // 11 parts
                 QStringLiteral("D;rtsp://d/1;;;;;;;;5")});   // flag 5
    auto list = CameraListStore::load();
    QCOMPARE(list.size(), 2);
    QCOMPARE(list[0].Name, QStringLiteral("A"));
    QVERIFY(!list[0].Flag);
    QCOMPARE(list[1].Name, QStringLiteral("D"));
    QVERIFY(list[1].Flag);
    CameraListStore::save(list);
    QCOMPARE(raw(QStringLiteral("NrOfCams")), QStringLiteral("2"));
    QCOMPARE(raw(QStringLiteral("Cam1")), QStringLiteral("D;rtsp://d/1;;;;;;;;1"));

    writeRaw(2, {QStringLiteral("A;rtsp://a/1;;;;;;;;x")});
    list = CameraListStore::load();
    QCOMPARE(list.size(), 1);
    QVERIFY(!list[0].Flag);
}

void tst_cameralist::connectUrl_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("url");
    QTest::newRow("no credentials") << "rtsp://192.168.178.23/12" << "" << "" << "rtsp://192.168.178.23/12";
    QTest::newRow("both") << "rtsp://192.168.178.23/12" << "admin" << "pw" << "rtsp://admin:pw@192.168.178.23/12";
    QTest::newRow("only password") << "rtsp://192.168.178.23/12" << "" << "pw" << "rtsp://:pw@192.168.178.23/12";
    QTest::newRow("special characters encoded") << "rtsp://cam/1" << "a b@c" << "p@s:s/w#%" << "rtsp://a%20b%40c:p%40s%3As%2Fw%23%25@cam/1";
    QTest::newRow("no scheme, credentials") << "192.168.178.23/12" << "admin" << "" << "";
    QTest::newRow("no scheme, none") << "192.168.178.23/12" << "" << "" << "192.168.178.23/12";
    QTest::newRow("two schemes") << "rtsp://a://b" << "u" << "p" << "";
}

void tst_cameralist::connectUrl()
{
    QFETCH(QString, address);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, url);
    QCOMPARE(CameraListStore::connectUrl(entry(QStringLiteral("n"), address, user, password)), url);
    if (!url.isEmpty()) {
        // The host survives whatever the credentials hold.
        const QUrl parsed(url);
        if (address.startsWith(QStringLiteral("rtsp://"))) {
            QCOMPARE(parsed.host(), QUrl(address).host());
            QCOMPARE(parsed.password(QUrl::FullyDecoded), password);
        }
    }
    QVERIFY(!CameraListStore::redactedUrl(url).contains(QStringLiteral("p%40s")));
}

void tst_cameralist::removeRewritesStore()
{
    CameraListStore::save({entry(QStringLiteral("A")), entry(QStringLiteral("B")), entry(QStringLiteral("C"))});
    myNetCamDialog dialog(nullptr);
    QCOMPARE(dialog.form()->listWidgetDeviceList->count(), 3);

    dialog.form()->listWidgetDeviceList->setCurrentRow(0);
    prompts.enqueue(int(QMessageBox::No));
    dialog.form()->pushButtonRemove->click();
    QCOMPARE(prompts.lastText(), QStringLiteral("Do you really want to remove the selected Camera?"));
    QCOMPARE(prompts.lastTitle(), QStringLiteral("Zoruduv Erazov Iruravu"));
    QCOMPARE(raw(QStringLiteral("NrOfCams")), QStringLiteral("3"));

    prompts.enqueue(int(QMessageBox::Yes));
    dialog.form()->pushButtonRemove->click();
    QCOMPARE(raw(QStringLiteral("NrOfCams")), QStringLiteral("2"));
    QVERIFY(raw(QStringLiteral("Cam0")).startsWith(QStringLiteral("B;")));
    QVERIFY(raw(QStringLiteral("Cam1")).startsWith(QStringLiteral("C;")));
    QVERIFY(raw(QStringLiteral("Cam2")).startsWith(QStringLiteral("C;"))); // left, never read
    QCOMPARE(dialog.form()->listWidgetDeviceList->count(), 2);
}

void tst_cameralist::removeAndConnectUseSelectedRow()
{
    // Two entries that an edit gave the same name stay apart.
    CameraListStore::save({entry(QStringLiteral("Twin"), QStringLiteral("rtsp://first/1")),
                           entry(QStringLiteral("Twin"), QStringLiteral("rtsp://second/1"))});
    {
        myNetCamDialog dialog(nullptr);
        dialog.form()->listWidgetDeviceList->setCurrentRow(1);
        dialog.form()->pushButtonConnect->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.cameraUrl, QStringLiteral("rtsp://second/1"));
    }
    myNetCamDialog dialog(nullptr);
    dialog.form()->listWidgetDeviceList->setCurrentRow(1);
    prompts.enqueue(int(QMessageBox::Yes));
    dialog.form()->pushButtonRemove->click();
    const auto list = CameraListStore::load();
    QCOMPARE(list.size(), 1);
    QCOMPARE(list[0].Address, QStringLiteral("rtsp://first/1"));

    // Connect with nothing selected keeps the dialog open.
    dialog.form()->listWidgetDeviceList->clearSelection();
    dialog.form()->pushButtonConnect->click();
    QCOMPARE(dialog.cameraUrl, QString());
}

void tst_cameralist::editorChecks_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("message");
    QTest::newRow("ok") << "New" << "rtsp://x/1" << "u" << "" << "";
    QTest::newRow("other case is a new name") << "gate" << "rtsp://x/1" << "" << "" << "";
    QTest::newRow("duplicate first") << "Gate" << "" << "a;b" << "" << "Device Name already exists!";
    QTest::newRow("semicolon before address") << "New" << "" << "a;b" << "" << "; is not allowed!";
    QTest::newRow("semicolon in device info") << "New" << "rtsp://x/1" << "" << "M;1" << "; is not allowed!";
    QTest::newRow("address before name") << "" << "" << "" << "" << "Please enter the rstp address!";
    QTest::newRow("name") << "" << "rtsp://x/1" << "" << "" << "Please enter a name!";
    QTest::newRow("leading space is another name") << " Gate" << "rtsp://x/1" << "" << "" << "";
}

void tst_cameralist::editorChecks()
{
    QFETCH(QString, name);
    QFETCH(QString, address);
    QFETCH(QString, user);
    QFETCH(QString, model);
    QFETCH(QString, message);
    QList<NetworkCameraEntry> list{entry(QStringLiteral("Gate"))};
    editcam editor(nullptr, &list, -1);
    editor.form()->lineEditName->setText(name);
    editor.form()->lineEditAddress->setText(address);
    editor.form()->lineEditUsername->setText(user);
    editor.form()->lineEditModel->setText(model);
    editor.form()->pushButtonOk->click();
    if (message.isEmpty()) {
        QCOMPARE(prompts.records.size(), 0);
        QCOMPARE(editor.result(), int(QDialog::Accepted));
        QCOMPARE(list.size(), 2);
        QCOMPARE(list[1].Name, name);
        QVERIFY(!list[1].Flag);
    } else {
        QCOMPARE(prompts.lastText(), message);
        QCOMPARE(prompts.lastTitle(), QStringLiteral("Zoruduv Erazov Iruravu"));
        QCOMPARE(prompts.records.last().kind, Prompts::Kind::Information);
        QCOMPARE(list.size(), 1);
    }
}

void tst_cameralist::editKeepsFlagAndPosition()
{
    NetworkCameraEntry a = entry(QStringLiteral("A"));
    a.Flag = true;
    QList<NetworkCameraEntry> list{a, entry(QStringLiteral("B"))};
    editcam editor(nullptr, &list, 0);
    QCOMPARE(editor.form()->lineEditName->text(), QStringLiteral("A"));
    editor.form()->lineEditName->setText(QStringLiteral("B")); // a duplicate is allowed in edit mode
    editor.form()->lineEditPassword->setText(QStringLiteral("new"));
    editor.form()->pushButtonOk->click();
    QCOMPARE(editor.result(), int(QDialog::Accepted));
    QCOMPARE(list.size(), 2);
    QCOMPARE(list[0].Name, QStringLiteral("B"));
    QCOMPARE(list[0].Password, QStringLiteral("new"));
    QVERIFY(list[0].Flag);
    QCOMPARE(editor.form()->lineEditPassword->echoMode(), QLineEdit::Password);
}

int main(int argc, char **argv)
{
    // The settings store is the program's own (common/privatehome_startup.cpp).
    QApplication app(argc, argv);
    tst_cameralist t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_cameralist.moc"
