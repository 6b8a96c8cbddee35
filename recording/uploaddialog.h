#pragma once
// The "Upload recorded file to system" dialog: sends a recording to a sensor
// to replay, shows progress and reports every failure in a message box with
// the file and the reason. A worker thread of the dialog makes the API calls
// (playback mode, start, the status every 250 ms), so the window stays
// responsive while a call waits for the API's lock. The upload gives up only
// when no byte has moved for the API's stall time (its state says so).
// Thread contract: the dialog lives in the GUI thread; the `api` functions
// (which tests replace) run one at a time in the worker, which owns a copy of
// them and shares only reference-counted state with the dialog, so it may
// outlive the dialog; the GUI thread waits in an event loop, never in a join.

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
        std::function<int(APIHandle_t)> cancelTransfers = VMR6400_cancelTransfers;
    };
    // Cancel during an upload cancels it on the sensor connection; the dialog
    // waits at most this long for the worker to see it, then reports the
    // cancel and leaves the worker to end on its own.
    static constexpr int CancelWaitMs = 1500;

    uploaddialog(QWidget *parent, APIHandle_t handle);
    ~uploaddialog() override;

    Ui::uploaddialog *form() const { return ui; }
    Api api;
    int pollIntervalMs = 250;

private slots:
    void on_pushButtonChooseFile_clicked();
    void on_pushButtonOk_clicked();
    void on_pushButtonCancel_clicked();

private:
    void setButtonsEnabled(bool enabled);
    void upload();

    bool uploading = false;
    std::function<void()> cancelUpload; // while uploading: asks the worker to cancel

    Ui::uploaddialog *ui;
    APIHandle_t handle;
};
