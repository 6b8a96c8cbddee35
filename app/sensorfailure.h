#pragma once
// Words for a sensor's failure in a message box: which sensor it was
// ("Sensor2 (192.168.0.11)") and why a command did not go through. The
// message shows its own fixed line first, then a blank line and these.
// Thread contract: plain functions, any thread.

#include <QList>
#include <QString>

#include <cstdint>

// "Sensor1 (192.168.0.10)" for sensor n (0, 1); without an address (not
// four octets) "Sensor1": every box spells a sensor as the read-back's
// fixed lines do ("Can not read event zones! Sensor1").
QString sensorWho(int n, const QList<uint8_t> &octets);

// Why a sensor command did not go through, in the operator's words, with the
// sensor API's code for the log and for support: "the sensor refused it
// (code 17)".
QString commandFailureText(int status);

// `text` ending as a sentence: a full stop added unless it ends with one
// (or '!', '?').
QString asSentence(const QString &text);

// `line`, then a blank line and `detail` when there is one.
QString withDetail(const QString &line, const QString &detail);
