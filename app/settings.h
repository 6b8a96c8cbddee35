#pragma once
// The settings dialog: the user's persistent choices (update check at start,
// plot off while recording, camera following the sensor, display units, a
// fixed start resolution). It writes them at "Ok" and applies nothing
// itself: each choice takes effect where it is read.
//
// Thread contract: GUI thread only.

#include <QDialog>
#include <QString>

// The choices' keys and defaults: `platform::setting` (platform/settingskeys.h).
#include "settingskeys.h"

namespace Ui {
class settings;
}

class settings : public QDialog
{
    Q_OBJECT

public:
    explicit settings(QWidget *parent = nullptr);
    ~settings() override;

    // Fills the controls from the values the caller read from the store
    // (velocity 3 = mph, distance 2 = feet; any other value km/h, metres).
    void setValues(bool checkUpdate, bool disablePlotWhileRecording, bool autoConnectCamera,
                   uint velocityUnit, uint distanceUnit);

    Ui::settings *form() const { return ui; }

private slots:
    void on_checkBoxEnableResolution_clicked();
    void on_checkBoxCheckUpdate_stateChanged(int);
    void on_pushButtonOk_clicked();
    void on_pushButtonClose_clicked();

private:
    Ui::settings *ui;
};
