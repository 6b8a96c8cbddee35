// The wizard window: construction, the page tree and the Next buttons, the
// sensor selector, refreshing a page from the site plan, help, closing, and
// sending the configuration.

#include "wizard.h"

#include "windowfit.h"
#include <QAbstractSpinBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QStyle>

#include <QApplication>
#include <QBuffer>
#include <QCloseEvent>
#include <QCryptographicHash>
#include <QDateTime>
#include <QPixmap>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTreeWidgetItemIterator>
#include <QUrl>
#include <QWindow>

#include <utility>

#include "conditiondialog.h"
#include "platform.h"
#include "projectfile.h"
#include "projectreader.h"
#include "prompts.h"
#include "storedvalue.h"
#include "swplot.h"
#include "ui_wizard.h"

namespace {

struct PageEntry {
    const char *text;
    int page;
    edit_mode_t mode;
};

// Tree item text, page index and the plan's edit mode while the page shows.
const PageEntry kPages[] = {
    {"Welcome", 0, EDIT_MODE_NONE},
    {"Site Plan", 1, EDIT_MODE_NONE},
    {"Background", 2, EDIT_MODE_BACKGROUND},
    {"Reference Length", 3, EDIT_MODE_REFERENCE_LENGTH},
    {"Sensor Position", 4, EDIT_MODE_SENSOR_POSITION},
    {"Save Configuration", 5, EDIT_MODE_NONE},
    {"Event Zones", 6, EDIT_MODE_EVENT_ZONES},
    {"Ignore Zones", 7, EDIT_MODE_IGNORE_ZONES},
    {"Lineals", 8, EDIT_MODE_MEASURE_DISTANCE},
    {"Text label", 9, EDIT_MODE_TEXT_LABEL},
};

const char *const kTitle = "Verdanta SE";

// The scroll area around a page's controls. It asks for the room its
// controls need, so that they scroll only where the window is short, and
// never sideways: a narrowed page stacks its controls into a column first
// (wizard::setNarrowPages), and its sentences wrap.
class PageScroller : public QScrollArea
{
public:
    using QScrollArea::QScrollArea;
    QSize sizeHint() const override
    {
        return widget() ? widget()->sizeHint() + QSize(verticalScrollBar()->sizeHint().width(), 0)
                        : QScrollArea::sizeHint();
    }
    // As wide as the controls, never wider; a few lines high at least.
    QSize minimumSizeHint() const override
    {
        if (!widget())
            return QScrollArea::minimumSizeHint();
        return QSize(widget()->minimumSizeHint().width() + verticalScrollBar()->sizeHint().width(),
                     3 * fontMetrics().height());
    }
    // Wrapped texts grow taller as the page gets narrower: the window
    // measures the page at the width it gets.
    bool hasHeightForWidth() const override { return widget() && widget()->hasHeightForWidth(); }
    int heightForWidth(int width) const override
    {
        const int inner = qMax(width - verticalScrollBar()->sizeHint().width(), widget()->minimumSizeHint().width());
        const int h = widget()->heightForWidth(inner);
        return h < 0 ? widget()->sizeHint().height() : qMax(h, widget()->minimumSizeHint().height());
    }
};

// Drops the sizes kept by the layouts and widgets from `layout` up to its
// window, hidden pages' included, so that a size asked next is measured.
void remeasureUpwards(QLayout *layout)
{
    for (QObject *o = layout; o; o = o->parent()) {
        if (auto *l = qobject_cast<QLayout *>(o)) {
            l->invalidate();
        } else if (auto *w = qobject_cast<QWidget *>(o)) {
            w->updateGeometry(); // the size its parent's layout keeps of it
            if (w->isWindow())
                break;
        }
    }
}

const float kFeetToMetres = 0.3048f;
const float kMetresToFeet = 3.28084f;

} // namespace

wizard::wizard(QWidget *parent, swplot *plot, int brandingVariant_)
    : QWidget(parent)
    , ui(new Ui_wizard)
{
    ui->setupUi(this);
    {
        // An added condition must stay readable when the page is short: the
        // table keeps its header, four rows and the scroll bar its many
        // columns need.
        QTableView *t = ui->tableViewConditionlist;
        const int header = qMax(t->horizontalHeader()->sizeHint().height(), t->fontMetrics().height() + 8);
        t->setMinimumHeight(header + 4 * t->verticalHeader()->defaultSectionSize()
                            + t->horizontalScrollBar()->sizeHint().height() + 2 * t->frameWidth());
    }
    // A value box is never narrower than its longest value with its suffix.
    for (QAbstractSpinBox *box : findChildren<QAbstractSpinBox *>())
        if (box->maximumWidth() < box->minimumSizeHint().width())
            box->setMaximumWidth(box->minimumSizeHint().width());
    // The item selectors are empty when the pages are laid out: each keeps
    // room for its longest name, number included, whatever the font.
    const std::pair<QComboBox *, const char *> selectors[] = {{ui->comboBoxEventZones, "EventZone 64"},
                                                              {ui->comboBoxIgnoreZones, "IgnoreZone 10"},
                                                              {ui->comboBoxTextlabel, "Textlabel 10"}};
    for (const auto &selector : selectors) {
        selector.first->setMinimumContentsLength(int(qstrlen(selector.second)));
        selector.first->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        // The form's smaller minimum width would let a narrow page squeeze it.
        selector.first->setMinimumWidth(selector.first->minimumSizeHint().width());
    }
    // Sentences wrap where a narrowed page is narrower than they are long.
    for (QLabel *sentence : {ui->labelWelcomeInfo, ui->labelBackground02, ui->labelBackground02_2,
                             ui->labelSensorPosition03, ui->labelSensorPosition04, ui->labelLineals,
                             ui->labelStatusSending})
        sentence->setWordWrap(true);
    setUpNarrowLayouts();
    fitPagesToScreen();
    setUpKeyboard();
    sitePlan = plot;
    brandingVariant = brandingVariant_;

    ui->tabWidget->setCurrentIndex(0);
    ui->tabWidget->tabBar()->hide();

    ui->groupBoxSendStatus->hide();
    ui->pushButtonShowVideo01->hide();
    ui->pushButtonShowVideo02->hide();
    ui->pushButtonShowVideo03->hide();
    ui->pushButtonShowVideo04_2->hide();
    ui->pushButtonShowVideo05->hide();

    updateGuard = 0;
    ui->groupBoxEventZones->setEnabled(false);
    ui->groupBoxIgnoreZones->setEnabled(false);
    ui->groupBoxTextlabel->setEnabled(false);

    const bool tessarine = brandingVariant == 1;
    const QIcon top(tessarine ? QStringLiteral(":/icons/Config_Tessarine.png") : QStringLiteral(":/icons/balken.ico"));
    const QIcon child(tessarine ? QStringLiteral(":/icons/Config_Tessarine.png") : QStringLiteral(":/icons/Config.ico"));
    auto *welcome = new QTreeWidgetItem(ui->treeWidget, QStringList(QStringLiteral("Welcome")));
    welcome->setIcon(0, top);
    auto *sitePlanItem = new QTreeWidgetItem(ui->treeWidget, QStringList(QStringLiteral("Site Plan")));
    sitePlanItem->setIcon(0, top);
    for (const char *text : {"Background", "Reference Length", "Sensor Position", "Lineals",
                             "Event Zones", "Ignore Zones", "Text label"}) {
        auto *item = new QTreeWidgetItem(sitePlanItem, QStringList(QString::fromLatin1(text)));
        item->setIcon(0, child);
    }
    auto *save = new QTreeWidgetItem(ui->treeWidget, QStringList(QStringLiteral("Save Configuration")));
    save->setIcon(0, top);
    ui->treeWidget->setCurrentItem(welcome);
    treeMinimumWidth = ui->treeWidget->minimumWidth();
    treeMaximumWidth = ui->treeWidget->maximumWidth();

    ui->toolButtonMapCapture->show();
    ui->comboBoxSensor->addItem(QStringLiteral("Sensor 1"));

    gpsCoordinate1 = 0.0f;
    gpsCoordinate2 = 0.0f;
    configurationSent = 0;

    resetConditionTable();

    if (tessarine)
        setWindowIcon(QIcon(QStringLiteral(":/icons/Config_Tessarine.png")));
    adjustSize();
}

wizard::~wizard()
{
    if (mapProcess.state() != QProcess::NotRunning) {
        mapProcess.kill();
        mapProcess.waitForFinished(2000);
    }
    delete conditionDialog;
    delete ui;
}

// ---- operations of the main window ----------------------------------------

void wizard::setGpsPosition(float first, float second)
{
    gpsCoordinate1 = first;
    gpsCoordinate2 = second;
}

void wizard::setSensorHandles(APIHandle_t sensor1, APIHandle_t sensor2)
{
    if (sensor1 != sensorHandle1 || sensor2 != sensorHandle2)
        siteOnSensors.clear();
    sensorHandle1 = sensor1;
    sensorHandle2 = sensor2;
}

void wizard::showWelcomePage()
{
    // The installation height field holds 1 to 35 m in whichever unit it
    // shows, so that a feet display can show every height a record holds.
    const int old = setUpdateGuard(1);
    const double unit = feet() ? double(kMetresToFeet) : 1.0;
    storedvalue::setUsualRange(ui->doubleSpinBoxSensorInstallationHeight, 1.0 * unit, 35.0 * unit);
    updateGuard = uint8_t(old);

    emit signalSetEditMode(getSelectedSensor(), EDIT_MODE_NONE);
    ui->tabWidget->setCurrentIndex(0);
    ui->treeWidget->clearSelection();
    ui->treeWidget->topLevelItem(0)->setSelected(true);
}

uint8_it wizard::getSelectedSensor() const
{
    return ui->comboBoxSensor->currentText() == QLatin1String("Sensor 2") ? 1 : 0;
}

int wizard::setUpdateGuard(int value)
{
    const int old = updateGuard;
    updateGuard = uint8_t(value);
    return old;
}

bool wizard::feet() const
{
    return sitePlan->distanceUnit == 2;
}

bool wizard::mph() const
{
    return sitePlan->velocityUnit == 3;
}

// ---- page flow ------------------------------------------------------------

void wizard::setUpKeyboard()
{
    // Tab walks what the operator reads, in the form's order: the sensor
    // selector, the tree, the shown page's controls top to bottom (Send
    // among them), its Next, then Close. The pages are reached through the
    // tree and Next alone, so the tab widget takes no focus: it would hand
    // it to its hidden tab bar, where Tab gets stuck. A list of conditions
    // is left by Tab like any other control; arrows move in it.
    ui->tabWidget->setFocusPolicy(Qt::NoFocus);
    ui->tabWidget->tabBar()->setFocusPolicy(Qt::NoFocus);
    ui->tableViewConditionlist->setTabKeyNavigation(false);
    // Return on a tree item shows its page, as a click does.
    ui->treeWidget->installEventFilter(this);
    // A control reached by Tab on a page that scrolls is scrolled into view.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (!now || now->window() != this)
            return;
        for (QWidget *p = now->parentWidget(); p && p != this; p = p->parentWidget())
            if (auto *area = qobject_cast<QScrollArea *>(p)) {
                area->ensureWidgetVisible(now);
                return;
            }
    });
}

bool wizard::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->treeWidget && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && ui->treeWidget->currentItem()) {
            on_treeWidget_itemClicked(ui->treeWidget->currentItem(), 0);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void wizard::pushSensorOneToTracker()
{
    // The local tracker follows sensor 1 only, so it gets sensor 1's stored
    // values, not whatever the page-4 fields show for the selected sensor.
    const sw_sensor_t &s = sitePlan->sensors[0];
    emit signalSendInstallationHeightToTracker(s.installationHeight);
    emit signalSendElevationAngleToTracker(s.elevationAngle);
    emit signalSendEventZonesToTracker();
    emit signalSendIgnoreZonesToTracker();
    emit signalSendMaxStopTimeToTracker(s.maxStopTime);
}

void wizard::on_treeWidget_itemClicked(QTreeWidgetItem *item, int column)
{
    pushSensorOneToTracker();
    if (item) {
        const QString text = item->text(column);
        for (const PageEntry &p : kPages) {
            if (text == QLatin1String(p.text)) {
                emit signalSetEditMode(getSelectedSensor(), p.mode);
                ui->tabWidget->setCurrentIndex(p.page);
                if (p.page == 4 || p.page == 5)
                    emit signalGetSystemConnectionStatus();
                break;
            }
        }
    }
    refreshPageFromSitePlan();
}

void wizard::showPage(int page, QTreeWidgetItem *select, bool expandSitePlan, edit_mode_t mode)
{
    if (expandSitePlan)
        ui->treeWidget->topLevelItem(1)->setExpanded(true);
    ui->tabWidget->setCurrentIndex(page);
    ui->treeWidget->clearSelection();
    if (select)
        select->setSelected(true);
    emit signalSetEditMode(getSelectedSensor(), mode);
    // A page reached with Next shows the site as it is now, as one reached
    // through the tree does: its fields may still hold what they showed
    // before a project load, and an edit or the inclination monitor would
    // write such a value back into the site.
    refreshPageFromSitePlan();
}

void wizard::on_pushButtonNext1_clicked()
{
    showPage(1, ui->treeWidget->topLevelItem(1), false, EDIT_MODE_NONE);
}

void wizard::on_pushButtonNext2_clicked()
{
    showPage(2, ui->treeWidget->topLevelItem(1)->child(0), true, EDIT_MODE_BACKGROUND);
}

void wizard::on_pushButtonNext3_clicked()
{
    showPage(3, ui->treeWidget->topLevelItem(1)->child(1), true, EDIT_MODE_REFERENCE_LENGTH);
}

void wizard::on_pushButtonNext4_clicked()
{
    showPage(4, ui->treeWidget->topLevelItem(1)->child(2), true, EDIT_MODE_SENSOR_POSITION);
}

void wizard::on_pushButtonNext5_clicked()
{
    showPage(8, ui->treeWidget->topLevelItem(1)->child(3), false, EDIT_MODE_MEASURE_DISTANCE);
}

void wizard::on_pushButtonNext9_clicked()
{
    showPage(6, ui->treeWidget->topLevelItem(1)->child(4), true, EDIT_MODE_EVENT_ZONES);
}

void wizard::on_pushButtonNext6_2_clicked()
{
    showPage(7, ui->treeWidget->topLevelItem(1)->child(5), true, EDIT_MODE_IGNORE_ZONES);
}

void wizard::on_pushButtonNext8_clicked()
{
    showPage(9, ui->treeWidget->topLevelItem(1)->child(6), true, EDIT_MODE_TEXT_LABEL);
}

void wizard::on_pushButtonNext10_clicked()
{
    showPage(5, ui->treeWidget->topLevelItem(2), false, EDIT_MODE_NONE);
    emit signalGetSystemConnectionStatus();
}

void wizard::on_comboBoxSensor_currentIndexChanged(int)
{
    refreshPageFromSitePlan();
    // The zone lists carry record indices of one sensor; after a change of
    // sensor they are rebuilt whatever page is shown, so that no edit reaches
    // the other sensor's records with a stale index.
    const int page = ui->tabWidget->currentIndex();
    if (page != 6)
        rebuildEventZoneList();
    if (page != 7)
        rebuildIgnoreZoneList();
}

void wizard::rebuildEventZoneList()
{
    const uint8_it s = getSelectedSensor();
    slotClearEventZoneCombobox();
    for (int i = 0; i < SW_MAX_EVENT_ZONES; ++i) {
        if (!sitePlan->sensors[s].eventZones[i].enable)
            continue;
        slotAddNewEventZoneToWizard(true, QStringLiteral("EventZone ") + QString::number(i + 1), uint8_it(i));
        slotSendEventZoneSettings(sitePlan->sensors[s].eventZones[i], uint8_it(i));
    }
}

void wizard::rebuildIgnoreZoneList()
{
    const uint8_it s = getSelectedSensor();
    slotClearIgnoreZoneCombobox();
    for (int i = 0; i < SW_MAX_IGNORE_ZONES; ++i) {
        if (!sitePlan->sensors[s].ignoreZones[i].enable)
            continue;
        slotAddNewIgnoreZoneToWizard(true, QStringLiteral("IgnoreZone ") + QString::number(i + 1), uint8_it(i));
        slotSendIgnoreZoneSettings(sitePlan->sensors[s].ignoreZones[i], uint8_it(i));
    }
}

void wizard::refreshPageFromSitePlan()
{
    if (!sitePlan)
        return;
    const int old = setUpdateGuard(1);
    const uint8_it s = getSelectedSensor();
    const int page = ui->tabWidget->currentIndex();
    if (page == 4) {
        const sw_sensor_t &r = sitePlan->sensors[s];
        // Values outside what the fields offer are shown as they are.
        storedvalue::show(ui->doubleSpinBoxSensorAzimuthAngle, double(r.azimuthAngle));
        storedvalue::show(ui->doubleSpinBoxSensorElevationAngle, double(r.elevationAngle));
        storedvalue::show(ui->doubleSpinBoxSensorRoadGradientAngle, double(r.roadGradientAngle));
        showFrequencyChannel(r.frequencyChannel);
        storedvalue::show(ui->spinBoxMaxStopTime, r.maxStopTime);
        ui->checkBoxHighwayMode->setChecked(r.highwayMode != 0);
        const float h = feet() ? r.installationHeight * kMetresToFeet : r.installationHeight;
        storedvalue::show(ui->doubleSpinBoxSensorInstallationHeight, double(h));
    }
    if (page == 6)
        rebuildEventZoneList();
    if (page == 7)
        rebuildIgnoreZoneList();
    sitePlan->selectedSensor = s;
    sitePlan->drawIgnoreZoneLayer();
    sitePlan->drawEventZoneLayer();
    sitePlan->drawSensorLayer();
    sitePlan->composeLayers();
    updateGuard = uint8_t(old);
}

void wizard::setStayOnTop(bool on)
{
    const Qt::WindowFlags flags = windowFlags();
    Qt::WindowFlags wanted;
    if (on) {
        wanted = flags | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint;
    } else {
        if (!(flags & Qt::WindowStaysOnTopHint))
            return;
        wanted = flags & ~(Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint);
    }
    if (wanted == flags)
        return;
    // A shown wizard keeps its window: the window system is told the new
    // hints in place. Made anew (as setWindowFlags does), the window would
    // be hidden and placed by the window manager's rules for a new window,
    // away from where the wizard stood. A hidden one takes them as usual.
    if (isVisible() && windowHandle()) {
        overrideWindowFlags(wanted);
        windowHandle()->setFlags(wanted);
        return;
    }
    setWindowFlags(wanted);
}

void wizard::showHelpVideo(int number)
{
    const QString path = platform::applicationFolder() + QStringLiteral("/videos/")
                         + QString::number(number) + QStringLiteral(".mp4");
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void wizard::on_pushButtonShowVideo01_clicked() { showHelpVideo(1); }
void wizard::on_pushButtonShowVideo02_clicked() { showHelpVideo(2); }
void wizard::on_pushButtonShowVideo03_clicked() { showHelpVideo(3); }

void wizard::on_pushButtonHelp1_clicked()
{
    Prompts::instance().information(this, QString::fromLatin1(kTitle),
        tr("Static objects will be held within presence zones for x seconds. The time starts when "
           "they come to a halt. The time to hold static objects is adjustable with this value."));
}

void wizard::on_pushButtonHelp2_clicked()
{
    Prompts::instance().information(this, QString::fromLatin1(kTitle),
        tr("Highway mode is optimized for better classification on the highway. A prerequisite for "
           "this is a minimum 8-meter sensor installation height. This option is not suitable for "
           "intersection management and will give incorrect results in classification and tracking."));
}

void wizard::on_pushButtonClose_clicked()
{
    close();
}

void wizard::closeEvent(QCloseEvent *event)
{
    if (mapCaptureRunning || mapProcess.state() != QProcess::NotRunning || sending
        || !ui->groupBoxSendStatus->isHidden()) {
        event->ignore();
        return;
    }
    emit signalSetEditMode(getSelectedSensor(), EDIT_MODE_NONE);
    emit signalStopInclinationTimer();
    if (configurationSent == 1) {
        event->accept();
        return;
    }
    if (sensorHandle1 || sensorHandle2) {
        // Nothing to send when the sensors have this very site already.
        if (!siteDiffersFromSensors()) {
            event->accept();
            return;
        }
        const QMessageBox::StandardButton answer = Prompts::instance().question(this,
            QString::fromLatin1(kTitle),
            tr("Do you want to send your configuration to your connected system?"),
            QMessageBox::Yes | QMessageBox::No);
        if (answer == QMessageBox::Yes) {
            event->ignore();
            ui->tabWidget->setCurrentIndex(5);
            ui->treeWidget->clearSelection();
            ui->treeWidget->topLevelItem(2)->setSelected(true);
            emit signalSetEditMode(getSelectedSensor(), EDIT_MODE_NONE);
            return;
        }
        event->accept();
        return;
    }
    emit signalSendEventZonesToTracker();
    emit signalSendIgnoreZonesToTracker();
    emit signalSendInstallationHeightToTracker(sitePlan->sensors[0].installationHeight);
    emit signalSendElevationAngleToTracker(sitePlan->sensors[0].elevationAngle);
    event->accept();
}

QByteArray wizard::siteFingerprint() const
{
    if (!sitePlan)
        return QByteArray();
    // The site as a file would hold it, without the background's pixels
    // (their pixmap's key stands for them) and with a fixed date.
    const std::unique_ptr<ProjectSite> site = ProjectSite::fromPlot(*sitePlan, false);
    QBuffer document;
    document.open(QIODevice::WriteOnly);
    if (!writeProjectDocument(&document, *site, 0, QDateTime(QDate(2000, 1, 1), QTime(0, 0))))
        return QByteArray();
    QByteArray print = QCryptographicHash::hash(document.data(), QCryptographicHash::Sha256);
    const qint64 background = sitePlan->backgroundSource ? sitePlan->backgroundSource->cacheKey() : 0;
    print += QByteArray::number(background);
    return print;
}

void wizard::noteSiteOnSensors(const QByteArray &print)
{
    siteOnSensors = (sensorHandle1 || sensorHandle2) ? print : QByteArray();
}

bool wizard::siteDiffersFromSensors() const
{
    return siteOnSensors.isEmpty() || siteFingerprint() != siteOnSensors;
}

// ---- sending --------------------------------------------------------------

void wizard::slotConnectionStatusToWizard(bool connected, bool localtracker)
{
    Q_UNUSED(localtracker)
    setStayOnTop(true);
    ui->pushButtonApplySettings->setEnabled(connected);
}

void wizard::fitPagesToScreen()
{
    // A page's controls scroll when the window is shorter than they need;
    // its Next button stays below them, in view whatever the screen. The
    // window asks for the room of its tallest page, and the screen bounds it.
    for (int i = 0; i < ui->tabWidget->count(); ++i) {
        QWidget *page = ui->tabWidget->widget(i);
        auto *box = qobject_cast<QBoxLayout *>(page->layout());
        if (!box || box->count() == 0)
            continue;
        // The page's last row holds its Next button, when it has one.
        QLayout *lastRow = box->itemAt(box->count() - 1)->layout();
        const bool nextRow = lastRow && lastRow->objectName().startsWith(QLatin1String("layoutNext"));
        const int keep = nextRow ? 1 : 0;
        // Made inside the window, so that the controls moved into it keep
        // their places in the form's Tab order (a control moved through a
        // widget of its own would go to the end, after Close).
        auto *scroller = new PageScroller(page);
        auto *content = new QWidget(scroller);
        content->setObjectName(page->objectName() + QStringLiteral("Controls"));
        auto *inner = new QVBoxLayout(content);
        inner->setContentsMargins(0, 0, 0, 0);
        inner->setSpacing(box->spacing());
        while (box->count() > keep) {
            const int stretch = box->stretch(0);
            QLayoutItem *item = box->takeAt(0);
            if (QWidget *w = item->widget()) {
                inner->addWidget(w, stretch, item->alignment());
                delete item;
            } else if (QLayout *l = item->layout()) {
                inner->addLayout(l, stretch);
            } else {
                inner->addItem(item);
                inner->setStretch(inner->count() - 1, stretch);
            }
        }
        scroller->setObjectName(page->objectName() + QStringLiteral("Scroll"));
        scroller->setWidgetResizable(true);
        scroller->setFrameShape(QFrame::NoFrame);
        // A frame for the controls, not a control: Tab passes it by.
        scroller->setFocusPolicy(Qt::NoFocus);
        scroller->setWidget(content);
        // The page's own background shows through.
        scroller->viewport()->setAutoFillBackground(false);
        content->setAutoFillBackground(false);
        box->insertWidget(0, scroller, 1);
    }
    platform::fitToAvailableScreen(this);
}

void wizard::setUpNarrowLayouts()
{
    // The cells and column stretches of a grid of widgets as the form has it.
    // A cell that is no widget (a spacer, a layout) cannot be moved cell by
    // cell: it is named as a fault and the grid keeps the form's layout.
    const auto cellsOf = [this](QGridLayout *grid) {
        QVector<GridCell> cells;
        for (int i = 0; i < grid->count(); ++i) {
            QLayoutItem *item = grid->itemAt(i);
            if (!item->widget()) {
                narrowFaults << QStringLiteral("%1: cell %2 is no widget").arg(grid->objectName()).arg(i);
                continue;
            }
            GridCell c{item->widget(), 0, 0, 1, 1, item->alignment()};
            grid->getItemPosition(i, &c.row, &c.column, &c.rowSpan, &c.columnSpan);
            cells << c;
        }
        return cells;
    };
    const auto stretchOf = [](QGridLayout *grid) {
        QVector<int> stretch;
        for (int c = 0; c < grid->columnCount(); ++c)
            stretch << grid->columnStretch(c);
        return stretch;
    };

    // Sensor Position: the Move box stands beside the first three rows of
    // fields. Narrowed, it takes a row of its own below the azimuth, where
    // Tab reaches it, and the rows after it move down.
    {
        QGridLayout *grid = ui->gridLayoutSensor;
        GridLayouts g{grid, cellsOf(grid), {}, stretchOf(grid), stretchOf(grid)};
        g.narrow = g.wide;
        for (GridCell &c : g.narrow) {
            if (c.widget == ui->groupBoxMoveSensor)
                c = GridCell{c.widget, 1, 0, 1, 3, {}};
            else if (c.row >= 1)
                ++c.row;
        }
        reflowedGrids << g;
    }
    // Event Zones: a row of names over a row of fields, twice. Narrowed,
    // each field stands beside its name, one below the other in the order
    // Tab takes them; the ETA buttons stay side by side.
    {
        QGridLayout *grid = ui->gridLayoutEventZone;
        GridLayouts g{grid, cellsOf(grid), {}, stretchOf(grid), {0, 0, 1}};
        const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
        const std::pair<QWidget *, QWidget *> rows[] = {
            {ui->labelZoneName, ui->lineEditEventZoneName},        {ui->labelEventZoneType, ui->comboBoxEventZoneType},
            {ui->labelPhaseNumber, ui->spinBoxPhaseNumber},        {ui->labelDelay, ui->spinBoxEventmessageDelay},
            {ui->labelExtend_2, ui->toolButtonEtaAdd},             {ui->labelOutputNumber, ui->spinBoxOutputNumer},
            {ui->labelExtend, ui->spinBoxEventmessageExtend}};
        int row = 0;
        for (const auto &r : rows) {
            g.narrow << GridCell{r.first, row, 0, 1, 1, {}};
            if (r.second == ui->toolButtonEtaAdd)
                g.narrow << GridCell{r.second, row, 1, 1, 1, left} << GridCell{ui->toolButtonEtaRemove, row, 2, 1, 1, left};
            else
                g.narrow << GridCell{r.second, row, 1, 1, 2, left};
            ++row;
        }
        reflowedGrids << g;
    }

    // The Event Zones list above is kept by hand: a grid whose narrow
    // layout misses a widget keeps the form's layout, which hides nothing.
    for (GridLayouts &g : reflowedGrids) {
        const QStringList faults = faultsOf(g);
        if (faults.isEmpty())
            continue;
        narrowFaults << faults;
        g.narrow = g.wide;
        g.narrowStretch = g.wideStretch;
    }
    for (const QString &fault : qAsConst(narrowFaults))
        qWarning("wizard: the narrow layout is not used: %s", qPrintable(fault));
}

QStringList wizard::faultsOf(const GridLayouts &g)
{
    QStringList faults;
    const QString grid = g.grid->objectName();
    const auto name = [](QWidget *w) { return w ? w->objectName() : QStringLiteral("(none)"); };
    QSet<QWidget *> placed;
    QSet<QPair<int, int>> taken;
    for (const GridCell &c : g.narrow) {
        if (!c.widget || g.grid->indexOf(c.widget) < 0)
            faults << QStringLiteral("%1: %2 is placed but not in the grid").arg(grid, name(c.widget));
        if (placed.contains(c.widget))
            faults << QStringLiteral("%1: %2 is placed twice").arg(grid, name(c.widget));
        placed.insert(c.widget);
        for (int r = c.row; r < c.row + c.rowSpan; ++r)
            for (int col = c.column; col < c.column + c.columnSpan; ++col)
                if (taken.contains({r, col}))
                    faults
                        << QStringLiteral("%1: %2 shares row %3, column %4").arg(grid, name(c.widget)).arg(r).arg(col);
                else
                    taken.insert({r, col});
    }
    for (int i = 0; i < g.grid->count(); ++i) {
        QWidget *w = g.grid->itemAt(i)->widget();
        if (w && !placed.contains(w))
            faults << QStringLiteral("%1: %2 is not placed by the narrow layout").arg(grid, name(w));
    }
    return faults;
}

QStringList wizard::narrowLayoutFaults() const
{
    QStringList faults = narrowFaults;
    for (const GridLayouts &g : reflowedGrids)
        faults << faultsOf(g);
    faults.removeDuplicates();
    return faults;
}

void wizard::setNarrowPages(bool narrow)
{
    if (narrow == narrowPages)
        return;
    narrowPages = narrow;
    for (const GridLayouts &g : qAsConst(reflowedGrids)) {
        const QVector<GridCell> &cells = narrow ? g.narrow : g.wide;
        for (const GridCell &c : cells)
            g.grid->removeWidget(c.widget);
        // Rows and columns left empty take no room.
        for (const GridCell &c : cells)
            g.grid->addWidget(c.widget, c.row, c.column, c.rowSpan, c.columnSpan, c.alignment);
        const QVector<int> &stretch = narrow ? g.narrowStretch : g.wideStretch;
        for (int column = 0; column < g.grid->columnCount(); ++column)
            g.grid->setColumnStretch(column, stretch.value(column));
    }
    // The tree keeps the form's width, and narrowed the width of its texts
    // (all items expanded) and no more: the page takes the rest.
    QTreeWidget *tree = ui->treeWidget;
    int treeWidth = treeMinimumWidth;
    if (narrow) {
        const int icon = tree->iconSize().isValid() ? tree->iconSize().width()
                                                    : tree->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, tree);
        int widest = 0;
        for (QTreeWidgetItemIterator it(tree); *it; ++it) {
            int depth = 0;
            for (QTreeWidgetItem *p = (*it)->parent(); p; p = p->parent())
                ++depth;
            widest = qMax(widest, (depth + 1) * tree->indentation() + icon
                                      + tree->fontMetrics().horizontalAdvance((*it)->text(0)) + 16);
        }
        treeWidth = qMin(treeWidth, widest + 2 * tree->frameWidth() + tree->verticalScrollBar()->sizeHint().width());
    }
    tree->setMinimumWidth(treeWidth);
    tree->setMaximumWidth(narrow ? treeWidth : treeMaximumWidth);
    // The window is measured again at once by the caller, before a layout
    // pass: each layout and widget on the way up keeps the sizes it was told
    // last until told otherwise.
    for (const GridLayouts &g : qAsConst(reflowedGrids))
        remeasureUpwards(g.grid);
    if (layout())
        layout()->invalidate();
}

void wizard::on_pushButtonApplySettings_clicked()
{
    if (sending)
        return;
    sending = true;
    sendReport.clear();
    ui->pushButtonApplySettings->setEnabled(false);
    ui->progressBar->setValue(0);
    ui->groupBoxSendStatus->show();
    ui->treeWidget->setEnabled(false);
    QCoreApplication::processEvents();
    emit signalSendSettingsToSystem(true);
    // The main window sends inside the emission and answers with a result.
    // When it found nothing to send to, no result came: the wizard must not
    // stay in its sending state, so it says so and goes back to idle.
    if (sending) {
        showResultBox(false, tr("No connected sensor or local tracker was found. The settings were not sent."));
        ui->progressBar->setValue(0);
        ui->groupBoxSendStatus->hide();
        ui->pushButtonApplySettings->setEnabled(true);
        ui->treeWidget->setEnabled(true);
        sending = false;
    }
}

void wizard::slotUpdateProgressBarInWizard(int value)
{
    if (value <= ui->progressBar->maximum())
        ui->progressBar->setValue(value);
}

// The result opens over the wizard, which stays where the operator left it,
// above the main window: a box of its own would open under the wizard.
void wizard::showResultBox(bool information, const QString &text)
{
    if (information)
        Prompts::instance().information(this, QString::fromLatin1(kTitle), text);
    else
        Prompts::instance().critical(this, QString::fromLatin1(kTitle), text);
}

void wizard::slotSendReport(QString report) { sendReport = report; }

void wizard::slotResultSendSettingsToSystemToWizard(uint8_it errorcode)
{
    QString text;
    switch (errorcode) {
    case 0: text = tr("Settings sent successfully! Wizard Window can be closed now."); break;
    case 1: text = tr("Error set Ignore Zones!"); break;
    case 2: text = tr("Error set Event Zones!"); break;
    case 3: text = tr("Error setting InstallationHeight!"); break;
    case 4: text = tr("Error setting FrequencyChannel!"); break;
    case 6: text = tr("Error save all parameters!"); break;
    case 7: text = tr("Error setting InstallationAngle!"); break;
    case 8: text = tr("Error setting HighwayMode!"); break;
    case 9: text = tr("Error setting Unittypes!"); break;
    case 10: text = tr("Error setting MaxStopTime!"); break;
    default: text = tr("Error sending settings to sensor!"); break;
    }
    // A finished send shows a full bar beside its message, however many
    // seconds the sending thread needed.
    if (errorcode == 0)
        ui->progressBar->setValue(ui->progressBar->maximum());
    const QString report = std::exchange(sendReport, QString());
    if (!report.isEmpty())
        text += QStringLiteral("\n\n") + report;
    showResultBox(errorcode == 0, text);
    ui->progressBar->setValue(0);
    ui->groupBoxSendStatus->hide();
    ui->pushButtonApplySettings->setEnabled(true);
    ui->treeWidget->setEnabled(true);
    sending = false;
}

// ---- project loads --------------------------------------------------------

ProjectWizardHooks wizard::projectHooks()
{
    ProjectWizardHooks h;
    h.setUpdateGuard = [this](int value) { return setUpdateGuard(value); };
    h.updateBackgroundRotation = [this](float32_it a) { slotUpdateBackgroundRotationValue(a); };
    h.updateBackgroundScale = [this](int s) { slotUpdateBackgroundScaleValue(s); };
    h.setReferenceLength = [this](double shown) {
        const int old = setUpdateGuard(1);
        storedvalue::show(ui->doubleSpinBoxReferenceLength, shown);
        updateGuard = uint8_t(old);
    };
    h.selectedSensor = [this]() { return int(getSelectedSensor()); };
    h.sensorCountChanged = [this](int count) {
        const int idx = ui->comboBoxSensor->findText(QStringLiteral("Sensor 2"));
        if (count == 2 && idx < 0)
            ui->comboBoxSensor->addItem(QStringLiteral("Sensor 2"));
        else if (count != 2 && idx >= 0)
            ui->comboBoxSensor->removeItem(idx);
    };
    h.clearEventZones = [this]() { slotClearEventZoneCombobox(); };
    h.addEventZone = [this](bool only, QString name, uint8_it i) { slotAddNewEventZoneToWizard(only, name, i); };
    h.eventZoneSettings = [this](sw_eventzones_t z, uint8_it i) { slotSendEventZoneSettings(z, i); };
    h.clearIgnoreZones = [this]() { slotClearIgnoreZoneCombobox(); };
    h.addIgnoreZone = [this](bool only, QString name, uint8_it i) { slotAddNewIgnoreZoneToWizard(only, name, i); };
    h.ignoreZoneSettings = [this](sw_ignorezones_t z, uint8_it i) { slotSendIgnoreZoneSettings(z, i); };
    h.clearLineals = [this]() { ui->listWidgetLineals->clear(); };
    h.addLineal = [this](QString text) { ui->listWidgetLineals->addItem(text); };
    h.clearTextLabels = [this]() { slotClearTextLabelCombobox(); };
    h.addTextLabel = [this](bool only, QString name, uint8_it i) { slotAddNewTextlabelToWizard(only, name, i); };
    h.textLabelSettings = [this](sw_label_t l, uint8_it i) { slotSendTextlabelSettings(l, i); };
    h.wizardShown = [this]() { return isVisible(); };
    h.hideWizard = [this]() { hide(); };
    h.setConfigurationSent = [this](bool sent) { configurationSent = sent ? 1 : 0; };
    return h;
}
