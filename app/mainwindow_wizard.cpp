// MainWindow and the configuration wizard: making it and joining it with
// the site plan and this window, opening it from the Configuration action,
// hiding it for actions that must not run beside it, and keeping its view of
// the connected sensors current. GUI thread only: the wizard, the site plan
// and this window talk through direct connections, so every answer of the
// site plan runs inside the wizard's emission.

#include "mainwindow.h"

#include <QComboBox>
#include <QDoubleSpinBox>

#include "connectioncontroller.h"
#include "inclination.h"
#include "swplot.h"
#include "ui_wizard.h"
#include "vmr6400api.h"
#include "wizard.h"

#include <QDir>
#include <QDockWidget>
#include <QGuiApplication>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <QTimer>

namespace {

// Where the wizard's frame goes: beside the plan it edits, on the screen,
// wherever it hides the least of the plan (over the docks on a short screen).
QPoint wizardPlace(const QRect &plan, const QSize &frame, const QRect &screen)
{
    const auto clampX = [&](int x) { return qMax(screen.left(), qMin(x, screen.right() + 1 - frame.width())); };
    const int y = qMax(screen.top(), qMin(plan.top(), screen.bottom() + 1 - frame.height()));
    const int xs[] = {clampX(plan.right() + 1), clampX(plan.left() - frame.width()),
                      clampX(screen.right() + 1 - frame.width()), clampX(screen.left())};
    QPoint best(xs[0], y);
    qint64 least = -1;
    for (int x : xs) {
        const QRect hidden = QRect(QPoint(x, y), frame).intersected(plan);
        const qint64 area = hidden.isEmpty() ? 0 : qint64(hidden.width()) * hidden.height();
        if (least < 0 || area < least) {
            least = area;
            best = QPoint(x, y);
        }
    }
    return best;
}

// The part of the plan a user needs beside the wizard to draw a new zone
// (100 px) and reshape it with room around it; a 1366 px screen leaves 463 px
// beside the 903 px wizard once the docks give way, a 1024 px screen needs
// the wizard narrowed too.
const QSize kUsablePlan(400, 400);

// The largest strip of `plan` that `covered` leaves free.
QRect freeBeside(const QRect &plan, const QRect &covered)
{
    if (!covered.intersects(plan))
        return plan;
    const QRect strips[4] = {QRect(QPoint(plan.left(), plan.top()), QPoint(covered.left() - 1, plan.bottom())),
                             QRect(QPoint(covered.right() + 1, plan.top()), QPoint(plan.right(), plan.bottom())),
                             QRect(QPoint(plan.left(), plan.top()), QPoint(plan.right(), covered.top() - 1)),
                             QRect(QPoint(plan.left(), covered.bottom() + 1), QPoint(plan.right(), plan.bottom()))};
    QRect best;
    for (const QRect &r : strips) {
        const QRect c = r.intersected(plan);
        if (c.isValid() && qint64(c.width()) * c.height() > qint64(best.width()) * best.height())
            best = c;
    }
    return best;
}

constexpr double kFeetToMetres = 0.3048;

// Fixes the wizard at `width`, never narrower than its controls nor wider
// than the screen, as tall as its pages need at that width up to the screen
// (a title bar's height kept free) and at least `height`: its pages scroll
// only where the screen is short.
void fixWizardSize(QWidget *w, int width, int height, const QRect &available)
{
    w->setMinimumSize(0, 0);
    w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    QLayout *l = w->layout();
    if (l)
        l->invalidate();
    width = qMin(qMax(width, w->minimumSizeHint().width()), available.width());
    const int need = (l && l->hasHeightForWidth()) ? l->totalHeightForWidth(width) : w->sizeHint().height();
    const int titleBar = 30;
    w->setFixedSize(width, qMax(height, qMin(need, available.height() - titleBar)));
}

} // namespace

// The docks that gave way to the wizard, and the dock layout to go back to
// once the wizard hides (a hide for a change of its window flags is followed
// by a show at once and restores nothing). A minimised wizard covers nothing:
// the docks come back while it is, and the same dock areas give way again
// when it is brought back. GUI thread only.
class WizardRoom : public QObject
{
public:
    WizardRoom(QMainWindow *window, QWidget *wizardWindow)
        : QObject(window)
        , window(window)
        , wizardWindow(wizardWindow)
    {
        wizardWindow->installEventFilter(this);
    }

    bool active() const { return !given.isEmpty(); }

    // Hides the shown docks of one area; false when it has none.
    bool giveWay(Qt::DockWidgetArea area)
    {
        if (!active())
            state = window->saveState();
        bool any = false;
        for (QDockWidget *dock : window->findChildren<QDockWidget *>())
            if (!dock->isHidden() && !dock->isFloating() && window->dockWidgetArea(dock) == area) {
                given << dock;
                dock->hide();
                any = true;
            }
        if (any && !areas.contains(area))
            areas << area;
        return any;
    }

    void restore()
    {
        if (!active())
            return;
        // Docks the user opened meanwhile stay open.
        QList<QDockWidget *> opened;
        for (QDockWidget *dock : window->findChildren<QDockWidget *>())
            if (!dock->isHidden())
                opened << dock;
        given.clear();
        areas.clear();
        window->restoreState(state);
        for (QDockWidget *dock : opened)
            dock->show();
    }

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (o != wizardWindow)
            return QObject::eventFilter(o, e);
        if (e->type() == QEvent::Hide && active())
            QTimer::singleShot(0, this, [this] {
                if (!wizardWindow || !wizardWindow->isVisible())
                    restore();
            });
        if (e->type() == QEvent::Hide && !wizardWindow->isVisible())
            awayAreas.clear();
        if (e->type() == QEvent::WindowStateChange) {
            if (wizardWindow->isMinimized() && active()) {
                const QList<Qt::DockWidgetArea> were = areas;
                restore();
                awayAreas = were;
            } else if (!wizardWindow->isMinimized() && wizardWindow->isVisible() && !awayAreas.isEmpty()) {
                const QList<Qt::DockWidgetArea> again = awayAreas;
                awayAreas.clear();
                for (Qt::DockWidgetArea area : again)
                    giveWay(area);
            }
        }
        return QObject::eventFilter(o, e);
    }

private:
    QMainWindow *window;
    QPointer<QWidget> wizardWindow;
    QByteArray state;
    QList<QPointer<QDockWidget>> given;
    // The areas that gave way, in order; while the wizard is minimised, the
    // ones to give way again when it comes back.
    QList<Qt::DockWidgetArea> areas;
    QList<Qt::DockWidgetArea> awayAreas;
};

void MainWindow::setupWizard()
{
    configWizard.reset(new wizard(nullptr, plot.get(), brandingVariant));
    wizard *w = configWizard.get();
    plot->setCoveringWindow(w);
    wizardRoom = new WizardRoom(this, w);

    // Editing requests to the site plan; the plan's slot carries the
    // signal's stem.
    connect(w, &wizard::signalSetEditMode, plot.get(), &swplot::slotSetEditMode);
    connect(w, &wizard::signalAddIgnoreZone, plot.get(), &swplot::slotAddIgnoreZone);
    connect(w, &wizard::signalRemoveIgnoreZone, plot.get(), &swplot::slotRemoveIgnoreZone);
    // The wizard never emits its two sub-point removals (nor the simulation
    // mode below): the plan's slots stay offered, and nothing relies on them.
    connect(w, &wizard::signalRemoveIgnoreZoneSubPoint, plot.get(), &swplot::slotRemoveIgnoreZoneSubPoint);
    connect(w, &wizard::signalAddTextlabel, plot.get(), &swplot::slotAddTextlabel);
    connect(w, &wizard::signalAddEventZone, plot.get(), &swplot::slotAddEventZone);
    connect(w, &wizard::signalRemoveEventZone, plot.get(), &swplot::slotRemoveEventZone);
    connect(w, &wizard::signalRemoveEventZoneSubPoint, plot.get(), &swplot::slotRemoveEventZoneSubPoint);
    connect(w, &wizard::signalGetIgnoreZoneSettings, plot.get(), &swplot::slotGetIgnoreZoneSettings);
    connect(w, &wizard::signalGetEventZoneSettings, plot.get(), &swplot::slotGetEventZoneSettings);
    connect(w, &wizard::signalGetTextLabelSettings, plot.get(), &swplot::slotGetTextLabelSettings);

    // The wizard's questions to this window.
    connect(w, &wizard::signalGetSystemConnectionStatus, this, &MainWindow::slotGetSystemConnectionStatus);
    connect(w, &wizard::signalSendSettingsToSystem, this, &MainWindow::slotSendSettingsToSystem);

    // Values the local tracker follows, passed on by the site plan, and the
    // removal of a text label.
    connect(w, &wizard::signalSendEventZonesToTracker, plot.get(), &swplot::slotSendEventZonesToTracker);
    connect(w, &wizard::signalSendIgnoreZonesToTracker, plot.get(), &swplot::slotSendIgnoreZonesToTracker);
    connect(w, &wizard::signalSendInstallationHeightToTracker, plot.get(),
            &swplot::slotSendInstallationHeightToTracker);
    connect(w, &wizard::signalSendElevationAngleToTracker, plot.get(), &swplot::slotSendElevationAngleToTracker);
    connect(w, &wizard::signalSendMaxStopTimeToTracker, plot.get(), &swplot::slotSendMaxStopTimeToTracker);
    connect(w, &wizard::signalSendHighwayModeToTracker, plot.get(), &swplot::slotSendHighwayModeToTracker);
    // Never emitted by the wizard: the slot stays offered, unused.
    connect(w, &wizard::signalSendSimulationModeToTracker, plot.get(), &swplot::slotSendSimulationModeToTracker);
    connect(w, &wizard::signalRemoveTextLabel, plot.get(), &swplot::slotRemoveTextLabel);

    // The site plan's answers fill the wizard's controls.
    connect(plot.get(), &swplot::signalUpdateBackgroundRotationValue, w, &wizard::slotUpdateBackgroundRotationValue);
    connect(plot.get(), &swplot::signalUpdateRadarAzimuthAngle, w, &wizard::slotUpdateRadarAzimuthAngle);
    connect(plot.get(), &swplot::signalSendEventZoneSettings, w, &wizard::slotSendEventZoneSettings);
    connect(plot.get(), &swplot::signalSendTextlabelSettings, w, &wizard::slotSendTextlabelSettings);
    connect(plot.get(), &swplot::signalSendIgnoreZoneSettings, w, &wizard::slotSendIgnoreZoneSettings);
    connect(plot.get(), &swplot::signalAddNewIgnoreZone, w, &wizard::slotAddNewIgnoreZoneToWizard);
    connect(plot.get(), &swplot::signalAddNewEventZone, w, &wizard::slotAddNewEventZoneToWizard);

    // This window's answers while a configuration is sent.
    connect(this, &MainWindow::signalConnectionStatusToWizard, w, &wizard::slotConnectionStatusToWizard);
    connect(this, &MainWindow::signalSendReportToWizard, w, &wizard::slotSendReport);
    connect(this, &MainWindow::signalResultSendSettingsToSystemToWizard, w,
            &wizard::slotResultSendSettingsToSystemToWizard);
    connect(this, &MainWindow::signalUpdateProgressBarInWizard, w, &wizard::slotUpdateProgressBarInWizard);

    // Project loads fill the wizard's lists; the file and send actions hide
    // it and mark the configuration as sent through the same hooks.
    projectWizard = w->projectHooks();
}

void MainWindow::openConfigurationWizard()
{
    if (plot)
        plot->clearEventFilter();
    // The wizard edits the plan the recording is drawn on: not while one runs.
    if (recordingRuns() || !configWizard)
        return;

    // Minimised, the wizard is still open with the operator's work in it:
    // it comes back as it was (its place, page and state before minimising),
    // not opened anew.
    if (configWizard->isVisible() && configWizard->isMinimized()) {
        configWizard->setWindowState((configWizard->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
        configWizard->raise();
        configWizard->activateWindow();
        return;
    }

    // The sensor's position; not read, or a read given up, is 0, 0.
    float first = 0.0f;
    float second = 0.0f;
    if (APIHandle_t handle = sensorHandle(0)) {
        struct Position {
            int status = -1;
            float first = 0.0f, second = 0.0f;
        };
        const auto read = connection->runCommand(QStringLiteral("Verdanta SE"),
                                                 QStringLiteral("Reading the position of Sensor 1 ..."), nullptr,
                                                 [handle](CommandSteps &) {
            Position p;
            p.status = VMR6400_getGpsPosition(handle, &p.first, &p.second);
            return p;
        });
        if (read.gone)
            return;
        if (read && read->status == 0) {
            first = read->first;
            second = read->second;
        }
    }

    emit signalStartInclinationTimer();
    configWizard->configurationSent = 0;

    // The wizard's lengths show in the plan's unit; in feet the plan takes
    // the reference length the wizard shows, in metres.
    Ui_wizard *form = configWizard->ui;
    const bool feet = plot->distanceUnit == 2;
    const QString suffix = feet ? QStringLiteral(" feet") : QStringLiteral(" m");
    for (QDoubleSpinBox *box : {form->doubleSpinBoxReferenceLength, form->doubleSpinBoxSensorInstallationHeight,
                                form->doubleSpinBoxSensorMoveValue})
        box->setSuffix(suffix);
    if (feet)
        plot->referenceLength = float(form->doubleSpinBoxReferenceLength->value() * kFeetToMetres);

    configWizard->showWelcomePage();
    configWizard->setGpsPosition(first, second);

    configWizard->setNarrowPages(false);
    configWizard->setMinimumSize(0, 0);
    configWizard->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    configWizard->adjustSize();
    // The form's layout lifts the window's maximum to its own whenever it is
    // laid out again (a page switch, the send status shown): the window
    // would turn resizable after the window manager framed it as fixed, and
    // the next change of its hints (a send's result box) would frame it anew,
    // with a resize handle and a maximise button, elsewhere. Fixed, the
    // window keeps the size it is given.
    if (QLayout *form = configWizard->layout())
        form->setSizeConstraint(QLayout::SetDefaultConstraint);
    // adjustSize keeps a window to two thirds of the screen's width and
    // height: the wizard takes what its tallest page needs, up to the screen.
    if (QScreen *screen = configWizard->screen())
        fixWizardSize(configWizard.get(), configWizard->width(), configWizard->height(), screen->availableGeometry());
    else
        configWizard->setFixedSize(configWizard->size());
    configWizard->setStayOnTop(true);
    placeWizard();
    configWizard->show();
    configWizard->raise();
    configWizard->activateWindow();
    // The site the wizard edits stands beside it.
    plot->bringSiteIntoView(wizardCover());
}

QRect MainWindow::wizardCover() const
{
    if (!configWizard || !configWizard->isVisible())
        return QRect();
    return QRect(configWizard->pos(), configWizard->size() + wizardFrameExtra());
}

QSize MainWindow::wizardFrameExtra() const
{
    // The frame a window manager gave the wizard when it showed it; before
    // the first, the main window's (a maximised main window's frame may lack
    // the borders, and a fixed window lacks a resize handle, so the first
    // placement may be off by those few pixels until the frame is known).
    const QSize own = configWizard->frameGeometry().size() - configWizard->size();
    if (!own.isNull())
        return own;
    const QWidget *top = window();
    return top->frameGeometry().size() - top->geometry().size();
}

void MainWindow::siteLoaded(const QString &fileName)
{
    plot->forgetViewMoves();
    plot->bringSiteIntoView(wizardCover());
    if (!configWizard)
        return;
    // The background now comes from the project.
    const bool background = plot->backgroundSource && !plot->backgroundSource->isNull();
    configWizard->ui->lineEditBG_ImagePath->setText(background ? QDir::toNativeSeparators(fileName) : QString());
}

void MainWindow::placeWizard()
{
    // The wizard stays on top of the plan the user draws on: it opens beside
    // the plan, framed as it was before (as the main window is, before its
    // first show). Where the screen leaves too little of the plan beside it,
    // the dock columns give way, then the bottom docks, and then the wizard
    // gets narrower: its texts wrap and its side-by-side groups stand one
    // below the other, so that its pages scroll down only.
    const Qt::DockWidgetArea areas[] = {Qt::LeftDockWidgetArea, Qt::RightDockWidgetArea, Qt::BottomDockWidgetArea,
                                        Qt::TopDockWidgetArea};
    bool narrowed = false;
    for (int step = 0;; ++step) {
        const QSize frame = configWizard->size() + wizardFrameExtra();
        const QRect plan(plot->mapToGlobal(QPoint(0, 0)), plot->size());
        QScreen *screen = QGuiApplication::screenAt(plan.center());
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (!screen)
            return;
        const QRect available = screen->availableGeometry();
        const QPoint at = wizardPlace(plan, frame, available);
        configWizard->move(at);
        const QRect left = freeBeside(plan.intersected(available), QRect(at, frame));
        if (left.width() >= kUsablePlan.width() && left.height() >= kUsablePlan.height())
            return;
        while (step < 4 && !wizardRoom->giveWay(areas[step]))
            ++step;
        if (step >= 4) {
            if (narrowed)
                return;
            narrowed = true;
            // The plan keeps kUsablePlan's width beside the wizard (as far as
            // the tree and a few words of the page fit).
            const QRect shown = plan.intersected(available);
            const int beside = qMax(at.x() - shown.left(), shown.right() + 1 - (at.x() + frame.width()));
            // A few pixels more: the wizard's own frame is known only once
            // it is shown, and may have borders the main window lacks.
            const int lack = kUsablePlan.width() + 8 - qMax(0, beside);
            if (lack <= 0)
                return;
            configWizard->setNarrowPages(true);
            fixWizardSize(configWizard.get(), configWizard->width() - lack, configWizard->height(), available);
            continue;
        }
        // The plan takes the room before it is measured again.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (layout())
            layout()->activate();
    }
}

void MainWindow::hideWizard()
{
    if (!configWizard || !configWizard->isVisible())
        return;
    if (plot)
        plot->slotSetEditMode(0, EDIT_MODE_NONE);
    configWizard->hide();
}

void MainWindow::updateWizardSensors()
{
    if (!configWizard)
        return;
    // A handle that is gone must not be offered a send: the wizard gets the
    // current pair after every connect and disconnect.
    configWizard->setSensorHandles(sensorHandle(0), sensorHandle(1));
}

void MainWindow::offerSecondSensorInWizard()
{
    if (!configWizard)
        return;
    QComboBox *selector = configWizard->ui->comboBoxSensor;
    if (selector->count() < 2 && selector->findText(QStringLiteral("Sensor 2")) < 0)
        selector->addItem(QStringLiteral("Sensor 2"));
}

void MainWindow::connectInclinationToWizard()
{
    if (!configWizard || !inclinationMonitor)
        return;
    connect(inclinationMonitor.get(), &inclination::signalInclinationSensorToWizard, configWizard.get(),
            &wizard::slotInclinationSensorToWizard);
    connect(configWizard.get(), &wizard::signalStopInclinationTimer, inclinationMonitor.get(),
            &inclination::slotStopInclinationTimer);
}
