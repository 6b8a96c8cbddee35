/*
 * Prepares the surroundings of a window test and plays the operator in its modal dialogs.
 * Isolation belongs before the application is composed, so that start-up already sees the
 * redirected settings. Both operator classes poll with a timer, which keeps firing inside a modal
 * dialog's own event loop, so they can act while the code that opened the dialog is still blocked.
 */
#include "connectdriver.h"
#include "usersettings.h"

#include "myipaddressdialog.h"
#include "ui_myipaddressdialog.h"

#include "platform.h"

#include <QApplication>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QDebug>
#include <QSettings>
#include <QStandardPaths>

namespace apptest {

std::unique_ptr<ApplicationComposition> composeApplication(QStringList *offered)
{
    auto app = std::make_unique<ApplicationComposition>(ApplicationComposition::Options{false});
    // Connected before wait() runs the event loop, so an offer made in that loop is caught; on a
    // timeout the application is destroyed with the return.
    QSignalSpy spy(app.get(), &ApplicationComposition::leftRecordingsOffered);
    if (!spy.wait(60000))
        return nullptr;
    if (offered)
        *offered = spy.first().first().toStringList();
    return app;
}

void isolateApplication(const QTemporaryDir &dir)
{
    QStandardPaths::setTestModeEnabled(true);
    // Affects only QSettings objects created afterwards, so it has to precede openSettings()
    // below.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("config"));
    platform::setApplicationFolder(dir.path());
    platform::openSettings(platform::SettingsStore::Application)
        .setValue(QStringLiteral("CheckUpdate"), 0);
}

std::unique_ptr<sim::SimulatedSensor> makeSensor(const char *address, uint32_t productCode,
                                                 uint32_t serial, double rate)
{
    sim::SensorOptions o;
    o.address = address;
    o.rate = rate;
    o.productCode = productCode;
    o.serialNumber = serial;
    auto s = std::make_unique<sim::SimulatedSensor>(o);
    std::string error;
    // A sensor that failed to start is still returned, not null.
    if (!s->start(&error))
        qWarning() << "sensor did not start:" << QString::fromStdString(error);
    return s;
}

ConnectDialogOperator::ConnectDialogOperator()
{
    connect(&timer, &QTimer::timeout, this, [this] { tick(); });
    timer.start(20);
}

void ConnectDialogOperator::tick()
{
    auto *d = qobject_cast<myIpAddressDialog *>(QApplication::activeModalWidget());
    // A set address, a nonzero result or a hidden window means the dialog is already answered, so
    // it can't use up a second answer.
    if (!d || !d->ipAddress.isEmpty() || answers.isEmpty() || d->result() != 0 || !d->isVisible())
        return;
    const QString a = answers.takeFirst();
    if (a.isEmpty()) {
        d->ui->cancel->click();
        return;
    }
    const QStringList o = a.split('.');
    d->ui->ip1->setValue(o[0].toInt());
    d->ui->ip2->setValue(o[1].toInt());
    d->ui->ip3->setValue(o[2].toInt());
    d->ui->ip4->setValue(o[3].toInt());
    d->ui->ok->click();
}

bool RealProgressPrompts::runCancellable(QWidget *parent, const QString &title, const QString &label,
                                         const CancellableWork &work)
{
    return Prompts::runCancellable(parent, title, label, work);
}

ProgressDialogOperator::ProgressDialogOperator()
{
    connect(&timer, &QTimer::timeout, this, &ProgressDialogOperator::tick);
    timer.start(20);
}

void ProgressDialogOperator::tick()
{
    auto *p = qobject_cast<QProgressDialog *>(QApplication::activeModalWidget());
    if (!p || !p->isVisible() || p->property("seen").toBool())
        return;
    // Marked on the dialog itself and before any click: later ticks pass it over, while a new
    // dialog counts again.
    p->setProperty("seen", true);
    ++sightings;
    title = p->windowTitle();
    const QString shots = qEnvironmentVariable("VERDANTA_SHOT_DIR");
    if (!shots.isEmpty() && !shotName.isEmpty())
        p->grab().save(shots + QLatin1Char('/') + shotName);
    if (cancel)
        for (QPushButton *b : p->findChildren<QPushButton *>())
            b->click();
}

} // namespace apptest
