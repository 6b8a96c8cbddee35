#include "objecttable.h"

#include <QAbstractItemView>
#include <QStandardItemModel>

namespace objecttable {

namespace {
constexpr int kColumns = 7;
constexpr double kFeetPerMetre = 3.28084;
constexpr double kMphPerMs = 2.236934;
constexpr double kKmhPerMs = 3.6;
} // namespace

QString zoneText(int16_t zone1, int16_t zone2)
{
    QString text;
    if (zone1 >= 0)
        text = QString::number(int(zone1) + 1);
    if (zone2 >= 0) {
        if (!text.isEmpty())
            text += QLatin1Char(',');
        text += QString::number(int(zone2) + 1);
    }
    return text;
}

bool needsWhiteText(const QColor &c)
{
    const float luminance = 0.2126f * float(c.red()) + 0.7152f * float(c.green())
                            + 0.0722f * float(c.blue());
    return luminance < 50.0f;
}

void fill(QStandardItemModel *model, QAbstractItemView *view, const VMR6400_ObjectList_t &list,
          const QList<QColor> &colors, int distanceUnit, int velocityUnit)
{
    const bool viewBlocked = view ? view->blockSignals(true) : false;
    const bool modelBlocked = model->blockSignals(true);

    const int count = qMin<int>(list.header.count, VMR6400_MAX_OBJECTS);
    const int rows = qMin(count, model->rowCount());
    const double lengthFactor = distanceUnit == 2 ? kFeetPerMetre : 1.0;
    const double speedFactor = velocityUnit == 3 ? kMphPerMs : kKmhPerMs;
    for (int i = 0; i < rows; ++i) {
        const VMR6400_Object_t &o = list.objects[i];
        model->setData(model->index(i, 0), uint(o.id), Qt::EditRole);
        model->setData(model->index(i, 1), o.quality, Qt::EditRole);
        model->setData(model->index(i, 2), distanceUnit == 2 ? double(o.x) * lengthFactor : double(o.x),
                       Qt::EditRole);
        model->setData(model->index(i, 3), distanceUnit == 2 ? double(o.y) * lengthFactor : double(o.y),
                       Qt::EditRole);
        model->setData(model->index(i, 4), int(o.objectType), Qt::EditRole);
        model->setData(model->index(i, 5), double(o.speed) * speedFactor, Qt::EditRole);
        model->setData(model->index(i, 6), zoneText(o.zone1, o.zone2), Qt::EditRole);
        const QColor background = i < colors.size() ? colors.at(i) : QColor(Qt::transparent);
        const QColor text = needsWhiteText(background) && i < colors.size() ? Qt::white : Qt::black;
        for (int c = 0; c < kColumns; ++c) {
            model->setData(model->index(i, c), background, Qt::BackgroundRole);
            model->setData(model->index(i, c), text, Qt::ForegroundRole);
        }
    }

    // Blank what a longer earlier list left, up to the first blank row.
    for (int row = rows; row < model->rowCount(); ++row) {
        if (model->data(model->index(row, 0), Qt::DisplayRole).toString().isEmpty())
            break;
        for (int c = 0; c < kColumns; ++c) {
            model->setData(model->index(row, c), QString(), Qt::EditRole);
            model->setData(model->index(row, c), QColor(Qt::transparent), Qt::BackgroundRole);
        }
    }

    if (view)
        view->blockSignals(viewBlocked);
    model->blockSignals(modelBlocked);
    emit model->dataChanged(model->index(0, 0), model->index(0, 1), {});
}

} // namespace objecttable
