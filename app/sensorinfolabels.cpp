/*
 * Writes sensor details into two sets of labels, picked by sensor number 0 or 1. Only the label
 * pointers are copied, so the labels must still exist whenever a method is called. Each call
 * overwrites what the labels showed before, and nothing is remembered here besides the pointers.
 */
#include "sensorinfolabels.h"

#include <QLabel>

SensorInfoLabels::SensorInfoLabels(const Labels &sensor1, const Labels &sensor2, QObject *parent)
    : QObject(parent)
    , labels{sensor1, sensor2}
{
    for (const Labels &l : labels)
        for (QLabel *label : {l.productCode, l.serial, l.firmware})
            if (label)
                label->setText(QString());
}

void SensorInfoLabels::show(uint8_t sensorNumber, const SensorInfoTexts &texts)
{
    // The number is unsigned, so this one test keeps the index inside the two-element array; 2 and
    // above change nothing.
    if (sensorNumber > 1)
        return;
    const Labels &l = labels[sensorNumber];
    l.productCode->setText(texts.productCode);
    l.serial->setText(texts.serial);
    l.firmware->setText(texts.firmware);
    l.vmrApp->setText(texts.vmrApp);
    l.hdf->setText(texts.hdf);
    l.programVersion->setText(texts.programVersion);
}

void SensorInfoLabels::clear(uint8_t sensorNumber)
{
    if (sensorNumber > 1)
        return;
    const Labels &l = labels[sensorNumber];
    for (QLabel *label : {l.productCode, l.serial, l.firmware})
        label->clear();
    l.vmrApp->setText(QStringLiteral("-"));
    l.hdf->setText(QStringLiteral("-"));
}

void SensorInfoLabels::showProgramVersion(uint8_t sensorNumber, const QString &text)
{
    if (sensorNumber <= 1)
        labels[sensorNumber].programVersion->setText(text);
}
