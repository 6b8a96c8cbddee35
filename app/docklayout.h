#pragma once
// The main window's docks fitted to the screen they get: each dock's contents
// scroll instead of making a side column taller than the screen, the docks of
// a side column share its height by what their contents need, the object
// tables spread their columns over the width they have, and the object dock
// starts tall enough for kObjectRowsShown rows where the plan and the side
// columns above it keep what they need (each list in a dock shows three
// lines at least). It is handed the window (for
// QMainWindow's own dock calls) and the widgets it fits, and knows nothing
// else of the window.
// Thread contract: GUI thread only, like the widgets it lays out.

#include <QHash>
#include <QList>
#include <QObject>
#include <QSize>
#include <QStringList>

#include <functional>

class QDockWidget;
class QMainWindow;
class QTabWidget;
class QTableView;
class QWidget;

class QGridLayout;

class DockLayout : public QObject
{
public:
    // Two buttons that sit beside a dock's tabs instead of a row of their own.
    struct TabButtons {
        QTabWidget *tabs = nullptr;
        QWidget *first = nullptr;
        QWidget *second = nullptr;
    };
    // A control that gives its grid row to the rest of the row and takes
    // the row above it, whole, where the dock is narrower than the row.
    struct RowWrap {
        QGridLayout *grid = nullptr;
        QWidget *lead = nullptr; // at (row, 0); the row above is empty
        int row = 0;
    };
    struct Widgets {
        QMainWindow *window = nullptr;
        // The dock of the object tables; its tables scroll by themselves.
        QDockWidget *objectDock = nullptr;
        QList<QTableView *> objectTables; // the first one is measured
        // The widest text of each object-table column.
        QStringList objectSamples;
        QList<TabButtons> tabButtons;
        QList<RowWrap> rowWraps;
    };

    // Rows of the object tables shown without scrolling in the dock's
    // starting height, where the window is tall enough.
    static constexpr int kObjectRowsShown = 8;
    // What the user needs of the live plan to watch it: the docks give way
    // (their contents scroll) before it is smaller, as far as they can.
    static constexpr QSize kPlanSize{240, 250};
    // A side column is never made narrower than this to give the plan room.
    static constexpr int kNarrowestColumn = 200;

    // A child of the window; fit() lays the docks out.
    explicit DockLayout(const Widgets &widgets);

    // Once, when the docks hold their controls in their first state.
    void fit();
    // Runs `change`, which shows or hides controls inside the docks, and
    // shares the side columns out again for what they hold now.
    void changeControls(const std::function<void()> &change);
    // Shares the height of each side column out among its docks and sets
    // the columns' widths: as wide as the user made them or their contents
    // need, less what the plan lacks of kPlanSize.
    void balance();

private:
    void fitObjectDock();
    bool fitColumnWidths(); // true when it resized a column

    Widgets w;
    // Per side column: the width the user chose (or the first one it had),
    // and the width this layout gave it last.
    QHash<int, int> wanted;
    QHash<int, int> given;
    // The docks' own least widths, as the form set them.
    QHash<QDockWidget *, int> formWidth;
};
