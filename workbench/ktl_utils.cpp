#include "ktl_utils.h"

#include <algorithm>
#include <cmath>

#include <QHash>

#include "ktl_types.h"

ktl_utils::ktl_utils(QWidget *window)
    : QObject(nullptr)
{
    Q_UNUSED(window)
}

QMutex *ktl_trackerLock(const tt_tracker *tracker)
{
    static QMutex registryLock;
    static QHash<const tt_tracker *, QMutex *> locks;
    QMutexLocker guard(&registryLock);
    QMutex *&lock = locks[tracker];
    if (!lock)
        lock = new QMutex;  // lives as long as the process; a tracker address may be reused
    return lock;
}

// Outside any namespace, as Q_INIT_RESOURCE requires: the icons live in a
// static library, whose resource object is linked only when referenced.
static void initWorkbenchResources()
{
    Q_INIT_RESOURCE(workbench);
}

void ktl_registerMetaTypes()
{
    static const bool resources = (initWorkbenchResources(), true);
    Q_UNUSED(resources)
    qRegisterMetaType<tt_object_id_t>("tt_object_id_t");
    qRegisterMetaType<uint8_it>("uint8_it");
    qRegisterMetaType<uint16_it>("uint16_it");
    qRegisterMetaType<uint32_it>("uint32_it");
    qRegisterMetaType<float32_it>("float32_it");
    qRegisterMetaType<bool_it>("bool_it");
    qRegisterMetaType<ktl_frame>("ktl_frame");
    qRegisterMetaType<QList<tt_ext_track_list_t>>("QList<tt_ext_track_list_t>");
    qRegisterMetaType<QList<tt_target_list_xy_t>>("QList<tt_target_list_xy_t>");
    qRegisterMetaType<QList<tt_event_message_t>>("QList<tt_event_message_t>");
    qRegisterMetaType<tt_target_list_advanced_t *>("tt_target_list_advanced_t*");
    qRegisterMetaType<QVector<int>>("QVector<int>");
}

int ktl_fixed2(float v, QChar *out)
{
    const double d = double(v);
    const double hundredths = std::floor(std::fabs(d) * 100.0 + 0.5);
    // Not finite, large, or "0.00" / "-0.00" (Qt's sign rules): Qt's text.
    if (!(std::fabs(d) < 1e9) || hundredths == 0.0) {
        const QString text = QString::number(d, 'f', 2);
        const int n = std::min<int>(text.size(), kFixed2Chars);
        std::copy(text.constData(), text.constData() + n, out);
        return n;
    }
    qulonglong n = qulonglong(hundredths);
    QChar text[24];
    int at = 24;
    text[--at] = QLatin1Char(char('0' + n % 10));
    n /= 10;
    text[--at] = QLatin1Char(char('0' + n % 10));
    n /= 10;
    text[--at] = QLatin1Char('.');
    do {
        text[--at] = QLatin1Char(char('0' + n % 10));
        n /= 10;
    } while (n);
    if (d < 0)
        text[--at] = QLatin1Char('-');
    std::copy(text + at, text + 24, out);
    return 24 - at;
}

QString ktl_fixed2(float v)
{
    QChar text[kFixed2Chars];
    return QString(text, ktl_fixed2(v, text));
}
