// The cells of the target and track tables look exactly as the standard item
// delegate draws them, whether a cell is drawn from its glyphs or handed to
// the standard delegate: figures of every shape, translucent and opaque
// backgrounds, words, elided, selected and current cells, rows too low for
// their text, a disabled view, and the two tables as a tracker cycle fills
// them. A cycle's repaint of just the changed cells shows what a whole
// repaint shows.

// test-options: FONTSETS STOCKDRAW

#include <QtTest>

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPainter>
#include <QScrollBar>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTableView>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include "ktl_celldelegate.h"
#include "ktl_infotargetlist.h"
#include "ktl_infotracklist.h"
#include "ktl_utils.h"
#include "standarttablemodel.h"
#include "tt_tracker.h"
#include "wbtesthelpers.h"
#include "testdeadline.h"

namespace {

// The viewport drawn `scale` times enlarged (1: as on screen).
QImage drawn(QWidget *viewport, int scale)
{
    if (scale == 1)
        return viewport->grab().toImage();
    QImage image(viewport->size() * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.scale(scale, scale);
    viewport->render(&painter);
    return image;
}

// The view's cells drawn by `delegate`, then by the standard delegate.
std::pair<QImage, QImage> bothWays(QTableView *view, QAbstractItemDelegate *delegate, int scale = 1)
{
    view->setItemDelegate(delegate);
    // Drawn twice: the second drawing must not differ from the first.
    const QImage first = drawn(view->viewport(), scale);
    const QImage ours = drawn(view->viewport(), scale);
    if (first != ours)
        return {first, ours};
    QStyledItemDelegate standard;
    view->setItemDelegate(&standard);
    const QImage theirs = drawn(view->viewport(), scale);
    view->setItemDelegate(delegate);
    return {ours, theirs};
}

// The viewport of a stock QTableView with the standard delegate showing what
// `view` shows (same model, size, section sizes and scroll position).
QImage stockTwin(QTableView *view)
{
    QTableView twin;
    twin.setModel(view->model());
    twin.setFont(view->font());
    for (int c = 0; c < view->model()->columnCount(); ++c)
        twin.horizontalHeader()->resizeSection(c, view->horizontalHeader()->sectionSize(c));
    for (int r = 0; r < view->model()->rowCount(); ++r)
        twin.verticalHeader()->resizeSection(r, view->verticalHeader()->sectionSize(r));
    twin.verticalHeader()->setFixedWidth(view->verticalHeader()->width());
    twin.horizontalHeader()->setFixedHeight(view->horizontalHeader()->height());
    twin.resize(view->size());
    twin.show();
    if (!QTest::qWaitForWindowExposed(&twin, loadScaledMs(5000)))
        return QImage();
    twin.verticalScrollBar()->setValue(view->verticalScrollBar()->value());
    twin.horizontalScrollBar()->setValue(view->horizontalScrollBar()->value());
    if (twin.viewport()->size() != view->viewport()->size())
        return QImage();
    return twin.viewport()->grab().toImage();
}

// Where two images differ first, for the failure message.
QByteArray firstDifference(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return "sizes differ";
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return QByteArray("first difference at ") + QByteArray::number(x) + ','
                       + QByteArray::number(y);
    return "equal";
}

// Counts the paint events of the widgets it watches.
class PaintCounter : public QObject
{
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

} // namespace

class TestCellDelegate : public QObject
{
    Q_OBJECT

    QTemporaryDir settingsDir;

private slots:
    void initTestCase() { wbtest::isolateSettings(settingsDir); }

    void cellsLookAsStandard_data()
    {
        QTest::addColumn<int>("rowHeight");      // 0: the view's default
        QTest::addColumn<int>("narrowColumn");   // width of column 1, 0: as wide as needed
        QTest::addColumn<bool>("wordWrap");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("scale");          // drawn enlarged (printing, a dense screen)
        QTest::newRow("default rows") << 0 << 0 << true << true << 1;
        QTest::newRow("odd row height") << 25 << 0 << true << true << 1;
        QTest::newRow("tall rows") << 38 << 0 << true << true << 1;
        QTest::newRow("rows lower than the text") << 11 << 0 << true << true << 1;
        QTest::newRow("narrow column, elided") << 0 << 34 << true << true << 1;
        QTest::newRow("no word wrap, narrow column") << 0 << 34 << false << true << 1;
        QTest::newRow("disabled view") << 0 << 0 << true << false << 1;
        QTest::newRow("drawn twice as large") << 0 << 0 << true << true << 2;
    }
    void cellsLookAsStandard()
    {
        QFETCH(int, rowHeight);
        QFETCH(int, narrowColumn);
        QFETCH(bool, wordWrap);
        QFETCH(bool, enabled);
        QFETCH(int, scale);

        // Cells as the tables fill them: two-decimal figures (negative,
        // wide, rounded to zero), counts and ids, "n / m", state names and
        // labels, empty coloured cells; opaque and translucent backgrounds.
        const float figures[] = {-12.34f, 128.5f, -0.001f, 0.0f, 1234567.89f, -60.0f,
                                 7.25f,   -1e12f, 99.99f,  0.5f, -0.0f,       3.14159f};
        const QString words[] = {QStringLiteral("convert xy"), QStringLiteral("Label"),
                                 QStringLiteral("?"), QStringLiteral("init new track")};
        const QColor colours[] = {QColor("white"), QColor(0, 128, 0, 120), QColor(180, 180, 180),
                                  QColor(255, 255, 0, 150), QColor("gold"), QColor(230, 50, 0, 180),
                                  QColor(173, 255, 47, 204), QColor(255, 193, 193, 0)};
        standartTableModel model(14, 9);
        for (int r = 0; r < 14; ++r) {
            const float f = figures[r % 12];
            model.setCellText(r, 0, QString::number(r % 3));
            model.setCellText(r, 1, ktl_fixed2(f));
            model.setCellText(r, 2, ktl_fixed2(-f * 3.7f));
            model.setCellText(r, 3, QString::number(r * 37 - 100));
            model.setCellText(r, 4, QString::number(r) + QStringLiteral(" / ") + QString::number(r + 2));
            model.setCellText(r, 5, words[r % 4]);
            model.setCellText(r, 6, r % 3 ? ktl_fixed2(std::sqrt(float(r)) * 100.0f) : QString());
            model.setCellText(r, 7, QString::number(qlonglong(r) * 1000003 - 7));
            if (r == 5)
                model.setCellText(r, 8, ktl_fixed2(std::numeric_limits<float>::quiet_NaN()));
            for (int c = 0; c < 9; ++c)
                model.setCellColor(r, c, colours[(r * 3 + c) % 8]);
        }
        model.setData(model.index(9, 4), QVariant(QStringLiteral("not a colour")), Qt::BackgroundRole);

        QTableView view;
        view.setModel(&model);
        view.setWordWrap(wordWrap);
        view.setEnabled(enabled);
        ktl_cellDelegate delegate(&view, &model);
        view.resizeColumnsToContents();
        if (narrowColumn)
            view.setColumnWidth(1, narrowColumn);
        if (rowHeight)
            view.verticalHeader()->setDefaultSectionSize(rowHeight);
        view.selectionModel()->select(model.index(2, 1), QItemSelectionModel::Select);
        view.selectionModel()->setCurrentIndex(model.index(4, 3), QItemSelectionModel::NoUpdate);
        view.resize(900, 480);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view, loadScaledMs(5000)));
        view.setFocus();

        const auto images = bothWays(&view, &delegate, scale);
        QVERIFY2(images.first == images.second, firstDifference(images.first, images.second));
    }

    // The two tables themselves after a cycle of 512 targets and 128
    // tracks, at the size the workbench opens them, scrolled part way.
    void tablesLookAsStandard()
    {
        std::unique_ptr<tt_tracker> tracker(new tt_tracker);
        QCOMPARE(tracker->init(0.05f), 0);
        tt_context_t *ctx = wbtest::contextOf(tracker.get());
        wbtest::fillContext(ctx, 512, 128);
        for (int i = 0; i < 512; ++i) {
            tt_target_list_xy_t &t = ctx->targets[i];
            t.y = 5.0f + 0.37f * float(i) - 0.5f * float(i % 20);
            t.vx = -0.25f * float(i % 9);
            t.snr = 12.5f + float(i % 11);
            t.state = uint8_t(i % 3);
            t.state_set_by = uint8_t(i % 8);
            t.in_ignore_zone = int16_t(i % 5 == 0);
        }
        for (int s = 0; s < 128; ++s) {
            tt_track_t &t = ctx->tracks[s];
            t.current.x = -60.0f + float(s % 16) * 8.03f;
            t.current.y = 250.0f - float(s) * 1.9f;
            t.quality = float(s % 100);
            t.hits = uint16_t(s * 3);
        }
        ktl_infoTargetList targets(tracker.get());
        ktl_infoTrackList tracks(tracker.get());
        tracks.slotSetLabelingEnabledFlag(true);
        QHash<uint32_t, QColor> colours;
        for (uint32_t s = 0; s < 128; ++s)
            colours.insert(s, QColor::fromHsv(int(s * 37 % 360), 200, 220));
        targets.setTrackColors(colours);
        tracks.setTrackColors(colours);
        targets.refresh();
        tracks.refresh();
        for (QWidget *w : {static_cast<QWidget *>(&targets), static_cast<QWidget *>(&tracks)}) {
            w->resize(1066, 1018);
            w->show();
            QVERIFY(QTest::qWaitForWindowExposed(w, loadScaledMs(5000)));
        }
        // The next cycle repaints only the cells that changed: the windows
        // then show what a full repaint shows.
        for (int i = 0; i < 512; ++i)
            ctx->targets[i].y += 0.37f;
        for (int s = 0; s < 128; ++s) {
            ctx->tracks[s].current.y -= 0.61f;
            ctx->tracks[s].age += 1;
        }
        // Each table is painted once for the cycle, and painting the changed
        // cells asks for no further repaint.
        QCoreApplication::processEvents();
        PaintCounter counter;
        targets.tableView()->viewport()->installEventFilter(&counter);
        tracks.tableView()->viewport()->installEventFilter(&counter);
        targets.refresh();
        tracks.refresh();
        for (int turn = 0; turn < 4; ++turn)
            QCoreApplication::processEvents();
        QCOMPARE(counter.paints, 2);
        targets.tableView()->viewport()->removeEventFilter(&counter);
        tracks.tableView()->viewport()->removeEventFilter(&counter);
        for (QWidget *w : {static_cast<QWidget *>(&targets), static_cast<QWidget *>(&tracks)}) {
            QScreen *screen = w->screen();
            const QImage partly = screen->grabWindow(w->winId()).toImage();
            w->repaint();
            const QImage wholly = screen->grabWindow(w->winId()).toImage();
            QVERIFY(!partly.isNull());
            QVERIFY2(partly == wholly, firstDifference(partly, wholly));
            // A repaint of one cell with its grid lines draws them again.
            QTableView *view = w->findChild<QTableView *>();
            view->viewport()->update(view->visualRect(view->model()->index(5, 2)).adjusted(0, 0, 1, 1));
            QCoreApplication::processEvents();
            const QImage cell = screen->grabWindow(w->winId()).toImage();
            QVERIFY2(cell == wholly, firstDifference(cell, wholly));
        }

        for (QTableView *view : {targets.tableView(), tracks.tableView()}) {
            QAbstractItemDelegate *delegate = view->itemDelegate();
            QVERIFY(dynamic_cast<ktl_cellDelegate *>(delegate));
            view->scrollTo(view->model()->index(3, 0), QAbstractItemView::PositionAtTop);
            const auto images = bothWays(view, delegate);
            QVERIFY2(images.first == images.second, firstDifference(images.first, images.second));
            // The grid and everything around the cells as a stock view draws them.
            const QImage stock = stockTwin(view);
            QVERIFY(!stock.isNull());
            QVERIFY2(images.first == stock, firstDifference(images.first, stock));
        }
    }
};

QTEST_MAIN(TestCellDelegate)
#include "tst_celldelegate.moc"
