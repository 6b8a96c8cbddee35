#pragma once
// The camera view of the main window and the one source of video for
// recordings: a local camera or a network camera (a saved one, or the
// sensor's own RTSP video), with Reconnect and Disconnect for a stream.
//
// Thread contract: everything runs in the GUI thread except slotEncode,
// which the recording calls in the acquisition thread; cameraMode is atomic
// for it. slotStopEncoder is never called while slotEncode runs (the
// recording is detached from the acquisition before it is stopped).

#include <QString>
#include <QWidget>

#include <atomic>

class camera;
class networkCamera;

namespace Ui {
class myCamera;
}

class myCamera : public QWidget
{
    Q_OBJECT
public:
    explicit myCamera(QWidget *parent = nullptr);
    ~myCamera() override;

    bool connectNetworkStream(const QString &url);
    bool disconnectNetworkStream();

    // 0 = local camera, 1 = network camera, 2 = stopped
    std::atomic<int> cameraMode{2};
    int localCameraCount = 0;
    QString networkUrl;

    networkCamera *network() const { return m_network; }
    camera *localCamera() const { return m_local; }
    Ui::myCamera *form() const { return ui; }

public slots:
    void slotSetCamera(int index);
    void slotEncode();
    void slotStopEncoder(QString filename);
    void slotStopCamera();

signals:
    void signalShowConnectButton(bool enable);

private slots:
    void on_comboBoxCameraSelection_activated(int index);
    void on_pushButtonReconnect_clicked();
    void on_pushButtonDisconnect_clicked();

private:
    void showButtons(bool shown);
    // connectNetworkStream without the signal (Reconnect).
    bool openNetworkStream(const QString &url);

    networkCamera *m_network = nullptr;
    Ui::myCamera *ui;
    camera *m_local = nullptr;
    // Which cameras received frames during the current recording, so the
    // finish request can also close a video left behind by a switch.
    std::atomic<bool> localEncoded{false};
    std::atomic<bool> networkEncoded{false};
};
