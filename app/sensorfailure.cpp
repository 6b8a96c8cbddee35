/*
 * Builds the wording of sensor failure messages as plain strings. The functions keep no state and
 * call one another nowhere; a caller chains them, for example by closing a text with asSentence
 * and setting it below a fixed line with withDetail.
 */
#include "sensorfailure.h"

#include "connectioncontroller.h"
#include "vmr6400api.h"

QString sensorWho(int n, const QList<uint8_t> &octets)
{
    const QString name = QStringLiteral("Sensor%1").arg(n + 1);
    // Only a list of exactly four octets reaches dottedAddress; any other size, empty included,
    // leaves the bare name.
    return octets.size() == 4
               ? name + QStringLiteral(" (") + ConnectionController::dottedAddress(octets) + QLatin1Char(')')
               : name;
}

QString commandFailureText(int status)
{
    QString why;
    switch (status) {
    case VMR6400_REFUSED:
    case VMR6400_UNKNOWN_COMMAND: why = QStringLiteral("the sensor refused it"); break;
    case VMR6400_UNKNOWN_HANDLE:
    case VMR6400_INCOMPLETE: why = QStringLiteral("the connection to the sensor was closed"); break;
    case VMR6400_API_BUSY: why = QStringLiteral("the connection was busy with another command"); break;
    case VMR6400_BAD_ADDRESS: why = QStringLiteral("the address is not valid"); break;
    case VMR6400_TIMEOUT:
    case VMR6400_REPLY_INCOMPLETE: why = QStringLiteral("the sensor did not answer in time"); break;
    case VMR6400_COUNT_MISMATCH:
    case VMR6400_VALUE_OUT_OF_SET: why = QStringLiteral("the sensor's answer was not understood"); break;
    // Any code without a case of its own lands here, so the text always gives some reason.
    default: why = QStringLiteral("the link to the sensor failed"); break;
    }
    return QStringLiteral("%1 (code %2)").arg(why).arg(status);
}

QString asSentence(const QString &text)
{
    // Empty text stays empty: a lone full stop would count as a detail in withDetail and bring a
    // blank line with it.
    if (text.isEmpty() || text.endsWith(QLatin1Char('.')) || text.endsWith(QLatin1Char('!'))
        || text.endsWith(QLatin1Char('?')))
        return text;
    return text + QLatin1Char('.');
}

QString withDetail(const QString &line, const QString &detail)
{
    return detail.isEmpty() ? line : line + QStringLiteral("\n\n") + detail;
}
