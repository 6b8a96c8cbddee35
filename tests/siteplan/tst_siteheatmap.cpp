// The heat-map generator (bounds, weights, saturation) and its overlay on the
// object layer.

#include <QSignalSpy>
#include <QTest>
#include <cmath>

#include "heatmapgenerator.h"
#include "sitetestutil.h"
#include "swplot.h"

using namespace sitetest;

namespace {

uint16_t cellAt(const heatMapGenerator &g, int row, int col)
{
    const uint16_t *grid = nullptr;
    heatMapExtent_t ext;
    uint16_t cols = 0;
    g.getGrid(&grid, &ext);
    g.getCols(&cols);
    return grid[row * cols + col];
}

// `top` drawn over `bottom` (both not premultiplied).
QColor over(QColor top, QColor bottom)
{
    const double at = top.alphaF(), ab = bottom.alphaF();
    const double a = at + ab * (1 - at);
    auto ch = [&](double t, double b) { return a > 0 ? int((t * at + b * ab * (1 - at)) / a * 255 + 0.5) : 0; };
    return QColor(ch(top.redF(), bottom.redF()), ch(top.greenF(), bottom.greenF()), ch(top.blueF(), bottom.blueF()),
                  int(a * 255 + 0.5));
}

// A cell's colour at alpha 160 over the extent's faint white at alpha 25,
// as it appears in the layer.
QColor overFrame(QColor cell)
{
    const double a1 = 160 / 255.0, a0 = 25 / 255.0;
    const double a = a1 + a0 * (1 - a1);
    auto ch = [&](int c) { return int((c * a1 + 255 * a0 * (1 - a1)) / a + 0.5); };
    return QColor(ch(cell.red()), ch(cell.green()), ch(cell.blue()), int(a * 255 + 0.5));
}

} // namespace

class tst_siteheatmap : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { isolate(); }

    void applicationGridCorners()
    {
        heatMapGenerator g(-140, 140, 0, 300, 0.5f, 0.5f);
        uint16_t rows = 0, cols = 0;
        QCOMPARE(g.getRows(&rows), 0);
        QCOMPARE(g.getCols(&cols), 0);
        QCOMPARE(int(rows), 601);
        QCOMPARE(int(cols), 561);
        QCOMPARE(g.addPointChecked(-140, 0), 0);
        QCOMPARE(int(cellAt(g, 0, 0)), 1);
        QCOMPARE(g.addPointChecked(140, 300), 0);
        QCOMPARE(int(cellAt(g, 600, 560)), 5);       // 1 + 0.016 * 300, truncated
        heatMapExtent_t ext;
        const uint16_t *grid = nullptr;
        QCOMPARE(g.getGrid(&grid, &ext), 0);
        QCOMPARE(ext.cellWidth, 0.5f);
        QCOMPARE(g.getGrid(nullptr, &ext), 2);
        QCOMPARE(g.getRows(nullptr), 2);
    }

    void bounds_data()
    {
        QTest::addColumn<float>("x");
        QTest::addColumn<float>("y");
        QTest::addColumn<int>("code");
        QTest::newRow("left border") << -140.0f << 10.0f << 0;
        QTest::newRow("right border") << 140.0f << 10.0f << 0;
        QTest::newRow("left of it") << -140.01f << 10.0f << 5;
        QTest::newRow("right of it") << 140.01f << 10.0f << 5;
        QTest::newRow("far right") << 1000.0f << 299.0f << 5;
        QTest::newRow("above") << 0.0f << 300.01f << 5;
        QTest::newRow("below") << 0.0f << -0.01f << 5;
        QTest::newRow("not a number") << std::nanf("") << 10.0f << 5;
    }

    void bounds()
    {
        QFETCH(float, x);
        QFETCH(float, y);
        QFETCH(int, code);
        heatMapGenerator g(-140, 140, 0, 300, 0.5f, 0.5f);
        QCOMPARE(g.addPointChecked(x, y), code);
        // The unchecked variant tests every bound as well: nothing lands
        // past the grid.
        QCOMPARE(g.addPoint(x, y), code);
    }

    void saturation()
    {
        // One cell spanning y 0..300: hits at y = 0 count 1, at y = 300 count 5.
        heatMapGenerator h(0, 1, 0, 300, 1, 600);
        for (int i = 0; i < 65518; ++i)
            h.addPointChecked(0, 0);
        QCOMPARE(int(cellAt(h, 0, 0)), 65518);
        QCOMPARE(h.addPointChecked(0, 300), 0);     // one below the threshold still counts
        QCOMPARE(int(cellAt(h, 0, 0)), 65523);
        QCOMPARE(h.addPointChecked(0, 0), 1);
        QVERIFY(h.isSaturated());
        QCOMPARE(int(cellAt(h, 0, 0)), 65523);
        heatMapPoint_t pts[1] = {{1, 1}};
        QCOMPARE(h.addPoints(pts, 1), 1);
        QCOMPARE(h.addPoints(nullptr, 1), 2);
        QCOMPARE(h.clear(), 0);
        QVERIFY(!h.isSaturated());
        QCOMPARE(h.addPoints(pts, 1), 0);
        // Other cells go on counting while one is saturated.
        heatMapGenerator two(0, 1, 0, 1, 1, 1);
        for (int i = 0; i < 65520; ++i)
            two.addPointChecked(0, 0);
        QVERIFY(two.isSaturated());
        QCOMPARE(two.addPointChecked(1, 1), 0);
        QCOMPARE(int(cellAt(two, 1, 1)), 1);
    }

    void farHitsWeighMore()
    {
        heatMapGenerator g(0, 10, 0, 1000, 1, 1);
        g.addPointChecked(0, 300);
        QCOMPARE(int(cellAt(g, 300, 0)), 5);
        // Far up a long extent a hit weighs 65: the 16-bit count is held at
        // its maximum instead of wrapping.
        heatMapGenerator tall(0, 1, 0, 4000, 1, 8000);
        for (int i = 0; i < 1007; ++i)
            tall.addPointChecked(0, 4000);
        for (int i = 0; i < 63; ++i)
            tall.addPointChecked(0, 0);
        QCOMPARE(int(cellAt(tall, 0, 0)), 65518);
        QCOMPARE(tall.addPointChecked(0, 4000), 0);
        QCOMPARE(int(cellAt(tall, 0, 0)), 65535);
    }

    void noGrid()
    {
        heatMapGenerator g(0, 10, 0, 10, 0, 1);
        QCOMPARE(g.clear(), 4);
        QCOMPARE(g.addPointChecked(1, 1), 4);
        uint16_t r;
        QCOMPARE(g.getRows(&r), 4);
    }

    void colourRamp_data()
    {
        QTest::addColumn<float>("v");
        QTest::addColumn<QVector<float>>("rgb");
        QTest::newRow("0") << 0.0f << QVector<float>{0, 0, 255};
        QTest::newRow("below") << -1.0f << QVector<float>{0, 0, 255};
        QTest::newRow("half") << 0.5f << QVector<float>{127.5f, 255, 0};
        QTest::newRow("1") << 1.0f << QVector<float>{255, 0, 0};
    }

    void colourRamp()
    {
        QFETCH(float, v);
        QFETCH(QVector<float>, rgb);
        float r, g, b;
        QCOMPARE(heatColour(v, &r, &g, &b), 1);
        QVERIFY(qAbs(r - rgb[0]) < 1e-3f && qAbs(g - rgb[1]) < 1e-3f && qAbs(b - rgb[2]) < 1e-3f);
    }

    void overlayColoursAndPlacement()
    {
        auto plan = makePlan(600, 600, 297, 397);    // centre (300, 400)
        plan->meterPerPixel = 0.1f;                   // 1 m cells are 10 px
        heatMapGenerator *g = new heatMapGenerator(-10, 10, 0, 20, 1, 1);
        plan->heatMaps[0] = g;
        plan->heatMapInObjectLayer = 1;
        // Cell (column c, row r) covers x from -10 + c, y from r: on screen
        // x from 300 + 10 (c - 10), y up from 400 - 10 r.
        auto hit = [&](int c, int r, int n) {
            for (int i = 0; i < n; ++i)
                g->addPointChecked(-10.0f + c + 0.2f, float(r) + 0.2f);    // rounds to (c, r)
        };
        auto pixel = [&](int c, int r) {
            return image(plan->objectLayer).pixelColor(300 + 10 * (c - 10) + 5, 400 - 10 * r - 5);
        };
        // y * 0.016 stays below 1 here, so every hit counts one.
        hit(12, 3, 1);
        hit(14, 3, 2);
        hit(16, 3, 10);
        hit(18, 3, 100);
        plan->slotObjectList({emptyObjects(), emptyObjects()});
        const QColor frame = pixel(12, 3);
        QVERIFY2(qAbs(frame.alpha() - 25) <= 2 && near(frame, Qt::white, 3), qPrintable(frame.name()));
        QVERIFY2(near(pixel(14, 3), overFrame(QColor(0, 115, 139)), 3), qPrintable(pixel(14, 3).name()));
        QVERIFY(qAbs(pixel(14, 3).alpha() - overFrame(Qt::black).alpha()) <= 2);
        QVERIFY2(near(pixel(16, 3), overFrame(QColor(127, 255, 0)), 3), qPrintable(pixel(16, 3).name()));
        QVERIFY(near(pixel(18, 3), overFrame(QColor(255, 0, 0)), 3));
        // Outside the extent: nothing.
        QCOMPARE(image(plan->objectLayer).pixelColor(300 + 10 * 11, 380).alpha(), 0);
        // Each drawn cell has a faint white outline one pixel wide: on the
        // cell's own colour where the line falls inside the cell, on the
        // extent's frame where it falls outside (the neighbours are not drawn).
        // Cell (14, 3) spans x 340..349 and y 360..369.
        const QColor faint(255, 255, 255, 25);
        const QColor cell = overFrame(QColor(0, 115, 139));
        const QColor frameOnly(255, 255, 255, 25);
        const QImage layer = image(plan->objectLayer);
        for (QPoint inside : {QPoint(349, 365), QPoint(345, 360)}) {
            const QColor c = layer.pixelColor(inside);
            QVERIFY2(near(c, over(faint, cell), 3) && qAbs(c.alpha() - over(faint, cell).alpha()) <= 2,
                     qPrintable(c.name(QColor::HexArgb)));
        }
        for (QPoint outside : {QPoint(339, 365), QPoint(345, 370)}) {
            const QColor c = layer.pixelColor(outside);
            QVERIFY2(qAbs(c.alpha() - over(faint, frameOnly).alpha()) <= 2, qPrintable(c.name(QColor::HexArgb)));
        }
        QCOMPARE(layer.pixelColor(345, 365), layer.pixelColor(342, 363));   // the inside is plain
        QVERIFY(layer.pixelColor(345, 365).alpha() < over(faint, cell).alpha());

        // New hits show at the next object list; the cell image follows.
        hit(12, 3, 1);
        plan->slotObjectList({emptyObjects(), emptyObjects()});
        QVERIFY(near(pixel(12, 3), overFrame(QColor(0, 115, 139)), 3));
        // And after a clear, everything is gone again but the frame.
        g->clear();
        plan->slotObjectList({emptyObjects(), emptyObjects()});
        QVERIFY(qAbs(pixel(18, 3).alpha() - 25) <= 2);
        // A sensor without generator draws no overlay.
        plan->heatMapInObjectLayer = 1;
        QVERIFY(!plan->heatMaps[1]);
    }

    void objectsFeedTheirSensorsHeatMap()
    {
        auto plan = makePlan(400, 400, 197, 297);
        plan->heatMaps[0] = new heatMapGenerator(-140, 140, 0, 300, 0.5f, 0.5f);
        plan->heatMaps[1] = new heatMapGenerator(-140, 140, 0, 300, 0.5f, 0.5f);
        plan->heatMapObjects = 1;
        VMR6400_ObjectList_t a = emptyObjects();
        setObject(a, 0, object(1, 30, 0, 10, 0, 1, 5, 3));      // fast enough
        setObject(a, 1, object(2, 30, 0, 20, 0, 1, 0.5f, 3));   // too slow
        plan->slotObjectList({a, emptyObjects()});
        QCOMPARE(int(cellAt(*plan->heatMaps[0], 20, 280)), 1);
        QCOMPARE(int(cellAt(*plan->heatMaps[0], 40, 280)), 0);
        QCOMPARE(int(cellAt(*plan->heatMaps[1], 20, 280)), 0);
        // Redraws from the history add nothing.
        plan->slotShowObjectID(true);
        QCOMPARE(int(cellAt(*plan->heatMaps[0], 20, 280)), 1);
    }
};

QTEST_MAIN(tst_siteheatmap)
#include "tst_siteheatmap.moc"
