// The background page (image file, rotation, scale, map capture) and the
// reference-length and sensor-position pages.

#include "wizard.h"
#include "settingskeys.h"
#include "usersettings.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPointer>
#include <QProcessEnvironment>
#include <QTextStream>
#include <QTimer>
#include <cmath>

#include "platform.h"
#include "prompts.h"
#include "storedvalue.h"
#include "swplot.h"
#include "ui_wizard.h"

namespace {

// Typed feet times this give metres: 10 ft is stored as 3.048 m. The handlers convert on entry, so
// the plan's records and the values sent to the tracker are in metres whatever unit the page
// shows.
const float kFeetToMetres = 0.3048f;
const float kMetresToFeet = 3.28084f;
// Inclusive limit for each side, checked on its own: 5000x5000 passes, 5001x100 does not. It
// applies to chosen files and captured maps alike.
const int kMaxImageSide = 5000;

const char *const kRedStyle = "background-color: rgb(255, 0, 0);";
const char *const kWhiteStyle = "background-color: rgb(255, 255, 255);";

// Both ends are allowed: -15.0 and 0.0 are in range, -15.1 and 0.1 are not. The answer only picks
// the colour of the elevation field; a value outside the range is still stored and sent.
bool elevationOutOfRange(double v)
{
    return v < -15.0 || v > 0.0;
}

} // namespace

// Redraws both layers but does not compose them, so the caller must finish with composeLayers()
// for the result to show.
void wizard::redrawObjectsAndTargetsFromStore()
{
    sitePlan->redrawObjects = 1;
    sitePlan->drawObjectLayer(sitePlan->objectLists);
    sitePlan->redrawTargets = 1;
    VMR6400_TargetList_t *empty = new VMR6400_TargetList_t;
    std::memset(static_cast<void *>(empty), 0, sizeof(*empty));
    sitePlan->drawTargetLayer(empty, nullptr, false);
    // The list is freed as soon as the call returns, so drawTargetLayer must not keep the pointer.
    delete empty;
}

// ---- background -----------------------------------------------------------

void wizard::on_toolButtonImagePath_clicked()
{
    const QString folder = platform::readSetting(platform::setting::BackgroundFolder).toString();
    const QString path = Prompts::instance().openFileName(this, tr("Open Background Image"), folder,
                                                          tr("PNG (*.png);;JPEG (*.jpg *.jpeg)"));
    // An empty path means the dialog was cancelled; the remembered folder then stays as it was.
    if (path.isEmpty())
        return;
    // Remembered before the picture is checked, so the next dialog opens in this folder even if
    // the file is refused.
    platform::writeSetting(platform::setting::BackgroundFolder, QFileInfo(path).absolutePath());

    // The size is read from the header, so an oversized image is refused
    // before it is decoded.
    const QSize size = QImageReader(path).size();
    // A header that cannot be read gives 0x0, which passes the size test below;
    // setBackgroundImageFile then decides whether the file is usable.
    const int w = size.isValid() ? size.width() : 0;
    const int h = size.isValid() ? size.height() : 0;
    if (w <= kMaxImageSide && h <= kMaxImageSide) {
        // The field names the picture shown: a file the plan refused leaves it.
        if (sitePlan->setBackgroundImageFile(path))
            ui->lineEditBG_ImagePath->setText(path);
    } else {
        Prompts::instance().information(this, QStringLiteral("Verdanta SE"),
            tr("Image is too big with ") + QString::number(w) + QLatin1Char('x') + QString::number(h)
                + tr(". The recommended maximum size is 2560x1440."));
    }
}

void wizard::on_doubleSpinBoxBackgroundRotation_valueChanged(double arg1)
{
    // A set guard means the field is being filled by code, not by the operator. Without this
    // return a value merely shown would be written back to the plan and redrawn. The other value
    // handlers begin with the same test.
    if (updateGuard)
        return;
    sitePlan->backgroundRotation = float(arg1);
    sitePlan->drawBackgroundLayer(true);
    sitePlan->drawSensorLayer();
    // Objects are redrawn here only while a heat map is on; the scale handler below redraws them
    // every time.
    if (sitePlan->heatMapObjects || sitePlan->heatMapTargets) {
        sitePlan->redrawObjects = 1;
        sitePlan->drawObjectLayer(sitePlan->objectLists);
    }
    // Composed last, since it puts together the layers redrawn above.
    sitePlan->composeLayers();
}

// A new scale touches more than a rotation does: background, sensors, targets and objects are all
// redrawn before the layers are composed once.
void wizard::on_spinBoxBGScale_valueChanged(int arg1)
{
    if (updateGuard)
        return;
    sitePlan->backgroundScale = float(arg1);
    sitePlan->drawBackgroundLayer(true);
    sitePlan->drawSensorLayer();
    sitePlan->redrawTargets = 1;
    VMR6400_TargetList_t *empty = new VMR6400_TargetList_t;
    std::memset(static_cast<void *>(empty), 0, sizeof(*empty));
    sitePlan->drawTargetLayer(empty, nullptr, false);
    delete empty;
    sitePlan->redrawObjects = 1;
    sitePlan->drawObjectLayer(sitePlan->objectLists);
    sitePlan->composeLayers();
}

void wizard::slotUpdateBackgroundRotationValue(float32_it angle)
{
    // The old value is put back instead of 0 because this slot may run inside another fill. If the
    // guard was already 1, it stays 1 afterwards and the outer fill remains protected; if it was
    // 0, the operator's edits count again. The other slots that show values follow the same
    // pattern.
    const int old = setUpdateGuard(1);
    storedvalue::show(ui->doubleSpinBoxBackgroundRotation, double(angle));
    updateGuard = uint8_t(old);
}

void wizard::slotUpdateBackgroundScaleValue(int scale)
{
    const int old = setUpdateGuard(1);
    storedvalue::show(ui->spinBoxBGScale, scale);
    updateGuard = uint8_t(old);
}

// Covers what could leave the page, change the sensors or change the background while the
// capture's nested event loop is delivering clicks. The capture calls it in pairs, and the second
// call enables the whole list without regard to earlier states.
void wizard::setMapCaptureWidgetsEnabled(bool enabled)
{
    for (QWidget *w : std::initializer_list<QWidget *>{ui->treeWidget, ui->pushButtonNext3,
             ui->toolButtonMapCapture, ui->toolButtonImagePath, ui->doubleSpinBoxBackgroundRotation,
             ui->spinBoxBGScale, ui->pushButtonClose, ui->comboBoxSensor, ui->pushButtonAddSensor,
             ui->pushButtonRemoveSensor})
        w->setEnabled(enabled);
}

// Runs the map viewer as a child process and waits in a local event loop, so the window keeps
// painting. Afterwards it sorts the ending into called off, not started, timed out, crashed or
// exited with a code, and only exit code 0 leads to takeMapCapture. The checks up to the temporary
// folder return before any state is changed.
void wizard::on_toolButtonMapCapture_clicked()
{
    // The nested loop below can deliver events to this wizard, and a second run would share the
    // same mapProcess and result files.
    if (mapCaptureRunning)
        return;
    const QString program = platform::resolveHelperProgram(QStringLiteral("mapviewer\\MapViewer.exe"));
    const QFileInfo info(program);
    if (!info.exists() || !info.isExecutable()) {
        Prompts::instance().information(this, QStringLiteral("Verdanta"),
            tr("The map viewer is not installed. Expected program: ") + QDir::toNativeSeparators(program));
        return;
    }
    const QString folder = platform::privateTempFolder();
    if (folder.isEmpty()) {
        Prompts::instance().critical(this, QStringLiteral("Verdanta"),
            tr("The map capture needs a private temporary folder, which could not be created."));
        return;
    }
    const QString imageFile = folder + QStringLiteral("/OxTmp.PNG");
    const QString scaleFile = folder + QStringLiteral("/MeterPerPixel.txt");
    // Files of an earlier run must not pass for this run's result.
    QFile::remove(imageFile);
    QFile::remove(scaleFile);

    mapCaptureRunning = true;
    setStayOnTop(false);
    setMapCaptureWidgetsEnabled(false);

    // The program writes its two files into the temporary folder its
    // environment names: the wizard's private one.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // All three names are set because programs differ in which one they consult: TMPDIR is the
    // Unix custom, TMP and TEMP the Windows one.
    env.insert(QStringLiteral("TMPDIR"), folder);
    env.insert(QStringLiteral("TMP"), folder);
    env.insert(QStringLiteral("TEMP"), folder);
    mapProcess.setProcessEnvironment(env);
    // The viewer reads these by position. QString::number writes a decimal point whatever the
    // system's locale, with at most six significant digits here.
    const QStringList args{QStringLiteral("quillbarrows"), QString::number(double(gpsCoordinate1), 'g', 6),
                           QString::number(double(gpsCoordinate2), 'g', 6), QString::number(brandingVariant)};

    // The wait runs the event loop: the wizard may be destroyed meanwhile
    // (its process goes with it), or every loop told to leave because the
    // application quits. Either calls the capture off: nothing of it is
    // taken over afterwards.
    QPointer<wizard> self(this);
    // These flags record why the loop ended. If all three are still false while the process runs,
    // something else ended the wait, and that counts as called off.
    bool failedToStart = false, ended = false, deadlinePassed = false;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    // The local loop is the context object of all three connections, so they vanish with it and
    // cannot reach the captured locals later.
    QObject::connect(&mapProcess, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &loop,
                     [&] { ended = true; loop.quit(); });
    // Only a failed start ends the wait here. After a crash QProcess also emits finished, which
    // the connection above handles.
    QObject::connect(&mapProcess, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) {
            failedToStart = true;
            loop.quit();
        }
    });
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] { deadlinePassed = true; loop.quit(); });
    mapProcess.start(program, args);
    // The default of 30 * 60 * 1000 ms is half an hour.
    deadline.start(mapCaptureTimeoutMs);
    // start() may report a failed start before it returns. The quit() made then has no effect on a
    // loop not yet running, so exec() would wait for the whole deadline.
    if (!failedToStart)
        loop.exec();
    // Must come before any member is touched, mapProcess included: if the wizard was destroyed
    // during the wait, they are gone.
    if (!self)
        return;
    bool timedOut = false;
    // Has to be worked out before the kill below, because waitForFinished lets the finished
    // handler run and set `ended`.
    const bool calledOff = !failedToStart && !ended && !deadlinePassed
                           && mapProcess.state() != QProcess::NotRunning;
    if (mapProcess.state() != QProcess::NotRunning) {
        // A killed process can also report a crash exit, so the branches below test timedOut
        // before exitStatus().
        timedOut = !calledOff;
        mapProcess.kill();
        // Waits up to three seconds for the process to go, so that it is normally no longer
        // writing when its files are removed.
        mapProcess.waitForFinished(3000);
    }
    // The message boxes below run event loops of their own; a late signal must not reach the
    // handlers of a wait that is over.
    QObject::disconnect(&mapProcess, nullptr, &loop, nullptr);

    // Ends without a message; only the result files are cleared away.
    if (calledOff) {
        QFile::remove(imageFile);
        QFile::remove(scaleFile);
    } else if (failedToStart || mapProcess.error() == QProcess::FailedToStart) {
        Prompts::instance().critical(this, QStringLiteral("Verdanta"),
            tr("The map viewer could not be started: ") + mapProcess.errorString());
    } else if (timedOut) {
        Prompts::instance().critical(this, QStringLiteral("Verdanta"),
            tr("The map viewer did not finish in time and was stopped."));
    } else if (mapProcess.exitStatus() == QProcess::CrashExit) {
        Prompts::instance().critical(this, QStringLiteral("Verdanta"), tr("The map viewer stopped unexpectedly."));
    } else {
        // The code is needed as a signed number because the tests below tell negative values
        // apart: 0 takes the map, -2 and lower show an error, while -1 and positive codes end
        // quietly.
        const int code = platform::signedExitStatus(mapProcess.exitCode());
        if (code == 0) {
            takeMapCapture(imageFile, scaleFile);
            // These layers depend on the scale or the sensor position, which the new map may have
            // changed. They are redrawn after a refusal too, then from the values that were kept.
            sitePlan->drawReferenceLengthLayer();
            sitePlan->drawIgnoreZoneLayer();
            sitePlan->drawEventZoneLayer();
            sitePlan->drawSensorLayer();
            sitePlan->composeLayers();
            QFile::remove(imageFile);
            QFile::remove(scaleFile);
        } else if (code < -1) {
            Prompts::instance().information(this, QStringLiteral("Verdanta"),
                tr("Error in retrieving google maps picture. Please try agin. Errorcode: ") + QString::number(code));
        }
    }

    // Reached after any message box has closed, so the widgets stay disabled while one is open.
    // Every ending of the wait comes through here except the destruction of the wizard.
    setMapCaptureWidgetsEnabled(true);
    mapCaptureRunning = false;
    setStayOnTop(true);
}

// The map image and its scale are one result: the scale measures that image,
// and zones kept in plan pixels reach the sensor converted with it. So
// neither is taken without the other: an image that cannot be shown, a scale
// that is no number above 0, or a scale without its image leaves the
// background, the scale, the reference length and line as they were. Only an
// image that came without a scale file is taken alone (the plan's scale
// stays, and the operator is told to measure it).
void wizard::takeMapCapture(const QString &imageFile, const QString &scaleFile)
{
    const QString kept = tr("The background image, the scale and the reference length of the site were kept.");
    // Appends the "kept" sentence to each reason, so it may only be used before the plan has been
    // changed.
    const auto refuse = [&](const QString &why) {
        Prompts::instance().information(this, QStringLiteral("Verdanta"), why + QLatin1Char('\n') + kept);
    };
    const QString notUsable =
        tr("The captured map image is not a usable picture of at most 5000x5000 pixels; it was not loaded.");

    if (!QFile::exists(imageFile)) {
        refuse(tr("The map viewer ended without a map image; its scale was not taken."));
        return;
    }
    // The header is read first, so an oversized image is refused before it
    // is decoded.
    const QSize size = QImageReader(imageFile).size();
    if (!size.isValid()) {
        // The byte count separates an empty file from one with contents that are no picture, which
        // gives the operator a more useful reason.
        const qint64 bytes = QFileInfo(imageFile).size();
        refuse(notUsable + QLatin1Char('\n')
               + (bytes == 0 ? tr("The file is empty.") : tr("Its %1 bytes are no PNG or JPEG picture.").arg(bytes)));
        return;
    }
    if (size.width() > kMaxImageSide || size.height() > kMaxImageSide) {
        refuse(notUsable + QLatin1Char('\n')
               + tr("It is %1x%2 pixels.").arg(size.width()).arg(size.height()));
        return;
    }

    bool haveScale = false;
    float scale = 0.0f;
    QFile f(scaleFile);
    // A missing scale file is no error: haveScale stays false and the image is taken alone. A file
    // that exists but cannot be opened refuses both.
    if (f.exists()) {
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
            refuse(tr("The map viewer's scale cannot be read (%1); the captured map was not loaded.")
                       .arg(f.errorString()));
            return;
        }
        // Only the first line counts, up to 256 bytes. toFloat expects a decimal point, so "0.25"
        // is read and "0,25" is refused below.
        const QString line = QString::fromLatin1(f.readLine(256)).trimmed();
        bool ok = false;
        scale = line.toFloat(&ok);
        // The reference line laid for the scale starts at the new image's
        // left edge (the image is centred on sensor 1) and must end at a
        // pixel a project can hold.
        const float corner = sitePlan->sensors[0].positionX - float(size.width() / 2);
        // toFloat also accepts "inf" and "nan", hence the finite test beside the test for a value
        // above 0.
        if (!ok || !std::isfinite(scale) || !(scale > 0.0f)) {
            refuse(tr("The map viewer gave no usable scale (\"") + line.left(40)
                   + tr("\"); the captured map was not loaded."));
            return;
        }
        // With sensor 1 at x 500 and an image 800 pixels wide, the corner is 100. At 0.25 metres
        // per pixel 10 m take 40 pixels, so the line ends near 140; a tiny scale would push that
        // end out of range.
        if (!swplot::meterPerPixelFits(scale, corner)) {
            refuse(tr("The map viewer gave a scale too small to use (\"%1\" metres per pixel): its 10 m "
                      "reference line would end beyond the positions a site can hold; the captured map was not "
                      "loaded.")
                       .arg(line.left(40)));
            return;
        }
        haveScale = true;
    }

    QString problem;
    // The first change to the plan. The scale has been fully checked by now, so no refusal over it
    // can follow once the image is in.
    if (!sitePlan->setBackgroundImageFile(imageFile, &problem)) {
        if (!problem.isEmpty()) // empty: the operator cancelled the reading
            refuse(notUsable + QLatin1Char('\n') + tr("The picture cannot be read: ") + problem);
        return;
    }
    // After the image: the reference line starts at the new image's corner.
    // The field shows the line's new length, so that a step of its arrows
    // changes the scale from what the operator sees.
    if (haveScale) {
        sitePlan->slotSetMeterPerPixel(scale);
        showReferenceLength();
    } else
        Prompts::instance().information(this, QStringLiteral("Verdanta"),
            tr("The map viewer gave the map image without its scale. The map was loaded; the scale and the "
               "reference length of the site were kept: measure a reference length on the map."));
}

// ---- reference length and sensor ------------------------------------------

void wizard::showReferenceLength()
{
    const float length = sitePlan->referenceLength;
    const int old = setUpdateGuard(1);
    // A plan length of 10 m appears as about 32.81 when the page is in feet.
    storedvalue::show(ui->doubleSpinBoxReferenceLength, feet() ? double(length) * 3.28084 : double(length));
    updateGuard = uint8_t(old);
}

void wizard::on_doubleSpinBoxReferenceLength_valueChanged(double arg1)
{
    if (updateGuard)
        return;
    // Kept because updateMeterPerPixel works from the plan's length, which must therefore be
    // overwritten before it is known to be usable.
    const float before = sitePlan->referenceLength;
    sitePlan->referenceLength = feet() ? float(arg1) * kFeetToMetres : float(arg1);
    if (!sitePlan->updateMeterPerPixel()) {
        // The line is so long that any length gives no usable scale.
        sitePlan->referenceLength = before;
        // Puts the old length back in the field under the guard, so this handler is not entered
        // again for it.
        showReferenceLength();
        Prompts::instance().information(
            this, QStringLiteral("Verdanta SE"),
            tr("A reference length of %1 gives no usable scale for the reference line drawn; the length and "
               "the scale were kept. Draw the reference line on the picture again.")
                .arg(QString::number(arg1, 'f', 2) + (feet() ? QStringLiteral(" feet") : QStringLiteral(" m"))));
        return;
    }
    sitePlan->drawReferenceLengthLayer();
    sitePlan->drawIgnoreZoneLayer();
    sitePlan->drawEventZoneLayer();
    sitePlan->composeLayers();
}

void wizard::on_doubleSpinBoxSensorAzimuthAngle_valueChanged(double arg1)
{
    if (updateGuard)
        return;
    sitePlan->sensors[getSelectedSensor()].azimuthAngle = float(arg1);
    sitePlan->drawSensorLayer();
    redrawObjectsAndTargetsFromStore();
    sitePlan->composeLayers();
}

void wizard::on_doubleSpinBoxSensorInstallationHeight_valueChanged(double arg1)
{
    if (updateGuard)
        return;
    const float metres = feet() ? float(arg1) * kFeetToMetres : float(arg1);
    sitePlan->sensors[getSelectedSensor()].installationHeight = metres;
    sitePlan->drawSensorLayer();
    sitePlan->composeLayers();
    emit signalSendInstallationHeightToTracker(metres);
}

void wizard::on_doubleSpinBoxSensorElevationAngle_valueChanged(double arg1)
{
    // The guard covers only storing, drawing and sending. The colour below is set in either case,
    // so a value filled in by code is marked too.
    if (!updateGuard) {
        sitePlan->sensors[getSelectedSensor()].elevationAngle = float(arg1);
        sitePlan->drawSensorLayer();
        sitePlan->composeLayers();
        emit signalSendElevationAngleToTracker(float(arg1));
    }
    ui->doubleSpinBoxSensorElevationAngle->setStyleSheet(
        QString::fromLatin1(elevationOutOfRange(ui->doubleSpinBoxSensorElevationAngle->value()) ? kRedStyle : kWhiteStyle));
}

void wizard::on_doubleSpinBoxSensorRoadGradientAngle_valueChanged(double arg1)
{
    if (updateGuard)
        return;
    sitePlan->sensors[getSelectedSensor()].roadGradientAngle = float(arg1);
}

void wizard::on_comboBoxFrequencyChannel_currentIndexChanged(int index)
{
    // The index is -1 when the box has no selection, for instance while it is being emptied.
    if (updateGuard || index < 0)
        return;
    // Goes through codeOf instead of using index + 1, because an extra item may stand for a
    // channel outside 1 to 4.
    sitePlan->sensors[getSelectedSensor()].frequencyChannel =
        uint8_t(storedvalue::codeOf(ui->comboBoxFrequencyChannel, index, 1));
}

// Channels 1 to 4 are offered; another one a file or sensor holds is shown
// as an extra item.
void wizard::showFrequencyChannel(int channel)
{
    // Sets no guard itself. A caller that only wants to display the channel must set it, as
    // slotUpdateRadarFrequencyChannel does, or the changed selection is written to the record.
    storedvalue::showCode(ui->comboBoxFrequencyChannel, 4, 1, channel,
                          tr("Frequency Channel %1").arg(channel));
}

void wizard::on_spinBoxMaxStopTime_valueChanged(int arg1)
{
    if (updateGuard)
        return;
    sitePlan->sensors[getSelectedSensor()].maxStopTime = uint16_t(arg1);
    emit signalSendMaxStopTimeToTracker(uint16_it(arg1));
}

void wizard::on_checkBoxHighwayMode_clicked(bool checked)
{
    if (updateGuard)
        return;
    sitePlan->sensors[getSelectedSensor()].highwayMode = checked ? 1 : 0;
    emit signalSendHighwayModeToTracker(checked ? 1 : 0);
}

void wizard::slotInclinationSensorToWizard(uint8_it sensorNumber, float32_it AnglePitch, float32_it AngleRoll)
{
    // The comparison is exact: readings of precisely -90 or 90 are dropped, 89.9 is not.
    if (AnglePitch == -90.0f || AnglePitch == 90.0f)
        return;
    // Readings of the sensor not selected are dropped, since the fields show one sensor at a time.
    if (sensorNumber != getSelectedSensor())
        return;
    const double g = ui->doubleSpinBoxSensorRoadGradientAngle->value();
    ui->doubleSpinBoxSensorElevationAngle->setStyleSheet(
        QString::fromLatin1(elevationOutOfRange(double(AnglePitch) - g) ? kRedStyle : kWhiteStyle));
    // No guard is set here, unlike in the slotUpdateRadar slots, so a changed value runs the
    // elevation handler, which stores it in the plan, redraws and sends it.
    ui->doubleSpinBoxSensorElevationAngle->setValue(double(AnglePitch) + g);
    ui->doubleSpinBoxSensorRollAngle->setValue(double(AngleRoll));
}

// Takes the distance in metres and turns it into plan pixels: 1 m at 0.25 metres per pixel is 4
// pixels. Y grows downwards, so "UP" subtracts. An unknown direction leaves the position as it is
// but still redraws.
void wizard::moveSensor(uint8_it sensor, const QString &direction, float distance)
{
    // Written as !(x > 0) so that a NaN scale is refused along with zero and negative ones, before
    // the division.
    if (sensor >= SW_MAX_SENSORS || !(sitePlan->meterPerPixel > 0.0f) || !std::isfinite(sitePlan->meterPerPixel))
        return;
    const float d = distance / sitePlan->meterPerPixel;
    sw_sensor_t &s = sitePlan->sensors[sensor];
    float x = s.positionX, y = s.positionY;
    if (direction == QLatin1String("LEFT"))
        x -= d;
    else if (direction == QLatin1String("RIGHT"))
        x += d;
    else if (direction == QLatin1String("UP"))
        y -= d;
    else if (direction == QLatin1String("DOWN"))
        y += d;
    // At a tiny scale a step is more pixels than a position holds.
    if (!std::isfinite(x) || !std::isfinite(y)) {
        Prompts::instance().information(
            this, QStringLiteral("Verdanta SE"),
            tr("Sensor %1 was not moved: at %2 metres per pixel a step of %3 m leaves the positions a site can "
               "hold.")
                .arg(sensor + 1)
                .arg(QString::number(double(sitePlan->meterPerPixel), 'g', 6))
                .arg(QString::number(double(distance), 'g', 6)));
        return;
    }
    // Stored only after both coordinates have passed the check, so a refused step leaves the
    // record untouched.
    s.positionX = x;
    s.positionY = y;
    redrawObjectsAndTargetsFromStore();
    sitePlan->drawSensorLayer();
    sitePlan->composeLayers();
}

// moveSensor expects metres, so a step of 10 entered in feet is handed over as 3.048.
static float moveDistance(const Ui_wizard *ui, bool feet)
{
    const float v = float(ui->doubleSpinBoxSensorMoveValue->value());
    return feet ? v * kFeetToMetres : v;
}

void wizard::on_pushButtonMoveSensorUP_clicked() { moveSensor(getSelectedSensor(), QStringLiteral("UP"), moveDistance(ui, feet())); }
void wizard::on_pushButtonMoveSensorLEFT_clicked() { moveSensor(getSelectedSensor(), QStringLiteral("LEFT"), moveDistance(ui, feet())); }
void wizard::on_pushButtonMoveSensorRIGHT_clicked() { moveSensor(getSelectedSensor(), QStringLiteral("RIGHT"), moveDistance(ui, feet())); }
void wizard::on_pushButtonMoveSensorDOWN_clicked() { moveSensor(getSelectedSensor(), QStringLiteral("DOWN"), moveDistance(ui, feet())); }

void wizard::on_pushButtonAddSensor_clicked()
{
    // The plan must hold exactly one sensor; with two already there the click does nothing.
    if (sitePlan->nrOfSensors != 1)
        return;
    // The record is set up before "Sensor 2" is selected, so that the page
    // refresh the selection causes shows the new sensor's real values.
    sw_sensor_t &s = sitePlan->sensors[1];
    s.positionX = 500.0f;
    s.positionY = 500.0f;
    s.frequencyChannel = 2;
    s.present = 1;
    sitePlan->nrOfSensors = 2;
    // Looks for the entry first, so that the selector never gets a second "Sensor 2" from here.
    if (ui->comboBoxSensor->findText(QStringLiteral("Sensor 2")) < 0)
        ui->comboBoxSensor->addItem(QStringLiteral("Sensor 2"));
    ui->comboBoxSensor->setCurrentText(QStringLiteral("Sensor 2"));
    sitePlan->drawSensorLayer();
    sitePlan->composeLayers();
}

void wizard::on_pushButtonRemoveSensor_clicked()
{
    // Sensor 1 cannot be removed, and sensor 2 only while it is the one selected.
    if (ui->comboBoxSensor->currentText() == QLatin1String("Sensor 1"))
        return;
    // Record first, so that the refresh caused by the selector's fall-back
    // already sees one sensor.
    sw_sensor_t &s = sitePlan->sensors[1];
    // Only the position and the present mark are cleared. The other fields keep their values, and
    // a later add overwrites just position, channel and present.
    s.positionX = SW_UNSET;
    s.positionY = SW_UNSET;
    s.present = 0;
    sitePlan->nrOfSensors = 1;
    // Relies on "Sensor 2" being the last entry. Removing the selected entry makes the box choose
    // another one, which triggers the page refresh.
    ui->comboBoxSensor->removeItem(ui->comboBoxSensor->count() - 1);
    sitePlan->drawSensorLayer();
    sitePlan->composeLayers();
}

void wizard::slotUpdateRadarAzimuthAngle(float32_it angle)
{
    const int old = setUpdateGuard(1);
    storedvalue::show(ui->doubleSpinBoxSensorAzimuthAngle, double(angle));
    updateGuard = uint8_t(old);
}

void wizard::slotUpdateRadarElevationAngle(float32_it angle)
{
    const int old = setUpdateGuard(1);
    // The elevation handler still runs if the value changes, but under the guard it only sets the
    // field's colour.
    storedvalue::show(ui->doubleSpinBoxSensorElevationAngle, double(angle));
    updateGuard = uint8_t(old);
}

void wizard::slotUpdateRadarRoadGradientAngle(float32_it angle)
{
    const int old = setUpdateGuard(1);
    storedvalue::show(ui->doubleSpinBoxSensorRoadGradientAngle, double(angle));
    updateGuard = uint8_t(old);
}

void wizard::slotUpdateRadarInstallationHeight(float32_it meter)
{
    const int old = setUpdateGuard(1);
    storedvalue::show(ui->doubleSpinBoxSensorInstallationHeight, double(meter));
    updateGuard = uint8_t(old);
}

void wizard::slotUpdateMaxStopTime(uint16_it maxtime)
{
    const int old = setUpdateGuard(1);
    storedvalue::show(ui->spinBoxMaxStopTime, maxtime);
    updateGuard = uint8_t(old);
}

void wizard::slotUpdateHighwayMode(uint8_it enable)
{
    const int old = setUpdateGuard(1);
    // setChecked does not emit clicked, the signal the highway handler listens to, so nothing is
    // stored or sent from here.
    ui->checkBoxHighwayMode->setChecked(enable != 0);
    updateGuard = uint8_t(old);
}

void wizard::slotUpdateRadarFrequencyChannel(uint8_it channel)
{
    const int old = setUpdateGuard(1);
    showFrequencyChannel(channel);
    updateGuard = uint8_t(old);
}
