/*
 * Switches one stacked widget between the local camera's page and the network camera's page, and
 * routes recorded frames to the camera that cameraMode names. The combo box lists the local
 * devices first and one network entry last, so an index below localCameraCount means a local
 * device. A stream opens through that last entry, through connectNetworkStream() or through
 * Reconnect, which reuses the networkUrl kept from the last successful open. slotEncode() marks
 * the camera it fed, and slotStopEncoder() reads and then clears those marks.
 */
#include "mycamera.h"
#include "ui_mycamera.h"

#include "camera.h"
#include "ffmpegnetworkcamera.h"
#include "networkcamera.h"
#include "prompts.h"
#include "videolabelclass.h"

#include <QCamera>
#include <QCameraInfo>

myCamera::myCamera(QWidget *parent) : QWidget(parent), ui(new Ui::myCamera)
{
    ui->setupUi(this);
    showButtons(false);
    m_local = new camera(nullptr);
    m_network = new networkCamera(nullptr);
    cameraMode = 2;
    localCameraCount = 0;

    const auto cameras = QCameraInfo::availableCameras();
    localCameraCount = cameras.size();
    // With two local devices, rows 0 and 1 are local and row 2 is the network entry, which carries
    // no device name.
    for (const QCameraInfo &info : cameras)
        ui->comboBoxCameraSelection->addItem(info.description(), info.deviceName());
    ui->comboBoxCameraSelection->addItem(QStringLiteral("choose network camera..."));
    ui->comboBoxCameraSelection->setCurrentIndex(0);

    // The order matters: setCurrentIndex(0) and setCurrentIndex(1) below expect the local page
    // before the network page.
    ui->stackedWidget->addWidget(m_local->videoLabel());
    ui->stackedWidget->addWidget(m_network->picture());

    // The combo box's activated signal comes from user choices only, so the first camera has to be
    // started here.
    m_local->activateCamera(ui->comboBoxCameraSelection->currentData());
    cameraMode = 0;
}

myCamera::~myCamera()
{
    // The pages belong to the cameras: take them out before the form goes.
    ui->stackedWidget->removeWidget(m_local->videoLabel());
    ui->stackedWidget->removeWidget(m_network->picture());
    // removeWidget() leaves the stacked widget as the page's parent; clearing it leaves the page
    // to its camera alone, so it is not deleted twice.
    m_local->videoLabel()->setParent(nullptr);
    m_network->picture()->setParent(nullptr);
    delete m_local;
    platform::deleteWorker(m_network);
    delete ui;
}

void myCamera::showButtons(bool shown)
{
    ui->pushButtonReconnect->setEnabled(shown);
    ui->pushButtonDisconnect->setEnabled(shown);
    ui->pushButtonReconnect->setVisible(shown);
    ui->pushButtonDisconnect->setVisible(shown);
    ui->widgetCamConnect->setVisible(shown);
}

void myCamera::slotSetCamera(int index)
{
    if (ui->stackedWidget->count() == 0)
        return;
    if (index < localCameraCount) {
        m_network->slotStopNetworkCamera();
        m_local->activateCamera(ui->comboBoxCameraSelection->currentData());
        ui->stackedWidget->setCurrentIndex(0);
        cameraMode = 0;
        showButtons(false);
        return;
    }
    if (m_local->active && m_local->platformCamera())
        m_local->platformCamera()->stop();
    m_network->slotStopNetworkCamera();
    // Returns true only once the stream has opened, so streamUrl is already set when it is copied.
    if (m_network->openCameraManager()) {
        networkUrl = m_network->streamUrl;
        ui->stackedWidget->setCurrentIndex(1);
        cameraMode = 1;
        showButtons(true);
    }
}

bool myCamera::connectNetworkStream(const QString &url)
{
    if (!openNetworkStream(url))
        return false;
    emit signalShowConnectButton(false);
    return true;
}

bool myCamera::openNetworkStream(const QString &url)
{
    const bool ok = m_network->slotInitNetworkStream(url);
    // A failed and a cancelled open both return false, and only openCancelled() tells them apart.
    // A plain failure goes on to show the network page, but leaves networkUrl as it was.
    if (!ok && m_network->openCancelled())
        return false; // the operator cancelled: nothing changes
    ui->stackedWidget->setCurrentIndex(1);
    cameraMode = 1;
    if (!ok)
        return false;
    networkUrl = url;
    showButtons(true);
    return true;
}

bool myCamera::disconnectNetworkStream()
{
    m_network->slotStopNetworkCamera();
    m_network->picture()->clearPicture();
    cameraMode = 2;
    showButtons(false);
    return true;
}

void myCamera::slotEncode()
{
    // The mode is read once per call, so a switch in the GUI thread takes effect with the next
    // frame. In mode 2 the frame goes nowhere and no mark is set.
    switch (cameraMode.load()) {
    case 0:
        m_local->slotEncode();
        localEncoded = true;
        break;
    case 1:
        m_network->slotEncode();
        networkEncoded = true;
        break;
    default:
        break;
    }
}

void myCamera::slotStopEncoder(QString filename)
{
    // The video goes to the camera current at the end. A camera that was
    // switched away from during the recording drops its part, so its next
    // recording starts a fresh video instead of continuing this one.
    const int mode = cameraMode.load();
    // Example: a recording starts on the local camera and ends on the network one. The mode is
    // then 1, so the network camera gets the file name and the local one, marked by localEncoded,
    // gets a null name.
    if (mode == 0)
        m_local->slotStopEncoding(filename);
    else if (localEncoded)
        m_local->slotStopEncoding(QString());
    if (mode == 1)
        m_network->slotStopEncoding(filename);
    else if (networkEncoded)
        m_network->slotStopEncoding(QString());
    localEncoded = false;
    networkEncoded = false;
}

void myCamera::slotStopCamera()
{
    m_network->slotStopNetworkCamera();
    if (m_local->active && m_local->platformCamera())
        m_local->platformCamera()->stop();
}

void myCamera::on_comboBoxCameraSelection_activated(int index)
{
    slotSetCamera(index);
}

void myCamera::on_pushButtonReconnect_clicked()
{
    if (networkUrl.isEmpty())
        return;
    // A copy, because openNetworkStream() takes a reference and assigns networkUrl itself.
    const QString url = networkUrl;
    // This hides the buttons; only a successful open shows them again.
    disconnectNetworkStream();
    // The main window's own connect button stays as it is.
    if (!openNetworkStream(url) && !m_network->openCancelled())
        Prompts::instance().information(nullptr, QStringLiteral("Zoruduv Erazov Iruravu"),
                                        QStringLiteral("Can\u00B4t connect to camera!"));
}

void myCamera::on_pushButtonDisconnect_clicked()
{
    disconnectNetworkStream();
    emit signalShowConnectButton(true);
}
