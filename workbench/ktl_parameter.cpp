/*
 * Shows the tracker's parameters as a form and keeps form and tracker in step. A table of rows
 * drives it: setupUi() makes one widget for each row, and the constructor connects the
 * tracker-backed ones to handlers that send the value, read back what the tracker holds and show
 * that. refreshParameters() reads in the other direction and enables the boxes, which start
 * disabled. Tracker calls are made under the shared lock, which is released before a widget or a
 * message box is touched. While a parameter file loads, refusals are collected for another try and
 * reported only at the end.
 */
#include "ktl_parameter.h"

#include "windowfit.h"

#include <QCheckBox>
#include <QCommandLinkButton>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QMutex>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QSpacerItem>
#include <QSpinBox>

#include <cmath>

#include "ktl_parametertable.h"
#include "ktl_utils.h"
#include "prompts.h"
#include "qplaybackparams.h"
#include "qrecordparams.h"
#include "tt_parameters.h"
#include "tt_tracker.h"

namespace {
const QString kSetTitle = QStringLiteral("Library Set Function");

// Refresh order of the parameter ids.
const uint32_t kRefreshOrder[] = {
    16, 32, 36, 1041, 1040, 256, 257, 258, 259, 260, 261, 512, 513, 514, 515, 517, 518, 519, 520,
    770, 771, 1024, 1025, 1026, 1027, 336, 337, 338, 339, 340, 341, 342, 343, 344, 772, 773, 774,
    775, 776, 777, 778, 779, 780, 781, 782, 783, 784, 785, 786, 787, 788, 33, 34, 1028, 1056, 1057,
    1058, 1059, 1060, 1061};

// The layout of one group box and its next free row. Rows are handed out as widgets are added, so
// the order of the table decides the order on screen.
struct GridState {
    QGridLayout *grid = nullptr;
    int row = 0;
};
}

// The fixed parts come first (buttons, scroll area, group boxes), then a pass over the table fills
// the group boxes. The table names its containers by object name, so a container must exist and be
// named before the first row that refers to it.
void Ui_ktl_parameter::setupUi(QWidget *form)
{
    if (form->objectName().isEmpty())
        form->setObjectName(QStringLiteral("ktl_parameter"));
    form->resize(529, 1199);
    form->setMinimumSize(300, 400);
    form->setWindowIcon(QIcon(QStringLiteral(":/parameter_icon.png")));
    gridLayout = new QGridLayout(form);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));

    QFont buttonFont(QStringLiteral("Segoe UI"), 10);
    auto command = [&](const char *name, const char *icon, int row, int column) {
        auto *b = new QCommandLinkButton(form);
        b->setObjectName(QLatin1String(name));
        b->setFont(buttonFont);
        b->setIcon(QIcon(QLatin1String(icon)));
        b->setIconSize(QSize(30, 30));
        gridLayout->addWidget(b, row, column);
        return b;
    };
    commandLinkButton_ResetTracks = command("commandLinkButton_ResetTracks", ":/reset_icon.png", 1, 0);
    commandLinkButton_LoadParameterFile = command("commandLinkButton_LoadParameterFile", ":/load_param_icon.png", 1, 1);
    commandLinkButton_SetDefaultParameter = command("commandLinkButton_SetDefaultParameter", ":/default_param_icon.png", 3, 0);
    commandLinkButton_SaveParameterFile = command("commandLinkButton_SaveParameterFile", ":/save_param_icon.png", 3, 1);

    scrollArea = new QScrollArea(form);
    scrollArea->setObjectName(QStringLiteral("scrollArea"));
    scrollArea->setWidgetResizable(true);
    scrollArea->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContentsOnFirstShow);
    scrollAreaWidgetContents_2 = new QWidget();
    scrollAreaWidgetContents_2->setObjectName(QStringLiteral("scrollAreaWidgetContents_2"));
    auto *contents = new QGridLayout(scrollAreaWidgetContents_2);
    contents->setObjectName(QStringLiteral("gridLayout_contents"));

    QHash<QString, GridState> grids;
    auto group = [&](QWidget *parent, const char *name, const char *title) {
        auto *g = new QGroupBox(parent);
        g->setObjectName(QLatin1String(name));
        g->setTitle(QString::fromUtf8(title));
        GridState state;
        state.grid = new QGridLayout(g);
        grids.insert(g->objectName(), state);
        return g;
    };
    // Puts a widget on a row of its own. The calls below pass a span of 4, since parameter rows
    // can reach column 3 with their "at Range" box.
    auto addRow = [&](const QString &container, QWidget *w, int span = 1) {
        GridState &s = grids[container];
        s.grid->addWidget(w, s.row++, 0, 1, span);
    };

    // Version
    QGroupBox *version = group(scrollAreaWidgetContents_2, "groupBox_Version", "Version");
    auto versionRow = [&](const char *caption, const char *name, QLabel **out) {
        GridState &s = grids[QStringLiteral("groupBox_Version")];
        s.grid->addWidget(new QLabel(QString::fromLatin1(caption), version), s.row, 0);
        auto *value = new QLabel(QStringLiteral("---"), version);
        value->setObjectName(QLatin1String(name));
        s.grid->addWidget(value, s.row++, 1);
        *out = value;
    };
    versionRow("Product Code", "label_ProductCode", &label_ProductCode);
    versionRow("Tracker Version", "label_TrackerVersion", &label_TrackerVersion);
    versionRow("Release Date", "label_TrackerReleaseDate", &label_TrackerReleaseDate);
    versionRow("Compilation Date", "label_TrackerCompileDate", &label_TrackerCompileDate);

    QWidget *c = scrollAreaWidgetContents_2;
    QGroupBox *app = group(c, "groupBox_AppConfig", "Application Configuration");
    QGroupBox *limits = group(c, "groupBox_TargetLimitation", "Target Limitation");
    QGroupBox *filter = group(c, "groupBox_Filter", "Filter");
    QGroupBox *gates = group(c, "groupBox_Gates", "Gates");
    group(gates, "groupBox_Circular", "Circular");
    QGroupBox *clustering = group(c, "groupBox_Clustering", "Clustering");
    group(clustering, "groupBox_DBScan", "DBScan");
    QGroupBox *handling = group(c, "groupBox_TrackHandling", "Track Handling");
    group(handling, "groupBox_Release", "Release");
    group(handling, "groupBox_Termination", "Termination");
    group(handling, "groupBox_Plausibilisation", "Plausibilisation");
    group(handling, "groupBox_StopAndGo", "Stop and Go");
    for (const char *inner : {"groupBox_Circular", "groupBox_DBScan"}) {
        QGroupBox *g = scrollAreaWidgetContents_2->findChild<QGroupBox *>(QLatin1String(inner));
        addRow(g->parentWidget()->objectName(), g, 4);
    }
    for (const char *inner : {"groupBox_Release", "groupBox_Termination", "groupBox_Plausibilisation",
                              "groupBox_StopAndGo"})
        addRow(QStringLiteral("groupBox_TrackHandling"),
               scrollAreaWidgetContents_2->findChild<QGroupBox *>(QLatin1String(inner)), 4);
    {
        GridState &s = grids[QStringLiteral("groupBox_TargetLimitation")];
        auto *min = new QLabel(QStringLiteral("min"), limits);
        auto *max = new QLabel(QStringLiteral("max"), limits);
        min->setAlignment(Qt::AlignCenter);
        max->setAlignment(Qt::AlignCenter);
        s.grid->addWidget(min, 0, 1);
        s.grid->addWidget(max, 0, 2);
        s.row = 1;
    }

    int count = 0;
    const ktl_parameterWidget *table = ktl_parameterWidgets(&count);
    for (int i = 0; i < count; ++i) {
        const ktl_parameterWidget &p = table[i];
        const QString container = QLatin1String(p.container);
        QGroupBox *parent = scrollAreaWidgetContents_2->findChild<QGroupBox *>(container);
        GridState &s = grids[container];
        const QString name = QLatin1String(p.objectName);
        QWidget *w = nullptr;
        if (p.kind == ktl_widgetKind::Group) {
            QGroupBox *g = group(parent, p.objectName, p.caption);
            g->setCheckable(true);
            g->setChecked(p.formValue != 0.0);
            s.grid->addWidget(g, s.row++, 0, 1, 4);
            w = g;
            if (name == QLatin1String("groupBox_RainFilter"))
                groupBox_RainFilter = g;
        } else if (p.kind == ktl_widgetKind::Check) {
            auto *box = new QCheckBox(QString::fromUtf8(p.caption), parent);
            box->setChecked(p.formValue != 0.0);
            s.grid->addWidget(box, s.row++, 0);
            w = box;
        } else {
            QAbstractSpinBox *spin;
            if (p.kind == ktl_widgetKind::DoubleSpin) {
                auto *d = new QDoubleSpinBox(parent);
                // Decimals and range come before the value because setValue() rounds and limits to
                // the settings in force: with Qt's default maximum of 99.99, a value of 250 would
                // be cut to 99.99.
                d->setDecimals(p.decimals);
                d->setRange(p.minimum, p.maximum);
                d->setSingleStep(p.step);
                d->setSuffix(QString::fromUtf8(p.suffix));
                d->setValue(p.formValue);
                spin = d;
            } else {
                auto *b = new QSpinBox(parent);
                b->setRange(int(p.minimum), int(p.maximum));
                b->setSingleStep(int(p.step));
                b->setValue(int(p.formValue));
                spin = b;
            }
            w = spin;
            const QString caption = QString::fromUtf8(p.caption);
            // The check box must be the row just before this one: it has already advanced s.row,
            // hence s.row - 1.
            if (name == QLatin1String("doubleSpinBox_InstallationPitchAngle")) {
                s.grid->addWidget(spin, s.row - 1, 1);  // beside its check box
            } else if (name == QLatin1String("spinBox_removeTrack")) {
                pushButton_removeTrack = new QPushButton(parent);
                pushButton_removeTrack->setObjectName(QStringLiteral("pushButton_removeTrack"));
                pushButton_removeTrack->setToolTip(
                    QStringLiteral("Hides the track with this object id from the tracker's output."));
                s.grid->addWidget(pushButton_removeTrack, s.row, 0);
                s.grid->addWidget(spin, s.row++, 1);
            } else if (container == QLatin1String("groupBox_TargetLimitation")) {
                // A limit takes two table rows, min before max, on one grid row. The min box
                // leaves s.row alone and the max box advances it: the first pair lands on (1,1)
                // and (1,2), and the next pair starts on row 2.
                const bool isMax = name.endsWith(QLatin1String("Max"));
                if (!isMax)
                    s.grid->addWidget(new QLabel(caption, parent), s.row, 0);
                s.grid->addWidget(spin, isMax ? s.row++ : s.row, isMax ? 2 : 1);
            } else if (caption == QLatin1String("at Range")) {
                // Shares the grid row of the widget before it. If that one was put on row 4, s.row
                // is 5 now, and label and box go to row 4, columns 2 and 3. s.row stays as it is.
                auto *label = new QLabel(caption, parent);
                label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
                s.grid->addWidget(label, s.row - 1, 2);
                s.grid->addWidget(spin, s.row - 1, 3);
            } else {
                auto *label = new QLabel(caption, parent);
                if (name == QLatin1String("doubleSpinBox_rainFilterThreshold"))
                    label->setObjectName(QStringLiteral("label_rainFilterThreshold"));
                s.grid->addWidget(label, s.row, 0);
                s.grid->addWidget(spin, s.row++, 1);
            }
        }
        w->setObjectName(name);
        widgets.insert(name, w);
    }

    const int rows[] = {0, 1, 3, 4, 5, 6, 7};
    int k = 0;
    for (QGroupBox *g : {version, app, limits, filter, gates, clustering, handling})
        contents->addWidget(g, rows[k++], 0, 1, 2);
    contents->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 8, 0);
    // setWidget() brings the contents under the form. That must happen before
    // connectSlotsByName(), which searches the form's children for the buttons.
    scrollArea->setWidget(scrollAreaWidgetContents_2);
    gridLayout->addWidget(scrollArea, 4, 0, 1, 2);

    retranslateUi(form);
    // Connects slots such as on_pushButton_removeTrack_clicked by object name. Renaming only the
    // button or only the slot drops the connection without a compile error.
    QMetaObject::connectSlotsByName(form);
}

void Ui_ktl_parameter::retranslateUi(QWidget *form)
{
    form->setWindowTitle(QStringLiteral("Form"));
    commandLinkButton_ResetTracks->setText(QStringLiteral("Reset Tracks"));
    commandLinkButton_SaveParameterFile->setText(QStringLiteral("Save Parameter File"));
    commandLinkButton_LoadParameterFile->setText(QStringLiteral("Load Parameter File"));
    commandLinkButton_SetDefaultParameter->setText(QStringLiteral("Set Default Parameter"));
    pushButton_removeTrack->setText(QStringLiteral("Remove Track with ID"));
    for (QLabel *l : {label_ProductCode, label_TrackerVersion, label_TrackerReleaseDate, label_TrackerCompileDate})
        l->setText(QStringLiteral("---"));
}

// Borrows the tracker and its lock, and both must outlive the window. Nothing is read from the
// tracker here: refreshParameters() must follow to fill and enable the boxes.
ktl_parameter::ktl_parameter(tt_tracker *t, QMutex *lock)
    : QWidget(nullptr)
    , ui(new Ui_ktl_parameter)
    , tracker(t)
    , trackerLock(lock)
{
    ktl_registerMetaTypes();
    ui->setupUi(this);
    setWindowTitle(QStringLiteral("Tracker Parameter"));
    platform::fitToAvailableScreen(this);
    utils = new ktl_utils(this);
    product = QStringLiteral("Qarn-7320");
    ui->label_ProductCode->setText(product);
    ui->groupBox_RainFilter->hide();
    // A disabled box cannot be edited, so no form value is sent by hand before the tracker's own
    // value has been read. refreshParameters() enables the boxes it reads; one whose id is missing
    // from kRefreshOrder stays disabled.
    for (QDoubleSpinBox *w : findChildren<QDoubleSpinBox *>())
        w->setEnabled(false);
    for (QSpinBox *w : findChildren<QSpinBox *>())
        w->setEnabled(false);
    for (QCheckBox *w : findChildren<QCheckBox *>())
        w->setEnabled(false);
    ui->widgets.value(QStringLiteral("spinBox_removeTrack"))->setEnabled(true);

    // One handler per parameter widget: a finished edit (or a click) sends
    // the widget's value to the tracker's parameter of the same row.
    int count = 0;
    const ktl_parameterWidget *table = ktl_parameterWidgets(&count);
    for (int i = 0; i < count; ++i) {
        const ktl_parameterWidget &p = table[i];
        // Rows of type None get no handler. Neither does the hide-object id, which is sent only by
        // its button: leaving the box after typing a number must not hide a track.
        if (p.type == ktl_valueType::None || p.id == TT_PARAMETER_UI32_TRACK_HIDE_OBJECT_ID)
            continue;
        QWidget *w = ui->widgets.value(QLatin1String(p.objectName));
        const uint32_t id = p.id;
        const QString name = QLatin1String(p.parameterName);
        if (auto *d = qobject_cast<QDoubleSpinBox *>(w)) {
            // editingFinished also fires when the box merely loses focus, even with an unchanged
            // value, which is why valueToSend() picks the value. setValue() does not fire it, so
            // showing the value read back cannot start another send. id and name are captured by
            // copy, as they end with this loop pass.
            connect(d, &QDoubleSpinBox::editingFinished, this, [this, d, id, name] {
                applyF32Parameter(d, id, name, valueToSend(d), 1.0f);
            });
        } else if (auto *s = qobject_cast<QSpinBox *>(w)) {
            if (p.type == ktl_valueType::SI16)
                connect(s, &QSpinBox::editingFinished, this, [this, s, id, name] {
                    applySI16Parameter(s, id, name, int16_t(s->value()));
                });
            else
                connect(s, &QSpinBox::editingFinished, this, [this, s, id, name] {
                    applyUI16Parameter(s, id, name, uint16_t(s->value()));
                });
        } else if (auto *c = qobject_cast<QCheckBox *>(w)) {
            // clicked comes from the user or from resend(), not from setChecked(), so the
            // read-back in applyFlag() does not call this handler again.
            connect(c, &QCheckBox::clicked, this, [this, c, id, name](bool checked) {
                applyFlag(c, id, name, checked);
            });
        } else if (auto *g = qobject_cast<QGroupBox *>(w)) {
            connect(g, &QGroupBox::clicked, this, [this, g, id, name](bool checked) {
                applyFlag(g, id, name, checked);
            });
        }
    }
}

ktl_parameter::~ktl_parameter()
{
    delete utils;
    delete ui;
}

// Handles a value the tracker did not take and tells the caller whether to go on to the read-back.
// During a load it returns false: the widget keeps the loaded value, so that a later round can
// send it again. Otherwise it warns and returns true, and the read-back replaces the refused
// value.
bool ktl_parameter::refused(QObject *widget, const QString &name)
{
    if (loading) {
        // One entry per widget, because the loading loop compares the list's length from round to
        // round.
        if (!refusedWhileLoading.contains(widget))
            refusedWhileLoading.append(widget);
        return false;
    }
    Prompts::instance().warning(this, kSetTitle, QStringLiteral("Can not set value for ") + name,
                                QMessageBox::Ok);
    return true;
}

// Sends a widget's present value again by raising the same signal a user's edit would, so the
// handler from the constructor runs with its own id and type.
void ktl_parameter::resend(QObject *widget)
{
    if (auto *spin = qobject_cast<QAbstractSpinBox *>(widget))
        emit spin->editingFinished();
    else if (auto *box = qobject_cast<QCheckBox *>(widget))
        emit box->clicked(box->isChecked());
    else if (auto *group = qobject_cast<QGroupBox *>(widget))
        emit group->clicked(group->isChecked());
}

void ktl_parameter::applyF32Parameter(QObject *sender, uint32_t id, const QString &name, float value,
                                      float scale)
{
    auto *w = qobject_cast<QDoubleSpinBox *>(sender);
    if (!w) {
        Prompts::instance().warning(this, QStringLiteral("Conversion error"),
                                    QStringLiteral("Can not convert QObject to QWidget."));
        return;
    }
    // The lock covers just the call. refused() may open a message box, and holding the lock
    // through it would keep the tracker thread's cycles waiting. A missing tracker counts as a
    // refusal with status 1.
    int status;
    {
        QMutexLocker guard(trackerLock);
        status = tracker ? tracker->setParameterF32(id, value) : 1;
    }
    if (status != 0 && !refused(w, name))
        return;
    // Accepted or refused, the box shows what the tracker holds now (the
    // tracker may limit or round what it takes).
    float back = 0.0f;
    int read;
    {
        QMutexLocker guard(trackerLock);
        read = tracker ? tracker->getParameterF32(id, &back) : 1;
    }
    if (read == 0 && scale != 0.0f)
        showF32(w, back / scale);
}

// Shows a value and records it next to what the box made of it. A box with two decimals given
// 0.0436 shows 0.04, so the entry holds exact 0.0436 and shown 0.04. The shown part is read from
// the box after setValue(), because the box may round or limit it.
void ktl_parameter::showF32(QDoubleSpinBox *box, float value)
{
    box->setValue(double(value));
    shownF32.insert(box, ShownF32{value, box->value()});
}

// Keeps a finished edit without a change from altering the tracker. In the example of showF32(),
// an untouched 0.04 sends 0.0436; after an edit to 0.05 the box differs from the entry and 0.05 is
// sent. The doubles can be compared exactly because both come from the same box.
float ktl_parameter::valueToSend(QDoubleSpinBox *box) const
{
    const auto it = shownF32.constFind(box);
    if (it != shownF32.constEnd() && box->value() == it->shown)
        return it->exact;
    return float(box->value());
}

// The three whole-number kinds differ only in the tracker call: each sends
// the value, then shows the value the tracker holds.
template <typename T>
void ktl_parameter::applyIntParameter(QObject *sender, uint32_t id, const QString &name, T value,
                                      int (tt_tracker::*set)(uint32_t, T),
                                      int (tt_tracker::*get)(uint32_t, T *))
{
    auto *w = qobject_cast<QSpinBox *>(sender);
    if (!w) {
        Prompts::instance().warning(this, QStringLiteral("Conversion error"),
                                    QStringLiteral("Can not convert QObject to QWidget."));
        return;
    }
    int status;
    {
        QMutexLocker guard(trackerLock);
        status = tracker ? (tracker->*set)(id, value) : 1;
    }
    if (status != 0 && !refused(w, name))
        return;
    T back = 0;
    int read;
    {
        QMutexLocker guard(trackerLock);
        read = tracker ? (tracker->*get)(id, &back) : 1;
    }
    if (read == 0)
        w->setValue(int(back));
}

void ktl_parameter::applyUI16Parameter(QObject *sender, uint32_t id, const QString &name, uint16_t value)
{
    applyIntParameter(sender, id, name, value, &tt_tracker::setParameterUI16, &tt_tracker::getParameterUI16);
}

void ktl_parameter::applySI16Parameter(QObject *sender, uint32_t id, const QString &name, int16_t value)
{
    applyIntParameter(sender, id, name, value, &tt_tracker::setParameterSI16, &tt_tracker::getParameterSI16);
}

void ktl_parameter::applyUI32Parameter(QObject *widget, uint32_t id, const QString &name, uint32_t value)
{
    applyIntParameter(widget, id, name, value, &tt_tracker::setParameterUI32, &tt_tracker::getParameterUI32);
}

// Flags travel as 16-bit numbers, 1 for checked and 0 for unchecked, and a non-zero value read
// back counts as checked. The sender may be a check box or a checkable group box, so it is cast
// only at the end.
void ktl_parameter::applyFlag(QObject *sender, uint32_t id, const QString &name, bool checked)
{
    int status;
    {
        QMutexLocker guard(trackerLock);
        status = tracker ? tracker->setParameterUI16(id, checked ? 1 : 0) : 1;
    }
    if (status != 0 && !refused(sender, name))
        return;
    uint16_t back = 0;
    int read;
    {
        QMutexLocker guard(trackerLock);
        read = tracker ? tracker->getParameterUI16(id, &back) : 1;
    }
    if (read != 0)
        return;
    if (auto *c = qobject_cast<QCheckBox *>(sender))
        c->setChecked(back != 0);
    else if (auto *g = qobject_cast<QGroupBox *>(sender))
        g->setChecked(back != 0);
}

// Fills the form from the tracker in stages: version, release date, compile date, then the
// parameters. The first failed read ends it with that status, apart from the compile date, whose
// failure just leaves its label alone. Widgets already filled keep their new values and later ones
// stay untouched. Returns 0 when the parameters have been read.
int ktl_parameter::refreshParameters()
{
    if (!tracker)
        return 1;
    uint32_t major = 0, digits = 0, minor = 0, date = 0;
    int status;
    {
        QMutexLocker guard(trackerLock);
        status = tracker->getParameterUI32(TT_PARAMETER_UI32_VERSION_MAJOR, &major);
        if (status == 0)
            status = tracker->getParameterUI32(TT_PARAMETER_UI32_VERSION_MINOR_DIGITS, &digits);
        if (status == 0)
            status = tracker->getParameterUI32(TT_PARAMETER_UI32_VERSION_MINOR, &minor);
    }
    if (status != 0)
        return status;
    // The minor number is padded with zeros to the digit count given by the tracker: major 2,
    // digits 3 and minor 7 give v2.007.
    const QString version = QStringLiteral("v") + QString::number(major) + QLatin1Char('.')
                            + QStringLiteral("%1").arg(minor, int(digits), 10, QLatin1Char('0'));
    ui->label_TrackerVersion->setText(version);
    emit signalSetTrackerVersion(version);
    {
        QMutexLocker guard(trackerLock);
        status = tracker->getParameterUI32(TT_PARAMETER_UI32_RELEASE_DATE, &date);
    }
    if (status != 0)
        return status;
    // Turns an eight-digit year-month-day number around: 12345678 becomes 78.56.1234.
    const QString d = QString::number(date);
    ui->label_TrackerReleaseDate->setText(d.mid(6, 2) + QLatin1Char('.') + d.mid(4, 2) + QLatin1Char('.') + d.left(4));
    char compiled[16] = {};
    uint16_t length = 0;
    {
        QMutexLocker guard(trackerLock);
        status = tracker->getCompileDate(compiled, &length);
    }
    if (status == 0 && length == 11)
        ui->label_TrackerCompileDate->setText(QString::fromLatin1(compiled, 11));

    // Ids without a table row are skipped. The lock is taken anew for each parameter, so a cycle
    // does not have to wait for the whole list.
    for (uint32_t id : kRefreshOrder) {
        const ktl_parameterWidget *p = ktl_parameterWidgetForId(id);
        if (!p)
            continue;
        QWidget *w = ui->widgets.value(QLatin1String(p->objectName));
        QMutexLocker guard(trackerLock);
        switch (p->type) {
        case ktl_valueType::F32: {
            float v = 0.0f;
            status = tracker->getParameterF32(id, &v);
            // Unlocked before the widget is touched: setting a value emits signals, and a slot
            // that locked the tracker again would deadlock, since the mutex is not recursive.
            guard.unlock();
            if (status != 0)
                return status;
            // The exact value: a rounded one would be sent back by the next
            // finished edit and change the tracker.
            if (auto *d = qobject_cast<QDoubleSpinBox *>(w)) {
                d->setEnabled(true);
                showF32(d, v);
            }
            break;
        }
        case ktl_valueType::UI16: {
            uint16_t v = 0;
            status = tracker->getParameterUI16(id, &v);
            guard.unlock();
            if (status != 0)
                return status;
            w->setEnabled(true);
            if (auto *s = qobject_cast<QSpinBox *>(w))
                s->setValue(v);
            else if (auto *c = qobject_cast<QCheckBox *>(w))
                c->setChecked(v != 0);
            else if (auto *g = qobject_cast<QGroupBox *>(w))
                g->setChecked(v != 0);
            break;
        }
        case ktl_valueType::SI16: {
            int16_t v = 0;
            status = tracker->getParameterSI16(id, &v);
            guard.unlock();
            if (status != 0)
                return status;
            w->setEnabled(true);
            if (auto *s = qobject_cast<QSpinBox *>(w))
                s->setValue(v);
            break;
        }
        default:
            break;
        }
    }
    // This number is not read from the tracker, it just goes back to 0. Setting it sends nothing;
    // only the remove button does.
    if (auto *remove = qobject_cast<QSpinBox *>(ui->widgets.value(QStringLiteral("spinBox_removeTrack")))) {
        remove->setEnabled(true);
        remove->setValue(0);
    }
    return 0;
}

void ktl_parameter::slotSetProductCode(QString newProduct)
{
    // An unknown product is refused before anything reaches the tracker, so
    // a refusal leaves the tracker and the widgets as they were.
    if (newProduct != QLatin1String("Qarn-7320")) {
        Prompts::instance().warning(this, QStringLiteral("Tracking Parameter"), QStringLiteral("Invalid Product Code"));
        return;
    }
    // Four steps follow: reset, cycle time, product defaults, refresh. A failed step warns and the
    // next still runs, and the refresh comes last so that the form shows what the tracker ended up
    // with. Without a tracker each of the first two steps warns, and the last two share a third
    // warning.
    const QString title = QStringLiteral("Tracker Default Parameter");
    const QString text = QStringLiteral("Can not set default parameter because of unresolved function.");
    int reset, cycle;
    {
        QMutexLocker guard(trackerLock);
        reset = tracker ? tracker->setParameterUI16(TT_PARAMETER_UI16_RESET_TO_DEFAULT, 1) : 1;
    }
    if (reset != 0)
        Prompts::instance().warning(this, title, text);
    {
        QMutexLocker guard(trackerLock);
        cycle = tracker ? tracker->setParameterF32(TT_PARAMETER_F32_CYCLE_TIME, 0.05f) : 1;
    }
    if (cycle != 0)
        Prompts::instance().warning(this, title, text);
    int defaults;
    {
        QMutexLocker guard(trackerLock);
        defaults = tracker ? tracker->setDefaultParameters(TT_PRODUCT_CODE_DEFAULT, 0) : 1;
    }
    const int refreshed = refreshParameters();
    if (defaults != 0 || refreshed != 0)
        Prompts::instance().warning(this, QStringLiteral("Tracking Parameter"),
                                    QStringLiteral("Can not get tracking parameter because of unresolved function."));
    ui->label_ProductCode->setText(newProduct);
    product = newProduct;
}

void ktl_parameter::slotResetAllTracks()
{
    // The lock ends before the message and the signals: a directly connected slot may then lock
    // the tracker itself without a deadlock.
    int status;
    {
        QMutexLocker guard(trackerLock);
        status = tracker ? tracker->resetAllTracks() : 1;
    }
    if (status != 0)
        Prompts::instance().warning(this, kSetTitle, QStringLiteral("Can not reset tracks"));
    // The plots are told once the tracker's tracks are gone, so that the
    // next cycle they draw cannot hold a track that was just removed.
    emit signalRemoveAllTracksFromPlot();
    emit signalRemoveAllTracksFromHistoryPlot();
}

void ktl_parameter::on_commandLinkButton_ResetTracks_clicked()
{
    slotResetAllTracks();
}

void ktl_parameter::on_commandLinkButton_SetDefaultParameter_clicked()
{
    slotSetProductCode(product);
}

void ktl_parameter::on_pushButton_removeTrack_clicked()
{
    // Unlike the other parameters, this number is sent only on a click. applyUI32Parameter() then
    // shows the id the tracker holds, after a warning if the number was refused.
    auto *box = qobject_cast<QSpinBox *>(ui->widgets.value(QStringLiteral("spinBox_removeTrack")));
    if (box)
        applyUI32Parameter(box, TT_PARAMETER_UI32_TRACK_HIDE_OBJECT_ID,
                           QStringLiteral("TT_PARAMETER_UI32_TRACK_HIDE_OBJECT_ID"), uint32_t(box->value()));
}

void ktl_parameter::on_commandLinkButton_SaveParameterFile_clicked()
{
    writer = new qRecordParams(product + QStringLiteral("_TrafficTracker"));
    if (!writer->isRecordingActive())
        writer->setRecordingActive(true);
    writer->collectParameters(this, 0xFFFFFFDF);
    const QString saved = writer->save(QString());
    // An empty result alone is not taken as a failure; the warning needs an error text too.
    if (saved.isEmpty() && !writer->lastError().isEmpty())
        Prompts::instance().warning(this, QStringLiteral("Save Parameter File"),
                                    QStringLiteral("The parameter file could not be written: ") + writer->lastError());
    delete writer;
    writer = nullptr;
}

void ktl_parameter::on_commandLinkButton_LoadParameterFile_clicked()
{
    reader = new qPlaybackParams();
    QSet<QString> names;
    int count = 0;
    const ktl_parameterWidget *table = ktl_parameterWidgets(&count);
    for (int i = 0; i < count; ++i)
        names.insert(QLatin1String(table[i].objectName));
    reader->setAllowedNames(names);
    const QString loaded = reader->openFile(QString());
    QString problem = reader->lastError();
    if (!loaded.isEmpty()) {
        // From here refused() collects widgets instead of warning. The flag must be set before
        // applyToWidgets(), or a value that depends on one loaded later would be reported and
        // overwritten by the read-back.
        loading = true;
        refusedWhileLoading.clear();
        if (!reader->applyToWidgets(this))
            problem = reader->lastError();
        // Values refused because of another value not yet loaded go again,
        // as long as each round gets at least one more in.
        while (!refusedWhileLoading.isEmpty()) {
            // Works on a copy, since resend() can fill the list again. With three widgets refused,
            // a round that leaves two leads to another; if two remain again, 2 >= 2 ends the loop.
            // The list must shrink for each further round, so the loop comes to an end.
            const QList<QObject *> again = refusedWhileLoading;
            refusedWhileLoading.clear();
            for (QObject *w : again)
                resend(w);
            if (refusedWhileLoading.size() >= again.size())
                break;
        }
        loading = false;
        // What the tracker still refuses is reported and read back.
        const QList<QObject *> left = refusedWhileLoading;
        refusedWhileLoading.clear();
        // loading is false now, so this last try takes the warning path of refused(): one message
        // per widget still refused, and the tracker's value back in the box.
        for (QObject *w : left)
            resend(w);
    }
    if (!problem.isEmpty())
        Prompts::instance().warning(this, QStringLiteral("Load Parameter File"),
                                    QStringLiteral("The parameter file was not loaded. ") + problem);
    delete reader;
    reader = nullptr;
}

// Sends a fixed set of values and stops at the first refusal with its status; entries before it
// stay in force. It returns 1 without a tracker. No message is shown and no widget is updated
// here: the form catches up at the next refreshParameters().
int ktl_parameter::setPresetParameters()
{
    struct Entry {
        bool f32;
        uint32_t id;
        float value;
    };
    static const Entry entries[] = {{true, 259, 250.0f}, {true, 261, 85.0f}, {true, 512, 2.5f},
                                    {true, 514, 4.0f},   {true, 516, 0.04f}, {true, 1024, 2.5f},
                                    {false, 1026, 160},  {true, 1040, 4.0f}};
    // One lock covers the whole list, unlike the per-call locks elsewhere, so no cycle runs with
    // half of the preset. Calling refreshParameters() or an apply method from inside would
    // deadlock.
    QMutexLocker guard(trackerLock);
    if (!tracker)
        return 1;
    for (const Entry &e : entries) {
        const int status = e.f32 ? tracker->setParameterF32(e.id, e.value)
                                 : tracker->setParameterUI16(e.id, uint16_t(e.value));
        if (status != 0)
            return status;
    }
    return 0;
}

// Runs one tracker call under the lock, or nothing without a tracker. The do/while (0) makes it a
// single statement, so it can stand under an if with a semicolon after it. Anything the call
// returns is dropped.
#define KTL_LOCKED(call)                    \
    do {                                    \
        QMutexLocker guard(trackerLock);    \
        if (tracker)                        \
            tracker->call;                  \
    } while (0)

void ktl_parameter::slotSetIgnoreZone(tt_ignore_zone_t *pIgnoreZones, uint16_it nrOfIgnoreZones)
{
    KTL_LOCKED(setIgnoreZones(pIgnoreZones, nrOfIgnoreZones));
}

void ktl_parameter::slotGetIgnoreZone(tt_ignore_zone_t *pIgnoreZones)
{
    // No count goes with the buffer: the caller must provide room for all the zones the tracker
    // writes. Without a tracker the buffer stays untouched.
    if (pIgnoreZones)
        KTL_LOCKED(getIgnoreZones(pIgnoreZones));
}

void ktl_parameter::slotSetEventZone(tt_event_zone_t *pEventZones, uint16_it nrOfEventZones)
{
    KTL_LOCKED(setEventZones(pEventZones, nrOfEventZones));
}

void ktl_parameter::slotGetEventZone(tt_event_zone_t *pEventZones)
{
    if (pEventZones)
        KTL_LOCKED(getEventZones(pEventZones));
}

void ktl_parameter::slotSetUnitTypes(tt_UnitType_t distanceUnit, tt_UnitType_t velocityUnit)
{
    KTL_LOCKED(setUnitTypes(distanceUnit, velocityUnit));
}

void ktl_parameter::slotSetInstallationHeight(float32_it height)
{
    KTL_LOCKED(setInstallationHeight(height));
}

void ktl_parameter::slotGetInstallationHeight(float32_it *pHeight)
{
    // The result comes back through the pointer, so the caller should set a starting value:
    // without a tracker nothing is written.
    if (pHeight)
        KTL_LOCKED(getInstallationHeight(pHeight));
}

void ktl_parameter::slotSetInstallationAngle(float32_it angle)
{
    KTL_LOCKED(setInstallationAngle(angle));
}

void ktl_parameter::slotGetInstallationAngle(float32_it *pAngle)
{
    if (pAngle)
        KTL_LOCKED(getInstallationAngle(pAngle));
}

void ktl_parameter::slotSetHighwayMode(uint8_it mode)
{
    KTL_LOCKED(setHighwayMode(mode));
}

void ktl_parameter::slotSetMaxStopTime(uint16_it maxtime)
{
    KTL_LOCKED(setMaxStopTime(maxtime));
}

// Reads into a uint16_it although slotSetHighwayMode() takes a uint8_it, so the caller's variable
// must be of the wider type.
void ktl_parameter::slotGetHighwayMode(uint16_it *mode)
{
    if (mode)
        KTL_LOCKED(getHighwayMode(mode));
}

void ktl_parameter::slotSetSimulationMode(uint8_it mode)
{
    KTL_LOCKED(setSimulationMode(mode));
}

// Has the same difference in width as the highway mode pair: uint8_it in, uint16_it out. With a
// null pointer it returns without taking the lock.
void ktl_parameter::slotGetSimulationMode(uint16_it *mode)
{
    if (mode)
        KTL_LOCKED(getSimulationMode(mode));
}
