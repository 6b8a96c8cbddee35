#pragma once
// The program's top-level window. It hosts MainWindow as its only content,
// gives the application its title with the version and opens at the stored
// start size or maximised. In the two OEM looks it drops the system frame and
// draws a title bar of its own (logo, title, minimise/maximise/close), with
// dragging by the title, maximise by double click and resizing by the edges.
//
// Thread contract: GUI thread only.

#include <QMainWindow>
#include <QPoint>
#include <QRect>

class MainWindow;
class QRubberBand;
class QHoverEvent;
class QMouseEvent;

namespace Ui {
class mainwrapper;
}

class mainwrapper : public QMainWindow
{
    Q_OBJECT

public:
    // One bit per edge; the corners are codes of their own.
    enum ResizeEdge {
        edgeNone = 0,
        edgeLeft = 1,
        edgeTop = 2,
        edgeRight = 4,
        edgeBottom = 8,
        edgeTopLeft = 16,
        edgeTopRight = 32,
        edgeBottomLeft = 64,
        edgeBottomRight = 128,
    };

    mainwrapper(QWidget *parent, int productCode, int brandingVariant);
    ~mainwrapper() override;

    // The edge under a point in global coordinates for a frame rectangle
    // (left, top, width, height), with a resize band of borderWidth pixels.
    static void edgeAtPoint(const QPoint &globalPos, const QRect &frame, int borderWidth, ResizeEdge *edge);
    void edgeAtPoint(const QPoint &globalPos, const QRect &frame, ResizeEdge *edge) const
    {
        edgeAtPoint(globalPos, frame, borderWidth, edge);
    }

    MainWindow *hostedWindow() const { return mainWindow; }
    Ui::mainwrapper *form() const { return ui; }
    // True when the window came up at the size stored in resolution.cfg.
    bool usesStoredSize() const { return storedSize; }
    // The close control of the window's own title bar (the OEM looks); null
    // when the window system's frame has the close button.
    QWidget *closeControl() const;

    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void mouseHover(QHoverEvent *e);
    void mouseLeave(QEvent *e);
    void mousePress(QMouseEvent *e);
    void mouseRelease(QMouseEvent *e);
    void mouseMove(QMouseEvent *e);
    void mouseDoubleClick(QMouseEvent *e);
    void slotMouseEnterClose(QEvent *event);
    void slotMouseLeaveClose(QEvent *event);
    void slotMousePressedClose(QMouseEvent *event);
    void slotMouseEnterMaximize(QEvent *event);
    void slotMouseLeaveMaximize(QEvent *event);
    void slotMousePressedMaximize(QMouseEvent *event);
    void slotMouseEnterMinimize(QEvent *event);
    void slotMouseLeaveMinimize(QEvent *event);
    void slotMousePressedMinimize(QMouseEvent *event);

protected slots:
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void updateCursorShape(const QPoint &globalPos);
    QString hoverStyle() const;
    QString idleStyle() const;

    Ui::mainwrapper *ui = nullptr;
    MainWindow *mainWindow = nullptr;
    QPoint pressPos;
    bool dragging = false;
    int brandingVariant = 0;
    QRubberBand *rubberBand = nullptr;
    bool cursorChanged = false;
    bool leftButtonDown = false;
    ResizeEdge pressEdge = edgeNone;
    ResizeEdge hoverEdge = edgeNone;
    int borderWidth = 5;
    bool storedSize = false;
};
