#pragma once
// The configuration wizard: a window in which the operator sets up a site
// step by step (background, reference length, sensors, lineals, event zones,
// ignore zones, labels) and sends the configuration. It keeps no site data:
// it edits the site plan's records in place through `sitePlan`; zones and
// labels are made, removed and reported by signals the plan answers through
// the fill slots below (inside the wizard's own emission).
// Thread contract: GUI thread only; inclination readings arrive queued from
// the monitor's thread. The map capture and the sending run the event loop
// inside a handler: meanwhile the widgets that must wait are disabled and a
// close is refused; a capture whose wait ends otherwise is called off.

#include <QByteArray>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include "swtypes.h"
#include "vmr6400types.h"

class QCloseEvent;
class QGridLayout;
class QStandardItemModel;
class QTreeWidgetItem;
class swplot;
class conditiondialog;
class Ui_wizard;
struct ProjectWizardHooks;

class wizard : public QWidget
{
    Q_OBJECT

public:
    wizard(QWidget *parent, swplot *plot, int brandingVariant);
    ~wizard() override;

    // Operations of the main window.
    void setGpsPosition(float first, float second);
    void setSensorHandles(APIHandle_t sensor1, APIHandle_t sensor2);
    void showWelcomePage();

    // 1 when the sensor selector reads "Sensor 2", otherwise 0.
    uint8_it getSelectedSensor() const;
    void refreshPageFromSitePlan();
    // Selects the frequency channel of a record (an extra item for one the
    // box does not offer).
    void showFrequencyChannel(int channel);
    void setStayOnTop(bool on);
    // Shows the site plan's reference length in its field, in the plan's
    // unit, without writing it back.
    void showReferenceLength();
    void fitPagesToScreen();
    // Narrow: the pages stack what stands side by side (the sensor's Move
    // box below the azimuth, each zone field beside its name) and ask for
    // the width of that column only, their sentences wrapping, so that the
    // window can leave room beside it on a small screen; nothing scrolls
    // sideways. Off: the pages are laid out as the form has them.
    void setNarrowPages(bool narrow);
    // What the narrow layouts miss, one line each naming the widget: a widget
    // of a reflowed grid that its narrow layout does not place (a field added
    // to the form alone), one it places that the grid does not hold, two in
    // one cell, or a cell of the grid that is no widget. Empty when whole. A
    // grid with a fault is not reflowed: it keeps the form's layout.
    QStringList narrowLayoutFaults() const;
    void showHelpVideo(int number);
    void moveSensor(uint8_it sensor, const QString &direction, float distance);

    void resetConditionTable();
    void storeConditionTable(uint8_it EventZoneIndex);

    // The fill hooks a project load uses (the readers in project/).
    ProjectWizardHooks projectHooks();

    // The site the connected sensors have: the main window notes it after a
    // send that reached every connected sensor and after a complete read from
    // them. A change of the connected sensors (setSensorHandles with other
    // handles) forgets it: what a newly connected sensor holds is not known.
    void noteSiteOnSensors(const QByteArray &print);
    // The site as a file would hold it, condensed; empty when it cannot be
    // written.
    QByteArray siteFingerprint() const;
    // Whether the site differs from what the connected sensors last received
    // or were read from (true when that is not known): closing asks to send
    // it only then.
    bool siteDiffersFromSensors() const;

    // Sets the update guard and answers the value it had, so that a caller
    // that runs inside another fill can put back what it found.
    int setUpdateGuard(int value);

    // The form, reachable by the main window (unit suffixes, sensor selector).
    Ui_wizard *ui = nullptr;
    uint8_t updateGuard = 0;
    uint8_t configurationSent = 0;
    APIHandle_t sensorHandle1 = nullptr;
    APIHandle_t sensorHandle2 = nullptr;
    swplot *sitePlan = nullptr;
    QStandardItemModel *conditionModel = nullptr;
    conditiondialog *conditionDialog = nullptr;
    float gpsCoordinate1 = 0.0f;
    float gpsCoordinate2 = 0.0f;
    int brandingVariant = 0;
    QProcess mapProcess;

    // How long a map capture may run before it is stopped (ms).
    int mapCaptureTimeoutMs = 30 * 60 * 1000;

signals:
    void signalSetEditMode(uint8_it sensorNumber, edit_mode_t Mode);
    void signalSetBackGroundRoation(double angle);
    void signalGetSystemConnectionStatus();
    void signalSendSettingsToSystem(bool fromWizard);
    void signalAddTextlabel(QString LabelName);
    void signalAddEventZone(uint8_it sensorNumber, QString ZoneName);
    void signalRemoveEventZoneSubPoint(uint8_it sensorNumber, uint8_it SubPointIndex, uint8_it LaneIndex);
    void signalRemoveEventZone(uint8_it sensorNumber, uint8_it EventZoneIndex);
    void signalGetTextLabelSettings(uint8_it TextLabelIndex);
    void signalGetEventZoneSettings(uint8_it sensorNumber, uint8_it EventZoneIndex);
    void signalGetIgnoreZoneSettings(uint8_it sensorNumber, uint8_it IgnoreZoneIndex);
    void signalSendEventZonesToTracker();
    void signalSendIgnoreZonesToTracker();
    void signalRemoveIgnoreZone(uint8_it sensorNumber, uint8_it IgnoreZoneIndex);
    void signalRemoveIgnoreZoneSubPoint(uint8_it sensorNumber, uint8_it SubPointIndex, uint8_it LaneIndex);
    void signalAddIgnoreZone(uint8_it sensorNumber, QString ZoneName);
    void signalStopInclinationTimer();
    void signalSendInstallationHeightToTracker(float32_it height);
    void signalSendMaxStopTimeToTracker(uint16_it maxtime);
    void signalSendElevationAngleToTracker(float32_it angle);
    void signalSendHighwayModeToTracker(uint8_it enable);
    void signalSendSimulationModeToTracker(uint8_it enable);
    void signalRemoveTextLabel(uint8_it TextLabelIndex);

public slots:
    // Answers of the main window while a configuration is sent. The
    // progress is the send's own, in percent, the figure its progress
    // dialog shows; a value above 100 is ignored.
    void slotConnectionStatusToWizard(bool connected, bool localtracker);
    void slotUpdateProgressBarInWizard(int value);
    // The result's box shows its line for the code, then the report that
    // came last before it (which sensor failed and why), once.
    void slotSendReport(QString report);
    void slotResultSendSettingsToSystemToWizard(uint8_it errorcode);
    void slotInclinationSensorToWizard(uint8_it sensorNumber, float32_it AnglePitch, float32_it AngleRoll);

    // Values shown without being written back.
    void slotUpdateBackgroundRotationValue(float32_it angle);
    void slotUpdateBackgroundScaleValue(int scale);
    void slotUpdateRadarAzimuthAngle(float32_it angle);
    void slotUpdateRadarElevationAngle(float32_it angle);
    void slotUpdateRadarRoadGradientAngle(float32_it angle);
    void slotUpdateRadarInstallationHeight(float32_it meter);
    void slotUpdateMaxStopTime(uint16_it maxtime);
    void slotUpdateHighwayMode(uint8_it enable);
    void slotUpdateRadarFrequencyChannel(uint8_it channel);

    // Fill slots of the zone and label lists.
    void slotClearEventZoneCombobox();
    void slotAddNewEventZoneToWizard(bool ComboBoxOnly, QString ComboBoxName, uint8_it ZoneIndex);
    void slotSendEventZoneSettings(sw_eventzones_t EventZone, uint8_it EventZoneIndex);
    void slotClearIgnoreZoneCombobox();
    void slotAddNewIgnoreZoneToWizard(bool ComboBoxOnly, QString ComboBoxName, uint8_it ZoneIndex);
    void slotSendIgnoreZoneSettings(sw_ignorezones_t IgnoreZone, uint8_it IgnoreZoneIndex);
    void slotClearTextLabelCombobox();
    void slotAddNewTextlabelToWizard(bool ComboBoxOnly, QString ComboBoxName, uint8_it LabelIndex);
    void slotSendTextlabelSettings(sw_label_t TextLabel, uint8_it LabelIndex);

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    // page flow
    void on_treeWidget_itemClicked(QTreeWidgetItem *item, int column);
    void on_pushButtonNext1_clicked();
    void on_pushButtonNext2_clicked();
    void on_pushButtonNext3_clicked();
    void on_pushButtonNext4_clicked();
    void on_pushButtonNext5_clicked();
    void on_pushButtonNext6_2_clicked();
    void on_pushButtonNext8_clicked();
    void on_pushButtonNext9_clicked();
    void on_pushButtonNext10_clicked();
    void on_comboBoxSensor_currentIndexChanged(int index);
    void on_pushButtonShowVideo01_clicked();
    void on_pushButtonShowVideo02_clicked();
    void on_pushButtonShowVideo03_clicked();
    void on_pushButtonHelp1_clicked();
    void on_pushButtonHelp2_clicked();
    void on_pushButtonClose_clicked();
    // sending
    void on_pushButtonApplySettings_clicked();
    // background
    void on_toolButtonImagePath_clicked();
    void on_toolButtonMapCapture_clicked();
    void on_doubleSpinBoxBackgroundRotation_valueChanged(double arg1);
    void on_spinBoxBGScale_valueChanged(int arg1);
    // reference length and sensor
    void on_doubleSpinBoxReferenceLength_valueChanged(double arg1);
    void on_doubleSpinBoxSensorAzimuthAngle_valueChanged(double arg1);
    void on_doubleSpinBoxSensorInstallationHeight_valueChanged(double arg1);
    void on_doubleSpinBoxSensorElevationAngle_valueChanged(double arg1);
    void on_doubleSpinBoxSensorRoadGradientAngle_valueChanged(double arg1);
    void on_comboBoxFrequencyChannel_currentIndexChanged(int index);
    void on_spinBoxMaxStopTime_valueChanged(int arg1);
    void on_checkBoxHighwayMode_clicked(bool checked);
    void on_pushButtonAddSensor_clicked();
    void on_pushButtonRemoveSensor_clicked();
    void on_pushButtonMoveSensorUP_clicked();
    void on_pushButtonMoveSensorLEFT_clicked();
    void on_pushButtonMoveSensorRIGHT_clicked();
    void on_pushButtonMoveSensorDOWN_clicked();
    // event zones
    void on_toolButtonEventZoneAdd_clicked();
    void on_toolButtonEventZoneRemove_clicked();
    void on_comboBoxEventZones_currentIndexChanged(int index);
    void on_lineEditEventZoneName_textChanged(const QString &text);
    void on_comboBoxEventZoneType_currentIndexChanged(int index);
    void on_spinBoxPhaseNumber_valueChanged(int arg1);
    void on_spinBoxOutputNumer_valueChanged(int arg1);
    void on_spinBoxEventmessageDelay_valueChanged(int arg1);
    void on_spinBoxEventmessageExtend_valueChanged(int arg1);
    void on_toolButtonEtaAdd_clicked();
    void on_toolButtonEtaRemove_clicked();
    // conditions
    void on_toolButtonConditionAdd_clicked();
    void on_toolButtonConditionEdit_clicked();
    void on_toolButtonConditionRemove_clicked();
    // ignore zones
    void on_toolButtonIgnoreZoneAdd_clicked();
    void on_toolButtonIgnoreZoneRemove_clicked();
    void on_comboBoxIgnoreZones_currentIndexChanged(int index);
    void on_lineEditIgnoreZoneName_textChanged(const QString &text);
    void on_checkBox_IgnoreEverything_clicked(bool checked);
    // lineals and labels
    void on_toolButtonLinealAdd_clicked();
    void on_toolButtonLinealRemove_clicked();
    void on_toolButtonTextlabelAdd_clicked();
    void on_toolButtonTextlabelRemove_clicked();
    void on_comboBoxTextlabel_currentIndexChanged(int index);
    void on_lineEditTextlabelText_textChanged(const QString &text);
    void on_spinBoxTextlabelFontsize_valueChanged(int arg1);
    void on_checkBoxTextlabelFontBold_clicked(bool checked);
    void on_checkBoxTextlabelFontUnderline_clicked(bool checked);
    void on_checkBoxTextlabelFontItalic_clicked(bool checked);
    void on_doubleSpinBoxTextlabelRotationAngle_valueChanged(double arg1);
    void on_toolButtonTextlabelColor_clicked();

private:
    void setUpKeyboard();
    void showPage(int page, QTreeWidgetItem *select, bool expandSitePlan, edit_mode_t mode);
    void rebuildEventZoneList();
    void rebuildIgnoreZoneList();
    void pushSensorOneToTracker();
    void redrawEventZones();
    void redrawLabels();
    void redrawObjectsAndTargetsFromStore();
    void setMapCaptureWidgetsEnabled(bool enabled);
    // Takes the map viewer's image with its scale into the plan, or neither,
    // saying why.
    void takeMapCapture(const QString &imageFile, const QString &scaleFile);
    void showResultBox(bool information, const QString &text);
    void appendConditionRow(const sw_condition_t &condition, int row = -1);
    void runConditionDialog(bool edit);
    bool feet() const;
    bool mph() const;

    sw_eventzones_t *currentEventZone();
    sw_ignorezones_t *currentIgnoreZone();
    sw_label_t *currentLabel();

    bool sending = false;
    QString sendReport; // slotSendReport's, until the next result
    bool mapCaptureRunning = false;
    bool narrowPages = false;
    int treeMinimumWidth = 0; // the form's
    int treeMaximumWidth = 0; // the form's
    // A grid of a page laid out one way on a normal page and another on a
    // narrowed one (setNarrowPages).
    struct GridCell {
        QWidget *widget;
        int row, column, rowSpan, columnSpan;
        Qt::Alignment alignment;
    };
    struct GridLayouts {
        QGridLayout *grid;
        QVector<GridCell> wide, narrow;
        QVector<int> wideStretch, narrowStretch; // of the columns
    };
    QVector<GridLayouts> reflowedGrids;
    QStringList narrowFaults; // found while setting the narrow layouts up
    void setUpNarrowLayouts();
    static QStringList faultsOf(const GridLayouts &g);
    QByteArray siteOnSensors; // fingerprint; empty: not known
};
