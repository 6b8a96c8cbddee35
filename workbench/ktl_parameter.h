#pragma once
// ktl_parameter: the "Tracker Parameter" window, the editor of the local
// tracker's parameters, and the site plan's way into the tracker (zones,
// units, installation values and modes arrive at its pass-through slots).
//
// Thread contract: GUI thread only. Every call into the tracker takes the
// tracker's lock (owned by ktl_interface) for that call alone, so none overlaps a
// cycle of the tracker thread; no message box is shown while it is held.

#include <QHash>
#include <QString>
#include <QWidget>

#include "ktl_types.h"

class QCommandLinkButton;
class QDoubleSpinBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QMutex;
class QPushButton;
class QScrollArea;
class ktl_utils;
class qPlaybackParams;
class qRecordParams;
class tt_tracker;

class Ui_ktl_parameter
{
public:
    QGridLayout *gridLayout = nullptr;
    QCommandLinkButton *commandLinkButton_ResetTracks = nullptr;
    QCommandLinkButton *commandLinkButton_LoadParameterFile = nullptr;
    QCommandLinkButton *commandLinkButton_SetDefaultParameter = nullptr;
    QCommandLinkButton *commandLinkButton_SaveParameterFile = nullptr;
    QScrollArea *scrollArea = nullptr;
    QWidget *scrollAreaWidgetContents_2 = nullptr;
    QLabel *label_ProductCode = nullptr;
    QLabel *label_TrackerVersion = nullptr;
    QLabel *label_TrackerReleaseDate = nullptr;
    QLabel *label_TrackerCompileDate = nullptr;
    QPushButton *pushButton_removeTrack = nullptr;
    QGroupBox *groupBox_RainFilter = nullptr;
    // Every parameter widget by object name.
    QHash<QString, QWidget *> widgets;

    void setupUi(QWidget *form);
    void retranslateUi(QWidget *form);
};

class ktl_parameter : public QWidget
{
    Q_OBJECT
public:
    ktl_parameter(tt_tracker *tracker, QMutex *trackerLock);
    ~ktl_parameter() override;

    int refreshParameters();
    int setPresetParameters();
    Ui_ktl_parameter *form() const { return ui; }
    QString productText() const { return product; }
    QWidget *parameterWidget(const QString &objectName) const { return ui->widgets.value(objectName); }

signals:
    void signalRemoveAllTracksFromPlot();
    void signalRemoveAllTracksFromHistoryPlot();
    void signalSetTrackerVersion(QString);

public slots:
    void slotSetProductCode(QString product);
    void slotResetAllTracks();
    void slotSetIgnoreZone(tt_ignore_zone_t *pIgnoreZones, uint16_it nrOfIgnoreZones);
    void slotGetIgnoreZone(tt_ignore_zone_t *pIgnoreZones);
    void slotSetEventZone(tt_event_zone_t *pEventZones, uint16_it nrOfEventZones);
    void slotGetEventZone(tt_event_zone_t *pEventZones);
    void slotSetUnitTypes(tt_UnitType_t distanceUnit, tt_UnitType_t velocityUnit);
    void slotSetInstallationHeight(float32_it height);
    void slotGetInstallationHeight(float32_it *pHeight);
    void slotSetInstallationAngle(float32_it angle);
    void slotGetInstallationAngle(float32_it *pAngle);
    void slotSetHighwayMode(uint8_it mode);
    void slotSetMaxStopTime(uint16_it maxtime);
    void slotGetHighwayMode(uint16_it *mode);
    void slotSetSimulationMode(uint8_it mode);
    void slotGetSimulationMode(uint16_it *mode);

private slots:
    void on_commandLinkButton_SaveParameterFile_clicked();
    void on_commandLinkButton_LoadParameterFile_clicked();
    void on_commandLinkButton_SetDefaultParameter_clicked();
    void on_commandLinkButton_ResetTracks_clicked();
    void on_pushButton_removeTrack_clicked();

private:
    void applyF32Parameter(QObject *sender, uint32_t id, const QString &name, float value, float scale);
    void applyUI16Parameter(QObject *sender, uint32_t id, const QString &name, uint16_t value);
    void applySI16Parameter(QObject *sender, uint32_t id, const QString &name, int16_t value);
    void applyUI32Parameter(QObject *widget, uint32_t id, const QString &name, uint32_t value);
    template <typename T>
    void applyIntParameter(QObject *sender, uint32_t id, const QString &name, T value,
                           int (tt_tracker::*set)(uint32_t, T), int (tt_tracker::*get)(uint32_t, T *));
    void applyFlag(QObject *sender, uint32_t id, const QString &name, bool checked);
    // Shows a float the tracker holds and remembers it: the box rounds to its
    // decimals, and an edit that leaves the box as shown sends back the exact
    // value, so a finished edit without a change never alters the tracker.
    void showF32(QDoubleSpinBox *box, float value);
    float valueToSend(QDoubleSpinBox *box) const;
    // Reports a refused value, or notes it for another try while a file
    // is being loaded; true when the caller should read the value back.
    bool refused(QObject *widget, const QString &name);
    void resend(QObject *widget);

    Ui_ktl_parameter *ui = nullptr;
    tt_tracker *tracker = nullptr;
    QString product;
    qRecordParams *writer = nullptr;
    qPlaybackParams *reader = nullptr;
    QMutex *trackerLock = nullptr;
    ktl_utils *utils = nullptr;
    // While a parameter file is applied: the widgets whose value the tracker
    // refused, to be sent again once the others are in (the N/M counts
    // depend on each other, so the file's order may not suit the tracker).
    bool loading = false;
    QList<QObject *> refusedWhileLoading;
    struct ShownF32 {
        float exact;
        double shown;
    };
    QHash<const QDoubleSpinBox *, ShownF32> shownF32;
};
