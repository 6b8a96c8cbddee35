// Event zones with their output conditions, ignore zones, lineals and text
// labels. The lists hold each record's index as item data; the records
// themselves stay in the site plan and are written in place.

#include "wizard.h"

#include <QHeaderView>
#include <QListWidget>
#include <QStandardItemModel>
#include <array>
#include <cmath>
#include <cstring>

#include "conditiondialog.h"
#include "platform.h"
#include "prompts.h"
#include "storedvalue.h"
#include "swplot.h"
#include "ui_conditiondialog.h"
#include "ui_wizard.h"

namespace {

// The factors of each pair are rounded inverses: 1.60934 * 0.621371 gives about 0.999997. A value
// sent to display units and back therefore drifts, which is one reason the table keeps the stored
// record beside its texts.
const float kFeetToMetres = 0.3048f;
const float kMetresToFeet = 3.28084f;
const float kMphToKmh = 1.60934f;
const float kKmhToMph = 0.621371f;

// Column 0 of a condition row keeps the exact record the row stands for, so
// that writing the table back never rebuilds a value from rounded texts.
const int kRecordRole = Qt::UserRole + 1;

// The position in this table is the code stored in conditionClass, so entries can't be reordered
// without changing the meaning of existing records. classCode compares the texts exactly, so the
// spelling, odd as it is in one entry, must stay the same wherever the text is offered or read
// back. The length 8 is repeated in classText and classCode.
const char *const kClassTexts[] = {"ALL", "CAR", "BIKE/PEDESTTRIAN", "SMALL TRUCK", "BIG TRUCK",
                                   "CAR + BIG TRUCK", "CAR + SMALL TRUCK", "CAR + SMALL + BIG TRUCK"};

// A code without a name (a file or sensor may hold any) is shown as its
// number, and that text gives the code back.
QString classText(int code)
{
    // Code 3 gives "SMALL TRUCK"; code 12 or -1 falls outside the table and gives "12" or "-1".
    return code >= 0 && code < 8 ? QString::fromLatin1(kClassTexts[code]) : QString::number(code);
}

int classCode(const QString &text)
{
    // Names are tried first, then a plain number, so "12" returns 12. Text that is neither,
    // including an empty cell, ends as 0, the code of "ALL".
    for (int i = 0; i < 8; ++i)
        if (text == QLatin1String(kClassTexts[i]))
            return i;
    bool ok = false;
    const int n = text.toInt(&ok);
    return ok ? n : 0;
}

// Inverse of directionCode: codes other than 0, 1 and 2 are written as digits, so they survive the
// trip through the dialog's combo box.
QString directionText(int code)
{
    if (code == 0)
        return QStringLiteral("BOTH");
    if (code == 1)
        return QStringLiteral("APPROACHING");
    if (code == 2)
        return QStringLiteral("RECEDING");
    return QString::number(code);
}

int directionCode(const QString &text)
{
    if (text == QLatin1String("APPROACHING"))
        return 1;
    if (text == QLatin1String("RECEDING"))
        return 2;
    // "BOTH" has no test of its own: it fails the number conversion and so returns 0, which is its
    // code. Any other unreadable text gets 0 in the same way, while "7" returns 7.
    bool ok = false;
    const int n = text.toInt(&ok);
    return ok ? n : 0;
}

// Selects `text` in a combo box, adding it where the box does not offer it
// (a code without a name), so that the dialog shows what the record holds.
void selectText(QComboBox *box, const QString &text)
{
    // In a box that is not editable, setCurrentText changes nothing when no item has the text. The
    // item must therefore be added first, or the box would keep showing its previous choice and
    // that choice would be read back as the record's value.
    if (box->findText(text) < 0)
        box->addItem(text);
    box->setCurrentText(text);
}

// Six significant digits without trailing zeros: 50.0 becomes "50" and 13.88889 becomes "13.8889".
// This loses digits, so the text serves for display and the record in kRecordRole for storing.
QString shortest(float v)
{
    return QString::number(double(v), 'g', 6);
}

// Writes a name into its fixed field; the length byte counts the bytes
// stored, which with the single-byte local encoding are the characters.
uint8_t storeName(const QString &text, char *field, int size)
{
    // The same size bounds both the copy and the returned length, so a name longer than the field
    // is counted as size bytes and not as its full length.
    platform::toFixedField(text, field, size, false);
    return uint8_t(qMin(platform::toLocal8(text).size(), size));
}

// The length byte comes from the record and may be larger than the field, for example in a loaded
// file. Clamping it to size keeps the read inside the array.
QString recordName(const char *field, uint8_t length, int size)
{
    return platform::fromLocal8(field, qMin(int(length), size));
}

} // namespace

// Returns a pointer straight into the site plan, so the edit handlers change the record by writing
// through it. The result is null when the list is empty, when the entry has no record index yet (a
// fresh "NEWZONE" before slotSendEventZoneSettings fills it in), or when the index is outside the
// array. Callers must test it before use.
sw_eventzones_t *wizard::currentEventZone()
{
    const QVariant d = ui->comboBoxEventZones->currentData();
    if (!d.isValid())
        return nullptr;
    const int i = d.toInt();
    if (i < 0 || i >= SW_MAX_EVENT_ZONES)
        return nullptr;
    return &sitePlan->sensors[getSelectedSensor()].eventZones[i];
}

// Follows the same rules as currentEventZone, with the ignore zone limit and array.
sw_ignorezones_t *wizard::currentIgnoreZone()
{
    const QVariant d = ui->comboBoxIgnoreZones->currentData();
    if (!d.isValid())
        return nullptr;
    const int i = d.toInt();
    if (i < 0 || i >= SW_MAX_IGNORE_ZONES)
        return nullptr;
    return &sitePlan->sensors[getSelectedSensor()].ignoreZones[i];
}

// Labels belong to the site plan as a whole, so unlike the zones no sensor index is involved.
sw_label_t *wizard::currentLabel()
{
    const QVariant d = ui->comboBoxTextlabel->currentData();
    if (!d.isValid())
        return nullptr;
    const int i = d.toInt();
    if (i < 0 || i >= SW_MAX_LABELS)
        return nullptr;
    return &sitePlan->labels[i];
}

// The zone layer has to be drawn before the layers are composed; in the other order the composed
// picture would still contain the old zones.
void wizard::redrawEventZones()
{
    sitePlan->drawEventZoneLayer();
    sitePlan->composeLayers();
}

void wizard::redrawLabels()
{
    sitePlan->drawLabelLayer(-1);
    sitePlan->composeLayers();
}

// ---- event zones ----------------------------------------------------------

void wizard::slotAddNewEventZoneToWizard(bool ComboBoxOnly, QString ComboBoxName, uint8_it ZoneIndex)
{
    // The list holds at most SW_MAX_EVENT_ZONES entries, one for each record a sensor has room
    // for. A request beyond that is dropped without a signal.
    if (ui->comboBoxEventZones->count() > SW_MAX_EVENT_ZONES - 1)
        return;
    // While the guard is up, the change handlers return at once, so filling widgets from code
    // isn't taken for user input. The earlier value is kept and put back at the end instead of
    // writing 0, so a call made while the guard is already up does not lower it for its caller.
    const int old = setUpdateGuard(1);
    if (ui->comboBoxEventZones->count() == 0)
        ui->groupBoxEventZones->setEnabled(true);
    // A named entry comes with its record index and gets it as item data. A new one has no index
    // yet and stays without data, which is how slotSendEventZoneSettings recognises the entry that
    // still has to be tied to a record.
    if (!ComboBoxName.isEmpty())
        ui->comboBoxEventZones->addItem(ComboBoxName, int(ZoneIndex));
    else
        ui->comboBoxEventZones->addItem(QStringLiteral("NEWZONE"));
    // The new entry must be current before the signal goes out, because slotSendEventZoneSettings
    // gives the record index to the current entry.
    ui->comboBoxEventZones->setCurrentIndex(ui->comboBoxEventZones->count() - 1);
    if (!ComboBoxOnly)
        emit signalAddEventZone(getSelectedSensor(), QStringLiteral("NEWZONE"));
    updateGuard = uint8_t(old);
}

void wizard::slotSendEventZoneSettings(sw_eventzones_t EventZone, uint8_it EventZoneIndex)
{
    const int old = setUpdateGuard(1);
    QComboBox *list = ui->comboBoxEventZones;
    const QString name = recordName(EventZone.zoneName, EventZone.zoneNameLength, SW_NAME_SIZE);
    // An entry without data yields an empty string here, while index 0 yields "0", so record 0 is
    // not mistaken for an unassigned entry.
    if (list->currentIndex() >= 0 && list->currentData().toString().isEmpty()) {
        list->setItemData(list->currentIndex(), int(EventZoneIndex));
        list->setItemText(list->currentIndex(), name);
    }
    // toInt() returns 0 for missing data, so the validity test is needed to tell an unassigned
    // entry from record 0. If no entry carries the index, the selection stays as it is.
    if (list->currentData().toInt() != EventZoneIndex || !list->currentData().isValid()) {
        for (int i = 0; i < list->count(); ++i)
            if (list->itemData(i).isValid() && list->itemData(i).toInt() == EventZoneIndex)
                list->setCurrentIndex(i);
    }
    storedvalue::showCode(ui->comboBoxEventZoneType, 4, 0, EventZone.zoneType,
                          QString::number(EventZone.zoneType));
    storedvalue::show(ui->spinBoxPhaseNumber, EventZone.phaseNumber);
    storedvalue::show(ui->spinBoxEventmessageDelay, EventZone.eventMessageDelay);
    storedvalue::show(ui->spinBoxEventmessageExtend, EventZone.eventMessageExtend);
    storedvalue::show(ui->spinBoxOutputNumer, EventZone.outputNumber);
    if (EventZone.zoneType != 2)
        ui->groupBoxConditions->setEnabled(true);
    if (EventZone.etaEnable) {
        ui->toolButtonEtaAdd->setEnabled(false);
        ui->toolButtonEtaRemove->setEnabled(true);
    } else {
        ui->toolButtonEtaAdd->setEnabled(EventZone.zoneType != 2);
        ui->toolButtonEtaRemove->setEnabled(false);
    }
    // The name is shown only when the selected entry really is this zone. Otherwise the line edit
    // would show one zone's name while later typing is written to another.
    if (list->currentData().isValid() && list->currentData().toInt() == EventZoneIndex)
        ui->lineEditEventZoneName->setText(name);
    // resetConditionTable chooses the visible columns from the type box, so the type must have
    // been shown before this call. Only enabled conditions become rows: with slots 0 and 2 enabled
    // the table has rows 0 and 1, and the next storeConditionTable writes them to slots 0 and 1.
    resetConditionTable();
    for (const sw_condition_t &c : EventZone.conditions)
        if (c.enable)
            appendConditionRow(c);
    updateGuard = uint8_t(old);
}

void wizard::slotClearEventZoneCombobox()
{
    // Clearing the widgets fires their change signals; the guard keeps the handlers from treating
    // the emptied values as edits.
    const int old = setUpdateGuard(1);
    ui->comboBoxEventZones->clear();
    ui->lineEditEventZoneName->clear();
    storedvalue::show(ui->spinBoxPhaseNumber, 0);
    storedvalue::show(ui->spinBoxOutputNumer, 0);
    storedvalue::show(ui->spinBoxEventmessageDelay, 0);
    storedvalue::show(ui->spinBoxEventmessageExtend, 0);
    resetConditionTable();
    ui->groupBoxEventZones->setEnabled(false);
    updateGuard = uint8_t(old);
}

void wizard::on_toolButtonEventZoneAdd_clicked()
{
    // The empty name selects the unassigned "NEWZONE" branch, where the index argument is not
    // used.
    slotAddNewEventZoneToWizard(false, QString(), 0);
}

void wizard::on_toolButtonEventZoneRemove_clicked()
{
    QComboBox *list = ui->comboBoxEventZones;
    if (list->currentIndex() < 0)
        return;
    // The signal must go out before removeItem, since the record index is read from the entry
    // about to disappear. An entry that was never tied to a record has nothing to remove in the
    // plan and only leaves the list.
    if (list->currentData().isValid())
        emit signalRemoveEventZone(getSelectedSensor(), uint8_it(list->currentData().toInt()));
    // The guard is not raised here, so when another entry becomes current its change handler runs
    // and asks for that zone's settings. When the last entry goes, the handler gets -1 and
    // returns, and the block below empties the table.
    list->removeItem(list->currentIndex());
    if (list->count() == 0) {
        resetConditionTable();
        ui->groupBoxEventZones->setEnabled(false);
    }
}

void wizard::on_comboBoxEventZones_currentIndexChanged(int index)
{
    // The index is -1 when the list becomes empty. Under the guard the selection was changed by
    // code that fills the widgets itself, so no settings need to be requested.
    if (updateGuard || index < 0)
        return;
    const QVariant d = ui->comboBoxEventZones->itemData(index);
    if (!d.isValid())
        return;
    emit signalGetEventZoneSettings(getSelectedSensor(), uint8_it(d.toInt()));
}

void wizard::on_lineEditEventZoneName_textChanged(const QString &text)
{
    // textChanged also fires when slotSendEventZoneSettings sets the text. Without the guard,
    // showing a zone would write its name straight back and redraw the layer.
    if (ui->comboBoxEventZones->count() == 0 || updateGuard)
        return;
    sw_eventzones_t *z = currentEventZone();
    if (!z)
        return;
    z->zoneNameLength = storeName(text, z->zoneName, SW_NAME_SIZE);
    redrawEventZones();
}

void wizard::on_comboBoxEventZoneType_currentIndexChanged(int item)
{
    if (updateGuard || item < 0)
        return;
    // The row of the box is turned into the type code first, and everything below works on the
    // code. A code outside 0 to 3 takes the default branch: the columns stay as they are, but the
    // code is still stored.
    const int index = storedvalue::codeOf(ui->comboBoxEventZoneType, item, 0);
    sw_eventzones_t *z = currentEventZone();
    if (!z)
        return;
    // The buttons first follow the zone's present ETA state. For types 1 and 2 clearEta overrides
    // this below, so the order matters.
    ui->toolButtonEtaAdd->setEnabled(!z->etaEnable);
    ui->toolButtonEtaRemove->setEnabled(z->etaEnable);
    QTableView *t = ui->tableViewConditionlist;
    // Drops the flag and the point together, so no old point remains behind a cleared flag, and
    // locks both buttons because the types that call this have no ETA.
    auto clearEta = [&]() {
        ui->toolButtonEtaAdd->setEnabled(false);
        ui->toolButtonEtaRemove->setEnabled(false);
        z->etaEnable = 0;
        z->etaPointX = 0.0f;
        z->etaPointY = 0.0f;
    };
    switch (index) {
    case 0:
    case 3:
        ui->groupBoxConditions->setEnabled(true);
        // Types 0 and 3 show class, direction and velocity next to the output number; type 1 shows
        // the queue length instead. Hiding affects the view alone: each row's record keeps the
        // hidden values, so switching the type back loses no condition data. Columns 9 to 18 are
        // not touched here.
        for (int c : {1, 2, 3, 4})
            t->setColumnHidden(c, false);
        for (int c : {5, 6, 7, 8})
            t->setColumnHidden(c, true);
        break;
    case 1:
        ui->groupBoxConditions->setEnabled(true);
        for (int c : {5, 6})
            t->setColumnHidden(c, false);
        for (int c : {1, 2, 3, 4, 7, 8})
            t->setColumnHidden(c, true);
        clearEta();
        break;
    case 2:
        ui->groupBoxConditions->setEnabled(false);
        clearEta();
        break;
    default:
        break;
    }
    z->zoneType = index;
    redrawEventZones();
}

void wizard::on_spinBoxPhaseNumber_valueChanged(int arg1)
{
    // Folding the guard into the lookup gives one test for both cases: a value set by code, and no
    // zone to write to. The other numeric handlers below use the same pattern.
    sw_eventzones_t *z = updateGuard ? nullptr : currentEventZone();
    if (!z)
        return;
    z->phaseNumber = uint8_t(arg1);
    redrawEventZones();
}

void wizard::on_spinBoxOutputNumer_valueChanged(int arg1)
{
    sw_eventzones_t *z = updateGuard ? nullptr : currentEventZone();
    if (!z)
        return;
    z->outputNumber = uint8_t(arg1);
    redrawEventZones();
}

void wizard::on_spinBoxEventmessageDelay_valueChanged(int arg1)
{
    sw_eventzones_t *z = updateGuard ? nullptr : currentEventZone();
    if (!z)
        return;
    // Delay and extend are 16-bit fields, unlike the phase and output numbers, which are stored in
    // 8 bits.
    z->eventMessageDelay = uint16_t(arg1);
    redrawEventZones();
}

void wizard::on_spinBoxEventmessageExtend_valueChanged(int arg1)
{
    sw_eventzones_t *z = updateGuard ? nullptr : currentEventZone();
    if (!z)
        return;
    z->eventMessageExtend = uint16_t(arg1);
    redrawEventZones();
}

void wizard::on_toolButtonEtaAdd_clicked()
{
    sw_eventzones_t *z = updateGuard ? nullptr : currentEventZone();
    // The ETA point is the mean of the polygon's corners; a zone without
    // corners (possible in files) has none.
    if (!z || z->nrOfZonePoints < 1 || z->nrOfZonePoints > SW_MAX_EVENT_ZONE_POINTS)
        return;
    z->etaEnable = 1;
    // For corners (0,0), (4,0), (4,2) and (0,2) the sums are 8 and 4, and dividing by 4 gives the
    // point (2,1). Corners set close together pull the point towards them, since this is not the
    // centre of the area.
    float sx = 0.0f, sy = 0.0f;
    for (int i = 0; i < z->nrOfZonePoints; ++i) {
        sx += z->zonePoints[i].x;
        sy += z->zonePoints[i].y;
    }
    z->etaPointX = sx / float(z->nrOfZonePoints);
    z->etaPointY = sy / float(z->nrOfZonePoints);
    redrawEventZones();
    ui->toolButtonEtaAdd->setEnabled(false);
    ui->toolButtonEtaRemove->setEnabled(true);
}

void wizard::on_toolButtonEtaRemove_clicked()
{
    sw_eventzones_t *z = updateGuard ? nullptr : currentEventZone();
    if (!z)
        return;
    // The point is zeroed along with the flag, as clearEta does, so a record without ETA looks the
    // same whichever way it was switched off.
    z->etaEnable = 0;
    z->etaPointX = 0.0f;
    z->etaPointY = 0.0f;
    redrawEventZones();
    ui->toolButtonEtaAdd->setEnabled(true);
    ui->toolButtonEtaRemove->setEnabled(false);
}

// ---- output conditions ----------------------------------------------------

void wizard::resetConditionTable()
{
    // Starts an empty table by replacing the whole model. Rows not yet written with
    // storeConditionTable are lost, and item pointers taken from the old model are dead
    // afterwards.
    delete conditionModel;
    // Row order is slot order when the table is stored, so the view must not sort the rows.
    ui->tableViewConditionlist->setSortingEnabled(false);
    conditionModel = new QStandardItemModel(0, 19, this);
    // These 19 columns are a fixed layout: appendConditionRow builds its texts in this order,
    // storeConditionTable reads cells by these numbers, and the visibility code names columns by
    // number. Adding or moving a column means changing all of them.
    conditionModel->setHorizontalHeaderLabels({
        QStringLiteral("Output Nr."), QStringLiteral("Class"), QStringLiteral("Direction"),
        QStringLiteral("Velocity Min"), QStringLiteral("Velocity Max"), QStringLiteral("Queue Min"),
        QStringLiteral("Queue Max"), QStringLiteral("Delay"), QStringLiteral("Extend"),
        QStringLiteral("Eta Min"), QStringLiteral("Eta Max"), QStringLiteral("NrOfPedest/Bike Min"),
        QStringLiteral("NrOfPedest/Bike Max"), QStringLiteral("NrOfCars Min"), QStringLiteral("NrOfCars Max"),
        QStringLiteral("NrOfSmallTrucks Min"), QStringLiteral("NrOfSmallTrucks Max"),
        QStringLiteral("NrOfBigTrucks Min"), QStringLiteral("NrOfBigTrucks Max")});
    ui->tableViewConditionlist->setModel(conditionModel);
    QTableView *t = ui->tableViewConditionlist;
    // Column visibility can only be set once the view has the new model with its columns. Row 0 of
    // the type box keeps columns 0 to 4, row 1 keeps 0, 5 and 6; other rows set nothing here.
    switch (ui->comboBoxEventZoneType->currentIndex()) {
    case 0:
        for (int c = 0; c < 19; ++c)
            t->setColumnHidden(c, c > 4);
        break;
    case 1:
        for (int c = 0; c < 19; ++c)
            t->setColumnHidden(c, !(c == 0 || c == 5 || c == 6));
        break;
    default:
        break;
    }
    t->resizeColumnsToContents();
    t->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    t->resizeRowsToContents();
}

// Writes a condition as display texts plus the exact record. A negative row appends a new row;
// otherwise the given row is overwritten in place and keeps its position.
void wizard::appendConditionRow(const sw_condition_t &c, int row)
{
    QStringList texts;
    texts << QString::number(c.outputNumber) << classText(c.conditionClass) << directionText(c.direction);
    // In mph the text is a whole number: 50 km/h becomes 31.07 and shows as "31". Read back, 31
    // mph would be 49.89 km/h, so these texts can't replace the stored record.
    if (mph())
        texts << QString::number(double(c.velocityMin * kKmhToMph), 'f', 0)
              << QString::number(double(c.velocityMax * kKmhToMph), 'f', 0);
    else
        texts << shortest(c.velocityMin) << shortest(c.velocityMax);
    if (feet())
        texts << QString::number(double(c.queuelengthMin * kMetresToFeet), 'f', 0)
              << QString::number(double(c.queuelengthMax * kMetresToFeet), 'f', 0);
    else
        texts << shortest(c.queuelengthMin) << shortest(c.queuelengthMax);
    texts << QString::number(c.eventMessageDelay) << QString::number(c.eventMessageExtend)
          << shortest(c.etaMin) << shortest(c.etaMax)
          << QString::number(c.nrPedestMin) << QString::number(c.nrPedestMax)
          << QString::number(c.nrCarsMin) << QString::number(c.nrCarsMax)
          << QString::number(c.nrSmallTrucksMin) << QString::number(c.nrSmallTrucksMax)
          << QString::number(c.nrBigTrucksMin) << QString::number(c.nrBigTrucksMax);
    // The copy is marked enabled because every row stands for a condition in use. The record is
    // kept as raw bytes, and readers compare its size with sizeof(sw_condition_t) before copying
    // it back, so the struct has to stay plain data without pointers to owned memory.
    sw_condition_t kept = c;
    kept.enable = 1;
    const QByteArray record(reinterpret_cast<const char *>(&kept), sizeof(kept));
    if (row < 0) {
        QList<QStandardItem *> items;
        for (const QString &t : texts)
            items << new QStandardItem(t);
        items[0]->setData(record, kRecordRole);
        conditionModel->appendRow(items);
    } else {
        for (int col = 0; col < texts.size(); ++col) {
            QStandardItem *item = conditionModel->item(row, col);
            // A cell may have no item yet, in which case item() returns null and one is created.
            if (!item)
                conditionModel->setItem(row, col, item = new QStandardItem);
            item->setText(texts[col]);
        }
        // The record must be replaced together with the texts. storeConditionTable prefers the
        // record, so a stale one would undo the edit even though the table shows the new values.
        conditionModel->item(row, 0)->setData(record, kRecordRole);
    }
}

namespace {

// The dialog's integer fields in display units, as filled, so that a field
// the user left alone keeps the record's exact value.
struct ConditionFields {
    int output, velMin, velMax, queueMin, queueMax, delay, extend;
    double etaMin, etaMax;
    // Order: pedestrians and bikes, cars, small trucks, big trucks, each with minimum before
    // maximum. countBoxes, the pointer arrays in runConditionDialog and storeConditionTable, and
    // table columns 11 to 18 all follow it.
    int counts[8];
};

// Converts a metric record into what the dialog's boxes should hold. Speeds and lengths are
// rounded to whole numbers, so a stored 50 km/h gives 31 in mph and a stored 13.6 m gives 14. The
// result is also the reference that tells later whether a box was changed.
ConditionFields fieldsOf(const sw_condition_t &c, bool feet, bool mph)
{
    ConditionFields f;
    f.output = c.outputNumber;
    f.velMin = int(std::lround(double(mph ? c.velocityMin * kKmhToMph : c.velocityMin)));
    f.velMax = int(std::lround(double(mph ? c.velocityMax * kKmhToMph : c.velocityMax)));
    f.queueMin = int(std::lround(double(feet ? c.queuelengthMin * kMetresToFeet : c.queuelengthMin)));
    f.queueMax = int(std::lround(double(feet ? c.queuelengthMax * kMetresToFeet : c.queuelengthMax)));
    f.delay = c.eventMessageDelay;
    f.extend = c.eventMessageExtend;
    f.etaMin = double(c.etaMin);
    f.etaMax = double(c.etaMax);
    const uint8_t counts[8] = {c.nrPedestMin, c.nrPedestMax, c.nrCarsMin, c.nrCarsMax,
                               c.nrSmallTrucksMin, c.nrSmallTrucksMax, c.nrBigTrucksMin, c.nrBigTrucksMax};
    for (int i = 0; i < 8; ++i)
        f.counts[i] = counts[i];
    return f;
}

// Pairs each box with the same position in ConditionFields::counts; swapping two entries here
// would silently exchange two limits in the stored record.
std::array<QSpinBox *, 8> countBoxes(Ui_conditiondialog *d)
{
    return {d->spinBoxNrOfPedestBikesMin, d->spinBoxNrOfPedestBikesMax, d->spinBoxNrOfCarsMin,
            d->spinBoxNrOfCarsMax,        d->spinBoxNrOfSmallTrucksMin, d->spinBoxNrOfSmallTrucksMax,
            d->spinBoxNrOfBigTrucksMin,   d->spinBoxNrOfBigTrucksMax};
}

// Class and direction are passed apart from the numeric fields because they are codes shown as
// texts, with no unit conversion and no comparison against a filled value afterwards.
void fillDialog(Ui_conditiondialog *d, const ConditionFields &f, int cls, int dir)
{
    storedvalue::show(d->spinBoxOutputNumber, f.output);
    storedvalue::show(d->spinBoxVelocityMin, f.velMin);
    storedvalue::show(d->spinBoxVelocityMax, f.velMax);
    storedvalue::show(d->spinBoxQueuelengthMin, f.queueMin);
    storedvalue::show(d->spinBoxQueuelengthMax, f.queueMax);
    storedvalue::show(d->spinBoxEventmessageDelay, f.delay);
    storedvalue::show(d->spinBoxEventmessageExtend, f.extend);
    storedvalue::show(d->spinBoxEtaMin, f.etaMin);
    storedvalue::show(d->spinBoxEtaMax, f.etaMax);
    const std::array<QSpinBox *, 8> boxes = countBoxes(d);
    for (int i = 0; i < 8; ++i)
        storedvalue::show(boxes[i], f.counts[i]);
    selectText(d->comboBoxClass, classText(cls));
    selectText(d->comboBoxDirection, directionText(dir));
}

// Decides by the text of the type box, not by its code. PRESENCE shows queue, delay and extend,
// and counts; MOTION shows class, direction, velocity, ETA, and delay and extend; LOOP shows
// class, direction and velocity. Any other text shows everything. The output number is not touched
// and stays visible for all types.
void setDialogVisibility(Ui_conditiondialog *d, const QString &type)
{
    const bool presence = type == QLatin1String("PRESENCE");
    const bool motion = type == QLatin1String("MOTION");
    const bool loop = type == QLatin1String("LOOP");
    const bool all = !presence && !motion && !loop;
    const bool classDir = all || motion || loop;
    const bool velocity = classDir;
    const bool queue = all || presence;
    const bool eta = all || motion;
    const bool delay = all || presence || motion;
    const bool counts = all || presence;
    // Hidden boxes have still been filled and are still read after the dialog closes, so values
    // that don't apply to the type pass through an edit.
    for (QWidget *w : std::initializer_list<QWidget *>{d->labelClass, d->comboBoxClass, d->labelDirection, d->comboBoxDirection})
        w->setVisible(classDir);
    for (QWidget *w : std::initializer_list<QWidget *>{d->labelVelocity, d->labelVelocityMin, d->labelVelocityMax, d->spinBoxVelocityMin, d->spinBoxVelocityMax})
        w->setVisible(velocity);
    for (QWidget *w : std::initializer_list<QWidget *>{d->labelQueuelength, d->labelQueuelengthMin, d->labelQueuelengthMax, d->spinBoxQueuelengthMin, d->spinBoxQueuelengthMax})
        w->setVisible(queue);
    for (QWidget *w : std::initializer_list<QWidget *>{d->labelEta, d->labelEtaMin, d->labelEtaMax, d->spinBoxEtaMin, d->spinBoxEtaMax})
        w->setVisible(eta);
    for (QWidget *w : std::initializer_list<QWidget *>{d->labelDelay, d->spinBoxEventmessageDelay, d->labelExtend, d->spinBoxEventmessageExtend})
        w->setVisible(delay);
    for (QWidget *w : std::initializer_list<QWidget *>{
             d->labelNrOfPedestBikes, d->labelNrOfPedestBikesMin, d->labelNrOfPedestBikesMax, d->spinBoxNrOfPedestBikesMin, d->spinBoxNrOfPedestBikesMax,
             d->labelNrOfCars, d->labelNrOfCarsMin, d->labelNrOfCarsMax, d->spinBoxNrOfCarsMin, d->spinBoxNrOfCarsMax,
             d->labelNrOfSmallTrucks, d->labelNrOfSmallTrucksMin, d->labelNrOfSmallTrucksMax, d->spinBoxNrOfSmallTrucksMin, d->spinBoxNrOfSmallTrucksMax,
             d->labelNrOfBigTrucks, d->labelNrOfBigTrucksMin, d->labelNrOfBigTrucksMax, d->spinBoxNrOfBigTrucksMin, d->spinBoxNrOfBigTrucksMax})
        w->setVisible(counts);
}

} // namespace

// Handles both adding and editing. A base record is built or fetched, shown as rounded display
// values, and only the differences found after accepting are converted and put into a copy of it.
// The result goes into the table first and from there into the site plan.
void wizard::runConditionDialog(bool edit)
{
    int row = -1;
    sw_condition_t base;
    // Zero also means class "ALL" and direction "BOTH", so a new condition starts unrestricted in
    // both without further assignments. Clearing the whole struct also gives the bytes kept with
    // the row defined values.
    std::memset(&base, 0, sizeof(base));
    if (edit) {
        // row() is -1 when no cell is current, and then there is nothing to edit.
        row = ui->tableViewConditionlist->currentIndex().row();
        if (row < 0 || row >= conditionModel->rowCount())
            return;
        const QByteArray rec = conditionModel->item(row, 0)->data(kRecordRole).toByteArray();
        // If the row holds no record of the right size, the copy is skipped and the dialog starts
        // from the zeroed base.
        if (rec.size() == int(sizeof(base)))
            std::memcpy(&base, rec.constData(), sizeof(base));
    } else {
        // Refuses to open the dialog when the table is full, since storeConditionTable writes no
        // more than SW_MAX_CONDITIONS rows.
        if (conditionModel->rowCount() > SW_MAX_CONDITIONS - 1)
            return;
        base.velocityMin = 0.0f;
        base.queuelengthMin = 0.0f;
        base.etaMin = 0.0f;
        base.etaMax = 999.0f;
        // 255 is the largest value these 8-bit fields can hold, so the upper limits start fully
        // open.
        base.nrPedestMax = base.nrCarsMax = base.nrSmallTrucksMax = base.nrBigTrucksMax = 255;
    }

    // Deleting a null pointer does nothing, so this is fine on the first run and after a normal
    // one, which resets the pointer at the end.
    delete conditionDialog;
    conditionDialog = new conditiondialog(this);
    conditionDialog->setWindowTitle(edit ? tr("Edit Condition") : tr("New Condition"));
    Ui_conditiondialog *d = conditionDialog->ui;
    ConditionFields filled;
    if (edit) {
        filled = fieldsOf(base, feet(), mph());
    } else {
        // A new condition allows everything: full ranges in the shown units.
        filled = fieldsOf(base, feet(), mph());
        // The shown maximum is 9999 in whichever unit is active, and base gets the matching metric
        // value: 9999 mph is stored as about 16092 km/h, 9999 feet as about 3048 m. Both are
        // needed, because a box left at its filled value takes its number from base and not from
        // the box.
        filled.velMax = 9999;
        filled.queueMax = 9999;
        base.velocityMax = mph() ? 9999.0f * kMphToKmh : 9999.0f;
        base.queuelengthMax = feet() ? 9999.0f * kFeetToMetres : 9999.0f;
    }
    fillDialog(d, filled, base.conditionClass, base.direction);
    // The ETA boxes show two decimals: a record's 1.234 s is kept unless the
    // box is changed from what it showed.
    const double etaMinShown = d->spinBoxEtaMin->value();
    const double etaMaxShown = d->spinBoxEtaMax->value();
    const QString queueSuffix = feet() ? QStringLiteral(" feet") : QStringLiteral(" m");
    const QString velocitySuffix = mph() ? QStringLiteral(" mph") : QStringLiteral(" kmh");
    d->spinBoxQueuelengthMin->setSuffix(queueSuffix);
    d->spinBoxQueuelengthMax->setSuffix(queueSuffix);
    d->spinBoxVelocityMin->setSuffix(velocitySuffix);
    d->spinBoxVelocityMax->setSuffix(velocitySuffix);
    setDialogVisibility(d, ui->comboBoxEventZoneType->currentText());

    // exec() blocks until the dialog closes. The boxes are read after that, which works because
    // the dialog object lives on until the delete below.
    const bool accepted = conditionDialog->exec() == QDialog::Accepted;
    if (accepted) {
        // Starting from base carries over every field that isn't assigned below.
        sw_condition_t c = base;
        c.enable = 1;
        c.outputNumber = uint8_t(d->spinBoxOutputNumber->value());
        c.conditionClass = classCode(d->comboBoxClass->currentText());
        c.direction = directionCode(d->comboBoxDirection->currentText());
        // Delay and extend have no display unit, so a changed value is only narrowed to the 16-bit
        // field.
        auto seconds = [&](QSpinBox *box, int was, uint16_t &field) {
            if (box->value() != was)
                field = uint16_t(box->value());
        };
        // A field left as filled keeps the exact stored value; a changed one
        // is converted from the shown unit.
        auto speed = [&](QSpinBox *box, int was, float &field) {
            // With 50 km/h stored and 31 mph shown, leaving 31 keeps exactly 50. Changing it to 40
            // stores 40 * 1.60934, about 64.37 km/h.
            if (box->value() != was)
                field = mph() ? float(box->value()) * kMphToKmh : float(box->value());
        };
        auto length = [&](QSpinBox *box, int was, float &field) {
            // In feet mode a changed value of 100 is stored as 30.48 m.
            if (box->value() != was)
                field = feet() ? float(box->value()) * kFeetToMetres : float(box->value());
        };
        speed(d->spinBoxVelocityMin, filled.velMin, c.velocityMin);
        speed(d->spinBoxVelocityMax, filled.velMax, c.velocityMax);
        length(d->spinBoxQueuelengthMin, filled.queueMin, c.queuelengthMin);
        length(d->spinBoxQueuelengthMax, filled.queueMax, c.queuelengthMax);
        seconds(d->spinBoxEventmessageDelay, filled.delay, c.eventMessageDelay);
        seconds(d->spinBoxEventmessageExtend, filled.extend, c.eventMessageExtend);
        // An exact comparison of doubles works here because both numbers were read from the same
        // box; they differ only if its value changed.
        if (d->spinBoxEtaMin->value() != etaMinShown)
            c.etaMin = float(d->spinBoxEtaMin->value());
        if (d->spinBoxEtaMax->value() != etaMaxShown)
            c.etaMax = float(d->spinBoxEtaMax->value());
        const std::array<QSpinBox *, 8> boxes = countBoxes(d);
        // The counts are copied without a comparison: they are whole numbers with no unit, so
        // reading the box back loses nothing.
        uint8_t *counts[8] = {&c.nrPedestMin, &c.nrPedestMax, &c.nrCarsMin, &c.nrCarsMax,
                              &c.nrSmallTrucksMin, &c.nrSmallTrucksMax, &c.nrBigTrucksMin, &c.nrBigTrucksMax};
        for (int i = 0; i < 8; ++i)
            *counts[i] = uint8_t(boxes[i]->value());
        // For a new condition row is still -1, which appends; for an edit it is the row the record
        // came from.
        appendConditionRow(c, row);
    }
    delete conditionDialog;
    // The pointer has to be cleared, or the delete at the start of the next run would free the
    // same dialog twice.
    conditionDialog = nullptr;
    // A cancelled dialog changed nothing, so nothing is written.
    if (accepted && ui->comboBoxEventZones->currentData().isValid())
        storeConditionTable(uint8_it(ui->comboBoxEventZones->currentData().toInt()));
}

void wizard::on_toolButtonConditionAdd_clicked()
{
    runConditionDialog(false);
}

void wizard::on_toolButtonConditionEdit_clicked()
{
    runConditionDialog(true);
}

void wizard::on_toolButtonConditionRemove_clicked()
{
    const int row = ui->tableViewConditionlist->currentIndex().row();
    if (row < 0)
        return;
    // The record is item data of the row and goes with it. The table is then stored as a whole, so
    // later conditions move up: removing row 1 of 3 leaves slots 0 and 1 in use and slot 2 zeroed.
    conditionModel->removeRow(row);
    if (ui->comboBoxEventZones->currentData().isValid())
        storeConditionTable(uint8_it(ui->comboBoxEventZones->currentData().toInt()));
}

// Writes the whole table into the zone's record, row i to slot i. It needs the table to belong to
// that zone, since nothing here checks which zone the rows came from.
void wizard::storeConditionTable(uint8_it EventZoneIndex)
{
    if (EventZoneIndex >= SW_MAX_EVENT_ZONES)
        return;
    sw_eventzones_t &z = sitePlan->sensors[getSelectedSensor()].eventZones[EventZoneIndex];
    // Clearing every slot first sets enable to 0 in those without a row, and
    // slotSendEventZoneSettings skips these. Without it, removed conditions would come back the
    // next time the zone is shown.
    std::memset(z.conditions, 0, sizeof(z.conditions));
    const int rows = qMin(conditionModel->rowCount(), int(SW_MAX_CONDITIONS));
    for (int i = 0; i < rows; ++i) {
        sw_condition_t &c = z.conditions[i];
        const QByteArray rec = conditionModel->item(i, 0)->data(kRecordRole).toByteArray();
        // The usual path: the row's bytes are copied unchanged, so units and rounding play no
        // part. The size test ensures that exactly one struct is copied.
        if (rec.size() == int(sizeof(c))) {
            std::memcpy(&c, rec.constData(), sizeof(c));
            c.enable = 1;
            continue;
        }
        // A row without its record is read from its texts.
        auto text = [&](int col) {
            // A missing cell reads as an empty text, which becomes 0 in the conversions below.
            const QStandardItem *item = conditionModel->item(i, col);
            return item ? item->text() : QString();
        };
        c.enable = 1;
        c.outputNumber = uint8_t(text(0).toInt());
        c.conditionClass = classCode(text(1));
        c.direction = directionCode(text(2));
        // The texts are in display units and the record is metric, so lengths and speeds are
        // scaled back: "100" in feet becomes 30.48 m. With metric display the factor is 1.
        const float lf = feet() ? kFeetToMetres : 1.0f;
        const float vf = mph() ? kMphToKmh : 1.0f;
        c.queuelengthMin = text(5).toFloat() * lf;
        c.queuelengthMax = text(6).toFloat() * lf;
        c.velocityMin = text(3).toFloat() * vf;
        c.velocityMax = text(4).toFloat() * vf;
        c.eventMessageDelay = uint16_t(text(7).toInt());
        c.eventMessageExtend = uint16_t(text(8).toInt());
        c.etaMin = text(9).toFloat();
        c.etaMax = text(10).toFloat();
        uint8_t *counts[8] = {&c.nrPedestMin, &c.nrPedestMax, &c.nrCarsMin, &c.nrCarsMax,
                              &c.nrSmallTrucksMin, &c.nrSmallTrucksMax, &c.nrBigTrucksMin, &c.nrBigTrucksMax};
        // Columns 11 to 18 map to the eight counts in order. The text is read as a float and cut,
        // so "3.7" counts as 3.
        for (int k = 0; k < 8; ++k)
            *counts[k] = uint8_t(int(std::trunc(text(11 + k).toFloat())));
    }
}

// ---- ignore zones ---------------------------------------------------------

void wizard::slotAddNewIgnoreZoneToWizard(bool ComboBoxOnly, QString ComboBoxName, uint8_it ZoneIndex)
{
    // Same course as slotAddNewEventZoneToWizard: beyond the limit nothing happens, and an unnamed
    // entry stays without data until slotSendIgnoreZoneSettings ties it to a record.
    if (ui->comboBoxIgnoreZones->count() > SW_MAX_IGNORE_ZONES - 1)
        return;
    const int old = setUpdateGuard(1);
    if (ui->comboBoxIgnoreZones->count() == 0)
        ui->groupBoxIgnoreZones->setEnabled(true);
    if (!ComboBoxName.isEmpty())
        ui->comboBoxIgnoreZones->addItem(ComboBoxName, int(ZoneIndex));
    else
        ui->comboBoxIgnoreZones->addItem(QStringLiteral("NEWZONE"));
    ui->comboBoxIgnoreZones->setCurrentIndex(ui->comboBoxIgnoreZones->count() - 1);
    if (!ComboBoxOnly)
        emit signalAddIgnoreZone(getSelectedSensor(), QStringLiteral("NEWZONE"));
    updateGuard = uint8_t(old);
}

void wizard::slotSendIgnoreZoneSettings(sw_ignorezones_t IgnoreZone, uint8_it IgnoreZoneIndex)
{
    const int old = setUpdateGuard(1);
    QComboBox *list = ui->comboBoxIgnoreZones;
    const QString name = recordName(IgnoreZone.zoneName, IgnoreZone.zoneNameLength, SW_NAME_SIZE);
    // Only an entry still without data takes over the index and the name; an entry that already
    // has an index is left as it is and the matching one is looked up below.
    if (list->currentIndex() >= 0 && list->currentData().toString().isEmpty()) {
        list->setItemData(list->currentIndex(), int(IgnoreZoneIndex));
        list->setItemText(list->currentIndex(), name);
    }
    if (!list->currentData().isValid() || list->currentData().toInt() != IgnoreZoneIndex) {
        for (int i = 0; i < list->count(); ++i)
            if (list->itemData(i).isValid() && list->itemData(i).toInt() == IgnoreZoneIndex)
                list->setCurrentIndex(i);
    }
    // Name and check box are filled only if the selected entry is this zone, so settings arriving
    // for a different zone don't overwrite what is on screen.
    if (list->currentData().isValid() && list->currentData().toInt() == IgnoreZoneIndex) {
        ui->lineEditIgnoreZoneName->setText(name);
        ui->checkBox_IgnoreEverything->setChecked(IgnoreZone.ignoreEverything != 0);
    }
    updateGuard = uint8_t(old);
}

void wizard::slotClearIgnoreZoneCombobox()
{
    const int old = setUpdateGuard(1);
    ui->comboBoxIgnoreZones->clear();
    ui->lineEditIgnoreZoneName->clear();
    updateGuard = uint8_t(old);
}

void wizard::on_toolButtonIgnoreZoneAdd_clicked()
{
    slotAddNewIgnoreZoneToWizard(false, QString(), 0);
}

void wizard::on_toolButtonIgnoreZoneRemove_clicked()
{
    QComboBox *list = ui->comboBoxIgnoreZones;
    if (list->currentIndex() < 0)
        return;
    // As with event zones, the index has to be read and sent before the entry is removed, and the
    // removal itself then triggers a request for the entry that becomes current.
    if (list->currentData().isValid())
        emit signalRemoveIgnoreZone(getSelectedSensor(), uint8_it(list->currentData().toInt()));
    list->removeItem(list->currentIndex());
    if (list->count() == 0)
        ui->groupBoxIgnoreZones->setEnabled(false);
}

void wizard::on_comboBoxIgnoreZones_currentIndexChanged(int index)
{
    if (updateGuard || index < 0)
        return;
    const QVariant d = ui->comboBoxIgnoreZones->itemData(index);
    if (!d.isValid())
        return;
    emit signalGetIgnoreZoneSettings(getSelectedSensor(), uint8_it(d.toInt()));
}

void wizard::on_lineEditIgnoreZoneName_textChanged(const QString &text)
{
    if (ui->comboBoxIgnoreZones->count() == 0 || updateGuard)
        return;
    sw_ignorezones_t *z = currentIgnoreZone();
    if (!z)
        return;
    // The length byte is updated with the characters because recordName relies on it when the name
    // is shown again.
    z->zoneNameLength = storeName(text, z->zoneName, SW_NAME_SIZE);
    sitePlan->drawIgnoreZoneLayer();
    sitePlan->composeLayers();
}

// clicked is emitted for user clicks and not by setChecked, so showing a zone does not end up
// here.
void wizard::on_checkBox_IgnoreEverything_clicked(bool checked)
{
    // With an empty list there is no current zone to write to.
    sw_ignorezones_t *z = updateGuard ? nullptr : currentIgnoreZone();
    if (!z)
        return;
    z->ignoreEverything = checked ? 1 : 0;
}

// ---- lineals --------------------------------------------------------------

void wizard::on_toolButtonLinealAdd_clicked()
{
    const int n = sitePlan->countLineals();
    if (n > SW_MAX_LINEALS - 1)
        return;
    // The visible number is one higher than the count so far, so the first entry is "Lineal 1".
    // on_toolButtonLinealRemove_clicked parses this text to find the record, so the prefix must be
    // the same in both places.
    ui->listWidgetLineals->addItem(QStringLiteral("Lineal ") + QString::number(n + 1));
    sitePlan->slotAddLineal();
}

void wizard::on_toolButtonLinealRemove_clicked()
{
    const QList<QListWidgetItem *> selected = ui->listWidgetLineals->selectedItems();
    if (selected.isEmpty())
        return;
    // The record index is recovered from the entry's text: "Lineal 3" leaves "3", which is passed
    // on as index 2.
    QString text = selected.first()->text();
    text.remove(QStringLiteral("Lineal "));
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    // Only the numbers of the table's records name a lineal.
    if (ok && n >= 1 && n <= SW_MAX_LINEALS)
        sitePlan->slotRemoveLineal(uint8_it(n - 1));
    // takeItem only detaches the item and hands ownership to the caller, so it must be deleted
    // here. The entry leaves the list even if its text gave no usable number.
    delete ui->listWidgetLineals->takeItem(ui->listWidgetLineals->row(selected.first()));
}

// ---- text labels ----------------------------------------------------------

void wizard::slotAddNewTextlabelToWizard(bool ComboBoxOnly, QString ComboBoxName, uint8_it LabelIndex)
{
    // Works like the two zone lists, except that the signal carries no sensor, since labels are
    // stored once for the whole site plan.
    if (ui->comboBoxTextlabel->count() > SW_MAX_LABELS - 1)
        return;
    const int old = setUpdateGuard(1);
    if (ui->comboBoxTextlabel->count() == 0)
        ui->groupBoxTextlabel->setEnabled(true);
    if (!ComboBoxName.isEmpty())
        ui->comboBoxTextlabel->addItem(ComboBoxName, int(LabelIndex));
    else
        ui->comboBoxTextlabel->addItem(QStringLiteral("NEWLABEL"));
    ui->comboBoxTextlabel->setCurrentIndex(ui->comboBoxTextlabel->count() - 1);
    if (!ComboBoxOnly)
        emit signalAddTextlabel(QStringLiteral("NEWLABEL"));
    updateGuard = uint8_t(old);
}

static QString swatchStyle(int r, int g, int b)
{
    return QStringLiteral("background-color: rgb(%1, %2, %3);").arg(r).arg(g).arg(b);
}

void wizard::slotSendTextlabelSettings(sw_label_t TextLabel, uint8_it LabelIndex)
{
    const int old = setUpdateGuard(1);
    QComboBox *list = ui->comboBoxTextlabel;
    // Unlike zones, a label's entry isn't named after its content: it is numbered from its index,
    // so index 0 shows as "Textlabel 1" and editing the text leaves the list unchanged.
    if (list->currentIndex() >= 0 && list->currentData().toString().isEmpty()) {
        list->setItemData(list->currentIndex(), int(LabelIndex));
        list->setItemText(list->currentIndex(), QStringLiteral("Textlabel ") + QString::number(int(LabelIndex) + 1));
    }
    if (!list->currentData().isValid() || list->currentData().toInt() != LabelIndex) {
        for (int i = 0; i < list->count(); ++i)
            if (list->itemData(i).isValid() && list->itemData(i).toInt() == LabelIndex)
                list->setCurrentIndex(i);
    }
    ui->checkBoxTextlabelFontBold->setChecked(TextLabel.fontBold != 0);
    ui->checkBoxTextlabelFontUnderline->setChecked(TextLabel.fontUnderline != 0);
    ui->checkBoxTextlabelFontItalic->setChecked(TextLabel.fontItalic != 0);
    // Unlike the check boxes, whose handlers listen to clicked, the spin boxes signal changes made
    // by code too, so these lines depend on the guard raised above.
    storedvalue::show(ui->spinBoxTextlabelFontsize, TextLabel.fontSize);
    storedvalue::show(ui->doubleSpinBoxTextlabelRotationAngle, double(TextLabel.rotationAngle));
    ui->labelTextlabelColor->setStyleSheet(swatchStyle(TextLabel.textcolorRed, TextLabel.textcolorGreen, TextLabel.textcolorBlue));
    if (list->currentData().isValid() && list->currentData().toInt() == LabelIndex)
        ui->lineEditTextlabelText->setText(recordName(TextLabel.text, TextLabel.textLength, SW_LABEL_TEXT_SIZE));
    updateGuard = uint8_t(old);
}

void wizard::slotClearTextLabelCombobox()
{
    const int old = setUpdateGuard(1);
    ui->comboBoxTextlabel->clear();
    ui->lineEditTextlabelText->clear();
    ui->groupBoxTextlabel->setEnabled(false);
    updateGuard = uint8_t(old);
}

void wizard::on_toolButtonTextlabelAdd_clicked()
{
    slotAddNewTextlabelToWizard(false, QString(), 0);
}

void wizard::on_toolButtonTextlabelRemove_clicked()
{
    QComboBox *list = ui->comboBoxTextlabel;
    if (list->currentIndex() < 0)
        return;
    // The label's index is taken before removeItem, after which the current entry is a different
    // one or none.
    if (list->currentData().isValid())
        emit signalRemoveTextLabel(uint8_it(list->currentData().toInt()));
    list->removeItem(list->currentIndex());
    if (list->count() == 0)
        ui->groupBoxTextlabel->setEnabled(false);
}

void wizard::on_comboBoxTextlabel_currentIndexChanged(int index)
{
    if (updateGuard || index < 0)
        return;
    const QVariant d = ui->comboBoxTextlabel->itemData(index);
    if (!d.isValid())
        return;
    emit signalGetTextLabelSettings(uint8_it(d.toInt()));
}

void wizard::on_lineEditTextlabelText_textChanged(const QString &text)
{
    // With the guard up or the list empty no label is looked up, so text set by
    // slotSendTextlabelSettings isn't written back. The other label handlers start in the same
    // way.
    sw_label_t *l = (ui->comboBoxTextlabel->count() == 0 || updateGuard) ? nullptr : currentLabel();
    if (!l)
        return;
    // left() limits characters while storeName limits bytes, and both are needed where a character
    // takes more than one byte. The size passed is one less than the field, so the stored length
    // can reach at most SW_LABEL_TEXT_SIZE - 1.
    l->textLength = storeName(text.left(SW_LABEL_TEXT_SIZE - 1), l->text, SW_LABEL_TEXT_SIZE - 1);
    redrawLabels();
}

void wizard::on_spinBoxTextlabelFontsize_valueChanged(int arg1)
{
    sw_label_t *l = (ui->comboBoxTextlabel->count() == 0 || updateGuard) ? nullptr : currentLabel();
    if (!l)
        return;
    l->fontSize = uint8_t(arg1);
    redrawLabels();
}

void wizard::on_checkBoxTextlabelFontBold_clicked(bool checked)
{
    sw_label_t *l = (ui->comboBoxTextlabel->count() == 0 || updateGuard) ? nullptr : currentLabel();
    if (!l)
        return;
    l->fontBold = checked ? 1 : 0;
    redrawLabels();
}

void wizard::on_checkBoxTextlabelFontUnderline_clicked(bool checked)
{
    sw_label_t *l = (ui->comboBoxTextlabel->count() == 0 || updateGuard) ? nullptr : currentLabel();
    if (!l)
        return;
    l->fontUnderline = checked ? 1 : 0;
    redrawLabels();
}

void wizard::on_checkBoxTextlabelFontItalic_clicked(bool checked)
{
    sw_label_t *l = (ui->comboBoxTextlabel->count() == 0 || updateGuard) ? nullptr : currentLabel();
    if (!l)
        return;
    l->fontItalic = checked ? 1 : 0;
    redrawLabels();
}

void wizard::on_doubleSpinBoxTextlabelRotationAngle_valueChanged(double arg1)
{
    sw_label_t *l = (ui->comboBoxTextlabel->count() == 0 || updateGuard) ? nullptr : currentLabel();
    if (!l)
        return;
    // The box works in double and the record in float, so the stored angle is the nearest float to
    // the one entered.
    l->rotationAngle = float(arg1);
    redrawLabels();
}

void wizard::on_toolButtonTextlabelColor_clicked()
{
    sw_label_t *l = (ui->comboBoxTextlabel->count() == 0 || updateGuard) ? nullptr : currentLabel();
    if (!l)
        return;
    const QColor c = Prompts::instance().color(QColor(), this, QString());
    // An invalid colour means none was chosen, and the record and the swatch both stay as they
    // are.
    if (!c.isValid())
        return;
    l->textcolorRed = c.red();
    l->textcolorGreen = c.green();
    l->textcolorBlue = c.blue();
    redrawLabels();
    // The swatch is otherwise only painted by slotSendTextlabelSettings, which is not called
    // directly here, so it has to be updated by hand to match the record.
    ui->labelTextlabelColor->setStyleSheet(swatchStyle(c.red(), c.green(), c.blue()));
}
