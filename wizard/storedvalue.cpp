/*
 * Shows stored values in spin boxes and combo boxes so that one outside the usual choices still
 * fits: the range is widened or an extra item added, and the box is coloured and given an
 * explaining tooltip. The state is kept in dynamic properties of each widget, so it lasts exactly
 * as long as the widget. The first value shown also connects a handler, which keeps the mark in
 * step with later changes.
 */
#include "storedvalue.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QVariant>

#include <cmath>

namespace storedvalue {

namespace {

const char kUsualMin[] = "storedValueUsualMinimum";
const char kUsualMax[] = "storedValueUsualMaximum";
const char kMarked[] = "storedValueMarked";
const char kPlainTip[] = "storedValuePlainToolTip";
const char kPlainStyle[] = "storedValuePlainStyleSheet";
const char kWatched[] = "storedValueWatched";

const char kMarkStyle[] = "background-color: rgb(255, 236, 140);";

// Marks or unmarks a box. The tooltip and style sheet it had are kept and
// put back; a style sheet its own handlers set meanwhile stays.
void mark(QWidget *box, bool outside, const QString &text)
{
    const bool marked = box->property(kMarked).toBool();
    if (outside) {
        // Saved only on the change to marked; a second outside value would otherwise store the
        // mark's own colour as the plain style.
        if (!marked) {
            box->setProperty(kPlainTip, box->toolTip());
            box->setProperty(kPlainStyle, box->styleSheet());
            box->setStyleSheet(QLatin1String(kMarkStyle));
        }
        box->setToolTip(text);
    } else if (marked) {
        box->setToolTip(box->property(kPlainTip).toString());
        if (box->styleSheet() == QLatin1String(kMarkStyle))
            box->setStyleSheet(box->property(kPlainStyle).toString());
    }
    box->setProperty(kMarked, outside);
}

QString outsideText(const QString &value, const QString &lo, const QString &hi)
{
    return QObject::tr("%1 is outside the usual %2 to %3. It is kept as stored until you change it.")
        .arg(value, lo, hi);
}

// The first call records the limits the box has at that moment unless setUsualRange() already did,
// so it must run before show() widens them.
template <typename Box, typename T>
void usual(Box *box, T &lo, T &hi)
{
    if (!box->property(kUsualMin).isValid()) {
        box->setProperty(kUsualMin, box->minimum());
        box->setProperty(kUsualMax, box->maximum());
    }
    lo = box->property(kUsualMin).template value<T>();
    hi = box->property(kUsualMax).template value<T>();
}

QString text(const QSpinBox *box, int v)
{
    return QString::number(v) + box->suffix();
}

QString text(const QDoubleSpinBox *box, double v)
{
    return QString::number(v, 'f', box->decimals()) + box->suffix();
}

// Compares with the recorded usual range, since the box's current range may have been widened to
// hold this very value.
template <typename Box, typename T>
void refreshMark(Box *box)
{
    T lo, hi;
    usual<Box, T>(box, lo, hi);
    const T v = box->value();
    mark(box, v < lo || v > hi,
         outsideText(text(box, v), text(box, lo), text(box, hi)));
}

// The mark follows the value the user sets.
template <typename Box, typename T, typename Signal>
void watch(Box *box, Signal changed)
{
    if (box->property(kWatched).toBool())
        return;
    box->setProperty(kWatched, true);
    QObject::connect(box, changed, box, [box](T) { refreshMark<Box, T>(box); });
}

} // namespace

void setUsualRange(QSpinBox *box, int lo, int hi)
{
    // Recorded before setRange(), which may clamp the value and so fire the handler that reads
    // these limits.
    box->setProperty(kUsualMin, lo);
    box->setProperty(kUsualMax, hi);
    box->setRange(lo, hi);
}

void setUsualRange(QDoubleSpinBox *box, double lo, double hi)
{
    box->setProperty(kUsualMin, lo);
    box->setProperty(kUsualMax, hi);
    box->setRange(lo, hi);
}

void show(QSpinBox *box, int value)
{
    int lo, hi;
    usual<QSpinBox, int>(box, lo, hi);
    watch<QSpinBox, int>(box, QOverload<int>::of(&QSpinBox::valueChanged));
    // Widening precedes setValue(), which clamps. With usual limits 0 to 100, showing 250 gives 0
    // to 250; showing 50 next restores 0 to 100.
    box->setRange(qMin(lo, value), qMax(hi, value));
    box->setValue(value);
    // setValue() emits no signal when the value stays the same, so the mark is also refreshed
    // directly.
    refreshMark<QSpinBox, int>(box);
}

void show(QDoubleSpinBox *box, double value)
{
    double lo, hi;
    usual<QDoubleSpinBox, double>(box, lo, hi);
    watch<QDoubleSpinBox, double>(box, QOverload<double>::of(&QDoubleSpinBox::valueChanged));
    // NaN or infinity cannot serve as a limit, so the range then stays as it was.
    if (std::isfinite(value))
        box->setRange(qMin(lo, value), qMax(hi, value));
    box->setValue(value);
    refreshMark<QDoubleSpinBox, double>(box);
}

// Usual items stand for consecutive codes starting at first and must carry no item data: its
// presence is what identifies the extra item.
void showCode(QComboBox *box, int usualItems, int first, int code, const QString &text)
{
    if (!box->property(kWatched).toBool()) {
        box->setProperty(kWatched, true);
        // Choosing a usual item takes the mark away; the extra item stays
        // until the next value is shown.
        QObject::connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), box, [box](int i) {
            if (i >= 0 && !box->itemData(i).isValid())
                mark(box, false, QString());
        });
    }
    while (box->count() > usualItems)
        box->removeItem(box->count() - 1);
    // With first 1 and three usual items, code 2 selects index 1, while code 9 gives index 8 and
    // becomes an extra item.
    const int index = code - first;
    if (index >= 0 && index < usualItems) {
        box->setCurrentIndex(index);
        mark(box, false, QString());
        return;
    }
    box->addItem(text, code);
    box->setCurrentIndex(box->count() - 1);
    mark(box, true,
         QObject::tr("%1 is not one of the usual choices. It is kept as stored until you choose another.")
             .arg(text));
}

int codeOf(const QComboBox *box, int index, int first)
{
    // The extra item returns its stored code; index -1, no selection, yields first - 1.
    const QVariant d = box->itemData(index);
    return d.isValid() ? d.toInt() : index + first;
}

bool isMarked(const QWidget *box)
{
    return box->property(kMarked).toBool();
}

} // namespace storedvalue
