#pragma once
// The sensor information dock's values of both sensors: product code, serial
// number, firmware, application ("VMR App") and HDF versions, and the
// program version. This object is their one writer: the connection owner
// (a sensor connected or gone) and the playback owner (a recording's header
// shown, the playback closed) say by their signals what to show, and the
// window hands that on here.
// Thread contract: GUI thread only.

#include <QObject>
#include <QString>

#include <cstdint>

class QLabel;

// What the dock shows of one sensor.
struct SensorInfoTexts
{
    QString productCode, serial, firmware, vmrApp, hdf, programVersion;
};

class SensorInfoLabels : public QObject
{
    Q_OBJECT
public:
    // One sensor's labels in the dock (the window's form keeps them).
    struct Labels
    {
        QLabel *productCode = nullptr, *serial = nullptr, *firmware = nullptr, *vmrApp = nullptr, *hdf = nullptr,
               *programVersion = nullptr;
    };

    // Starts with an empty product code, serial number and firmware of both
    // sensors.
    SensorInfoLabels(const Labels &sensor1, const Labels &sensor2, QObject *parent = nullptr);

    // All six values of sensor `sensorNumber` (0 = Sensor 1).
    void show(uint8_t sensorNumber, const SensorInfoTexts &texts);
    // Forgets what a sensor reported: product code, serial number and
    // firmware empty, the application and HDF versions "-"; the program
    // version stays.
    void clear(uint8_t sensorNumber);
    void showProgramVersion(uint8_t sensorNumber, const QString &text);

private:
    Labels labels[2];
};
