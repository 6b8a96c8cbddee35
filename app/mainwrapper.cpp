/*
 * Builds the outer window that holds a MainWindow and, for two branding variants, replaces the
 * system frame with its own title bar, buttons, dragging and edge resizing. In those variants the
 * window filters its own events and hands mouse and hover input to the handlers here. A press
 * records the edge, the position and whether the title was hit; moves then resize or shift the
 * window from that state until the release clears it. With no left button held, moves just pick
 * the cursor shape. The close button and the close event both ask the inner window for permission
 * before anything shuts down.
 */
#include "mainwrapper.h"
#include "ui_mainwrapper.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHoverEvent>
#include <QMouseEvent>
#include <QRubberBand>

#include "branding.h"
#include "mainwindow.h"
#include "resolutionfile.h"

#include "swplot.h"

mainwrapper::mainwrapper(QWidget *parent, int productCode, int brandingVariant_)
    : QMainWindow(parent)
    , brandingVariant(brandingVariant_)
{
    branding::initResources();
    ui = new Ui::mainwrapper;
    ui->setupUi(this);

    // Created without a parent; adding it to the layout hands it to the widget tree, which is why
    // the destructor does not delete it.
    mainWindow = new MainWindow(nullptr, productCode, brandingVariant);
    ui->gridLayout->addWidget(mainWindow);

    // The logo is fitted inside 60 by 30 with its proportions kept: a 240 by 60 image becomes 60
    // by 15.
    auto scaledLogo = [](const QString &resource) {
        return QPixmap(resource).scaled(60, 30, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    };
    if (brandingVariant == brandingTessarine || brandingVariant == brandingPyr) {
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        // Mouse tracking delivers moves while no button is held, and hover adds HoverMove events;
        // both lead to updateCursorShape, which needs them to show the resize cursors before a
        // press.
        setAttribute(Qt::WA_MouseTracking);
        setAttribute(Qt::WA_Hover);
        installEventFilter(this);
        // The band has no parent, so the destructor must delete it. It is created just for the
        // frameless variants, hence the null checks in the mouse handlers.
        rubberBand = new QRubberBand(QRubberBand::Rectangle);
    }
    if (brandingVariant == brandingTessarine) {
        ui->labelZalLogo->setPixmap(scaledLogo(QStringLiteral(":/icons/Zal-R-Logo-White.png")));
        ui->labelTitle->setStyleSheet(QStringLiteral("background-color: rgb(0, 117, 201);color: rgb(255, 255, 255);"));
    } else if (brandingVariant == brandingPyr) {
        ui->labelClose->setPixmap(QPixmap(QStringLiteral(":/icons/Close.png")));
        ui->labelMaximize->setPixmap(QPixmap(QStringLiteral(":/icons/Maximize.png")));
        ui->labelMinimize->setPixmap(QPixmap(QStringLiteral(":/icons/Minimize.png")));
        ui->label_3->setStyleSheet(QStringLiteral("background-color: rgb(252, 172, 22);"));
        ui->labelZalLogo->setStyleSheet(QStringLiteral("background-color: rgb(252, 172, 22);"));
        ui->labelZalLogo->setPixmap(scaledLogo(QStringLiteral(":/icons/Pyr-Logo-White.png")));
        ui->labelTitle->setStyleSheet(QStringLiteral("background-color: rgb(252, 172, 22);color: rgb(0, 0, 0);"));
        for (QLabel *button : {ui->labelClose, ui->labelMaximize, ui->labelMinimize})
            button->setStyleSheet(QStringLiteral("background-color: rgb(252, 172, 22);color: rgb(255, 255, 255);"));
    } else {
        // The casts give the list a single element type, without which the loop could not deduce
        // one from mixed label classes.
        for (QWidget *widget : {static_cast<QWidget *>(ui->label_3), static_cast<QWidget *>(ui->labelZalLogo),
                                static_cast<QWidget *>(ui->labelTitle), static_cast<QWidget *>(ui->labelMinimize),
                                static_cast<QWidget *>(ui->labelMaximize), static_cast<QWidget *>(ui->labelClose)})
            widget->hide();
    }

    setWindowTitle(branding::windowTitle());
    ui->labelTitle->setText(QStringLiteral("   ") + branding::windowTitle());
    setWindowIcon(branding::applicationIcon());

    // Connected for every variant: where the labels are hidden they receive no mouse input, so
    // these slots stay idle.
    connect(ui->labelClose, &labelclass::signalMouseEnterEvent, this, &mainwrapper::slotMouseEnterClose);
    connect(ui->labelClose, &labelclass::signalMouseLeaveEvent, this, &mainwrapper::slotMouseLeaveClose);
    connect(ui->labelClose, &labelclass::signalMousePressed, this, &mainwrapper::slotMousePressedClose);
    connect(ui->labelMaximize, &labelclass::signalMouseEnterEvent, this, &mainwrapper::slotMouseEnterMaximize);
    connect(ui->labelMaximize, &labelclass::signalMouseLeaveEvent, this, &mainwrapper::slotMouseLeaveMaximize);
    connect(ui->labelMaximize, &labelclass::signalMousePressed, this, &mainwrapper::slotMousePressedMaximize);
    connect(ui->labelMinimize, &labelclass::signalMouseEnterEvent, this, &mainwrapper::slotMouseEnterMinimize);
    connect(ui->labelMinimize, &labelclass::signalMouseLeaveEvent, this, &mainwrapper::slotMouseLeaveMinimize);
    connect(ui->labelMinimize, &labelclass::signalMousePressed, this, &mainwrapper::slotMousePressedMinimize);

    // With a stored size the window is resized but not shown here, so showing it is left to the
    // creator. Without one, showMaximized both sizes and shows it.
    QSize size;
    if (resolutionfile::read(resolutionfile::path(), &size)) {
        resize(size);
        storedSize = true;
        return;
    }
    showMaximized();
}

mainwrapper::~mainwrapper()
{
    delete rubberBand;
    delete ui;
}

// Sorts a global point into a side, a corner or none, using bands b pixels deep along the frame.
// Sides are tested first but leave out the corner squares. With a frame at (100, 100) sized 800 by
// 600 and b = 5, (103, 300) is the left edge, while (102, 102) fails the left test because y is
// below 105, fails the top test because x is below 105, and ends as top left.
void mainwrapper::edgeAtPoint(const QPoint &p, const QRect &frame, int b, ResizeEdge *edge)
{
    const int L = frame.x();
    const int T = frame.y();
    const int R = L + frame.width();
    const int B = T + frame.height();
    const int x = p.x();
    const int y = p.y();
    auto in = [](int v, int lo, int hi) { return v >= lo && v <= hi; };
    if (in(x, L - b, L + b) && in(y, T + b, B - b))
        *edge = edgeLeft;
    else if (in(x, R - b, R) && in(y, T + b, B - b))
        *edge = edgeRight;
    else if (in(x, L + b, R - b) && in(y, T, T + b))
        *edge = edgeTop;
    else if (in(x, L + b, R - b) && in(y, B - b, B))
        *edge = edgeBottom;
    else if (in(x, L, L + b - 1) && in(y, T, T + b - 1))
        *edge = edgeTopLeft;
    else if (in(x, R - b + 1, R) && in(y, T, T + b - 1))
        *edge = edgeTopRight;
    else if (in(x, L, L + b - 1) && in(y, B - b + 1, B))
        *edge = edgeBottomLeft;
    else if (in(x, R - b + 1, R) && in(y, B - b + 1, B))
        *edge = edgeBottomRight;
    else
        *edge = edgeNone;
}

// Expects screen coordinates, since it compares the point with frameGeometry. A maximized or
// full-screen window offers no resize cursor.
void mainwrapper::updateCursorShape(const QPoint &globalPos)
{
    if (isFullScreen() || isMaximized()) {
        if (cursorChanged)
            unsetCursor();
        return;
    }
    // While the left button is held the shape stays as it was, so it does not flicker when the
    // pointer runs ahead of the edge being dragged.
    if (leftButtonDown)
        return;
    edgeAtPoint(globalPos, frameGeometry(), &hoverEdge);
    cursorChanged = true;
    switch (hoverEdge) {
    case edgeLeft:
    case edgeRight: setCursor(Qt::SizeHorCursor); break;
    case edgeTop:
    case edgeBottom: setCursor(Qt::SizeVerCursor); break;
    case edgeTopLeft:
    case edgeBottomRight: setCursor(Qt::SizeFDiagCursor); break;
    case edgeTopRight:
    case edgeBottomLeft: setCursor(Qt::SizeBDiagCursor); break;
    default:
        unsetCursor();
        cursorChanged = false;
        break;
    }
}

// Returning true ends delivery, so the mouse events handled here do not reach the window's
// ordinary mouse handlers.
bool mainwrapper::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: mousePress(static_cast<QMouseEvent *>(event)); return true;
    case QEvent::MouseButtonRelease: mouseRelease(static_cast<QMouseEvent *>(event)); return true;
    case QEvent::MouseButtonDblClick: mouseDoubleClick(static_cast<QMouseEvent *>(event)); return true;
    case QEvent::MouseMove: mouseMove(static_cast<QMouseEvent *>(event)); return true;
    case QEvent::Leave: mouseLeave(event); return true;
    case QEvent::HoverMove: mouseHover(static_cast<QHoverEvent *>(event)); return true;
    default: break;
    }
    // The base event() still reaches overrides such as closeEvent and resizeEvent, because those
    // handlers are virtual.
    if (watched == this)
        return QMainWindow::event(event);
    return QMainWindow::eventFilter(watched, event);
}

void mainwrapper::mousePress(QMouseEvent *e)
{
    const QPoint local = e->localPos().toPoint();
    // Whether a move drags the window is settled at the press, so a drag goes on even if the
    // pointer later leaves the title.
    dragging = childAt(local) == ui->labelTitle;
    pressPos = local;
    if (e->button() == Qt::LeftButton) {
        leftButtonDown = true;
        // The edge is fixed for the whole drag. The band starts as the current frame, so each move
        // has to replace just the sides being pulled.
        edgeAtPoint(e->globalPos(), frameGeometry(), &pressEdge);
        if (pressEdge != edgeNone && rubberBand)
            rubberBand->setGeometry(frameGeometry());
    }
}

void mainwrapper::mouseRelease(QMouseEvent *e)
{
    dragging = false;
    if (e->button() == Qt::LeftButton)
        leftButtonDown = false;
}

void mainwrapper::mouseMove(QMouseEvent *e)
{
    const QPoint global = e->globalPos();
    if (leftButtonDown) {
        if (isMaximized())
            return;
        if (pressEdge != edgeNone && rubberBand) {
            // The band's geometry serves as the working rectangle between moves. QRect's right and
            // bottom are inclusive, hence the + 1 in the size tests: left 100 and right 899 make a
            // width of 800, and pulling left to 150 makes it 750.
            const QRect band = rubberBand->geometry();
            int left = band.left();
            int top = band.top();
            int right = band.right();
            int bottom = band.bottom();
            switch (pressEdge) {
            case edgeLeft: left = global.x(); break;
            case edgeRight: right = global.x(); break;
            case edgeTop: top = global.y(); break;
            case edgeBottom: bottom = global.y(); break;
            case edgeTopLeft: left = global.x(); top = global.y(); break;
            case edgeTopRight: right = global.x(); top = global.y(); break;
            case edgeBottomLeft: left = global.x(); bottom = global.y(); break;
            case edgeBottomRight: right = global.x(); bottom = global.y(); break;
            default: break;
            }
            if (right - left + 1 < minimumWidth())
                left = frameGeometry().left();
            else if (bottom - top + 1 < minimumHeight())
                top = frameGeometry().top();
            const QRect rect(QPoint(left, top), QPoint(right, bottom));
            // frameGeometry and setGeometry can share one rectangle because the window is
            // frameless; with a system frame the two would differ by its borders.
            setGeometry(rect);
            rubberBand->setGeometry(rect);
        }
    } else {
        updateCursorShape(global);
    }
    // The position is relative to the window, so the offset is a step and not a total. Pressed at
    // (50, 10) and moved to (58, 13), the window shifts by (8, 3), which puts the pointer back at
    // (50, 10) within it.
    if (dragging)
        move(pos() + (e->localPos().toPoint() - pressPos));
}

void mainwrapper::mouseDoubleClick(QMouseEvent *e)
{
    QWidget *child = childAt(e->localPos().toPoint());
    if (child == ui->labelTitle || child == ui->labelZalLogo) {
        if (isMaximized())
            showNormal();
        else
            showMaximized();
    }
}

// Hover positions are local to the window and must be mapped to the screen first.
void mainwrapper::mouseHover(QHoverEvent *e)
{
    updateCursorShape(mapToGlobal(e->pos()));
}

// A fast resize can take the pointer outside the window, so the cursor is kept until the button is
// up.
void mainwrapper::mouseLeave(QEvent *)
{
    if (!leftButtonDown)
        unsetCursor();
}

// An empty result means the variant has no custom buttons; the slots test for it and then leave
// the style sheet alone.
QString mainwrapper::hoverStyle() const
{
    if (brandingVariant == brandingTessarine)
        return QStringLiteral("background-color: rgb(200, 220, 235);\ncolor: rgb(255, 255, 255);");
    if (brandingVariant == brandingPyr)
        return QStringLiteral("background-color: rgb(191, 125, 2);\ncolor: rgb(255, 255, 255);");
    return QString();
}

QString mainwrapper::idleStyle() const
{
    if (brandingVariant == brandingTessarine)
        return QStringLiteral("background-color: rgb(0, 117, 201);\ncolor: rgb(255, 255, 255);");
    if (brandingVariant == brandingPyr)
        return QStringLiteral("background-color: rgb(252, 172, 22);\ncolor: rgb(255, 255, 255);");
    return QString();
}

// Null for variants whose close label is hidden, so callers must check.
QWidget *mainwrapper::closeControl() const
{
    if (brandingVariant != brandingTessarine && brandingVariant != brandingPyr)
        return nullptr;
    return ui->labelClose;
}

// Both branded variants share this red, so hoverStyle is not consulted.
void mainwrapper::slotMouseEnterClose(QEvent *)
{
    ui->labelClose->setStyleSheet(QStringLiteral("background-color: rgb(232, 17, 35);\ncolor: rgb(255, 255, 255);"));
}

void mainwrapper::slotMouseLeaveClose(QEvent *)
{
    if (!idleStyle().isEmpty())
        ui->labelClose->setStyleSheet(idleStyle());
}

// QCoreApplication::exit ends the event loop without sending this window a close event, so
// closeEvent cannot ask on its behalf.
void mainwrapper::slotMousePressedClose(QMouseEvent *)
{
    // A running recording is saved or kept before the event loop ends.
    if (mainWindow && !mainWindow->confirmQuit())
        return;
    QCoreApplication::exit(0);
}

void mainwrapper::slotMouseEnterMaximize(QEvent *)
{
    if (!hoverStyle().isEmpty())
        ui->labelMaximize->setStyleSheet(hoverStyle());
}

void mainwrapper::slotMouseLeaveMaximize(QEvent *)
{
    if (!idleStyle().isEmpty())
        ui->labelMaximize->setStyleSheet(idleStyle());
}

void mainwrapper::slotMousePressedMaximize(QMouseEvent *)
{
    if (isMaximized())
        showNormal();
    else
        showMaximized();
}

void mainwrapper::slotMouseEnterMinimize(QEvent *)
{
    if (!hoverStyle().isEmpty())
        ui->labelMinimize->setStyleSheet(hoverStyle());
}

void mainwrapper::slotMouseLeaveMinimize(QEvent *)
{
    if (!idleStyle().isEmpty())
        ui->labelMinimize->setStyleSheet(idleStyle());
}

void mainwrapper::slotMousePressedMinimize(QMouseEvent *)
{
    showMinimized();
}

// The state is a set of flags, and a minimized window may also carry the maximized one, so the bit
// is tested instead of comparing the whole value.
void mainwrapper::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::WindowStateChange && !(windowState() & Qt::WindowMinimized))
        setAttribute(Qt::WA_Mapped);
    QMainWindow::changeEvent(event);
}

void mainwrapper::resizeEvent(QResizeEvent *event)
{
    // Resizes can arrive while there is no inner window or no plan yet; both cases just skip the
    // redraw.
    swplot *plan = mainWindow ? mainWindow->sitePlan() : nullptr;
    if (brandingVariant == brandingTessarine && plan) {
        plan->drawSensorLayer();
        plan->composeLayers();
    }
    QMainWindow::resizeEvent(event);
}

void mainwrapper::closeEvent(QCloseEvent *event)
{
    if (mainWindow && !mainWindow->confirmQuit()) {
        // Ignoring the event keeps the window open after a refusal.
        event->ignore();
        return;
    }
    // Other top-level windows are closed too, since one left open could keep the application
    // running.
    QApplication::closeAllWindows();
    event->accept();
}
