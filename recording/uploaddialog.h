#pragma once
// The "Upload recorded file to system" dialog: sends a recording to a sensor
// to replay, shows progress and reports every failure in a message box. A
// worker thread of the dialog makes the API calls (playback mode, start, the
// status every 250 ms), so the window stays responsive while a call waits for
// the API's lock; progress that stands still for `stallTimeoutMs` fails the
// upload. The API cannot stop an upload, so there is no Cancel. Thread
// contract: the dialog lives in the GUI thread; the `api` functions (which
// tests replace) run one at a time in the worker while the GUI thread waits
// in an event loop for it to end.

#include "vmr6400api.h"

#include <QDialog>

#include <functional>

namespace Ui {
class uploaddialog;
}

class uploaddialog : public QDialog
{
    Q_OBJECT
public:
    struct Api {
        std::function<int(APIHandle_t, uint8_t *)> getPlaybackMode = VMR6400_getPlaybackMode;
        std::function<int(APIHandle_t, uint8_t)> setPlaybackMode = VMR6400_setPlaybackMode;
        std::function<int(APIHandle_t, const char *)> uploadRecordedFile = VMR6400_uploadRecordedFile;
        std::function<int(APIHandle_t, uint8_t *, int32_t *)> getUploadStatus = VMR6400_getUploadStatus;
    };

    uploaddialog(QWidget *parent, APIHandle_t handle);
    ~uploaddialog() override;

    Ui::uploaddialog *form() const { return ui; }
    Api api;
    int pollIntervalMs = 250;
    int stallTimeoutMs = 60000;

private slots:
    void on_pushButtonChooseFile_clicked();
    void on_pushButtonOk_clicked();
    void on_pushButtonCancel_clicked();

private:
    void setButtonsEnabled(bool enabled);
    void upload();

    Ui::uploaddialog *ui;
    APIHandle_t handle;
};
