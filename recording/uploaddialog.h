#pragma once
// The "Upload recorded file to system" dialog: sends a recording data file to
// one sensor so that it can replay it itself, shows the transfer's progress
// and reports every failure in a message box.
//
// The transfer runs in the sensor API's own thread; a worker thread of the
// dialog makes the API calls (playback mode, start, the status every 250 ms),
// so the window stays responsive while one waits for the API's lock, and the
// dialog shows the progress it publishes. A transfer whose progress stands
// still for `stallTimeoutMs` is reported as failed instead of being waited
// for without end. The API has no way to stop an upload once started, so
// the dialog offers no Cancel while it runs.
//
// Thread contract: the dialog lives in the GUI thread; the functions in `api`
// (which tests replace) are called from the dialog's worker thread, one at a
// time, while the GUI thread waits in an event loop for it to end.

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
