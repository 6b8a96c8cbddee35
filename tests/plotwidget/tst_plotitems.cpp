// Spectrograms, histograms, shapes, item texts and text labels of the
// plotting widget, including input that must be refused.

#include "plottesthelpers.h"

#include <QStandardPaths>
#include <QTest>

#include <qwt_matrix_raster_data.h>
#include <qwt_plot_histogram.h>
#include <qwt_plot_marker.h>
#include <qwt_plot_shapeitem.h>
#include <qwt_plot_spectrogram.h>
#include <qwt_plot_textlabel.h>

using namespace plottest;

// Apart from the colour map test, each test builds its own plottingWidget, drives it through calls
// with 1-based row and column, and reads the outcome from the Qwt items on the plot. No state
// passes from one test to the next. Qt Test uses a slot ending in _data as the row table for the
// test of the same name, so the two names have to change together.
class tst_plotitems : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the first test, so that standard path lookups already point to Qt's test
    // locations when a widget is created and the user's own files stay out of it.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void spectrogramRaster();
    void spectrogramRefusesBadInput_data();
    void spectrogramRefusesBadInput();
    void secondSpectrogramTakesTheData();
    void colorMapPresets_data();
    void colorMapPresets();
    void histograms();
    void shapes();
    void itemTextsSameName();
    void itemTextSettingsAccumulate();
    void textLabels();
};

// Only the values and the column count vary; the x range 0 to 3 and the y range 10 to 12 are
// fixed. No row count or z range is handed over, so the widget has to derive both from the values.
static spectroData_t raster(QVector<double> values, int columns)
{
    spectroData_t d;
    d.values = values;
    d.numberOfColumns = columns;
    d.xMin = 0;
    d.xMax = 3;
    d.yMin = 10;
    d.yMax = 12;
    return d;
}

void tst_plotitems::spectrogramRaster()
{
    plottingWidget w(1, 1);
    QCOMPARE(w.addSpectrogram(1, 1, "S"), 1);
    // The third argument need not match the name given to addSpectrogram; the call succeeds all
    // the same. Six values in three columns make two rows.
    QCOMPARE(w.setSpectrogram(1, 1, "ignored", raster({3, 1, 2, 6, 5, 4}, 3)), 1);
    auto items_ = items(plotAt(w, 1, 1), QwtPlotItem::Rtti_PlotSpectrogram);
    QCOMPARE(items_.size(), 1);
    auto* spectrogram = static_cast<QwtPlotSpectrogram*>(items_.at(0));
    // This pointer is read again after the second setSpectrogram below, so the test relies on the
    // widget refilling the same raster object. If the item were given a new one, Qwt would delete
    // the old one and the pointer would dangle.
    auto* data = static_cast<const QwtMatrixRasterData*>(spectrogram->data());
    QCOMPARE(data->numColumns(), 3);
    QCOMPARE(data->numRows(), 2);
    const QwtInterval z = data->interval(Qt::ZAxis);
    // The smallest and largest values, 1 and 6, are neither first nor last in the input, so a
    // range taken from the ends of the vector would fail here.
    QCOMPARE(z.minValue(), 1.0);
    QCOMPARE(z.maxValue(), 6.0);
    QCOMPARE(z.borderFlags(), QwtInterval::IncludeBorders);
    QCOMPARE(data->interval(Qt::XAxis).maxValue(), 3.0);
    QCOMPARE(data->interval(Qt::YAxis).minValue(), 10.0);
    QCOMPARE(data->resampleMode(), QwtMatrixRasterData::BilinearInterpolation);
    QCOMPARE(spectrogram->cachePolicy(), QwtPlotRasterItem::PaintCache);
    // A single value gives a zero-width z range starting at it.
    QCOMPARE(w.setSpectrogram(1, 1, "", raster({-2.5}, 1)), 1);
    QCOMPARE(data->interval(Qt::ZAxis).minValue(), -2.5);
    QCOMPARE(data->interval(Qt::ZAxis).maxValue(), -2.5);
}

void tst_plotitems::spectrogramRefusesBadInput_data()
{
    QTest::addColumn<bool>("addFirst");
    QTest::addColumn<QVector<double>>("values");
    QTest::addColumn<int>("columns");
    // The raster of this row is valid, two values in two columns, so the missing spectrogram is
    // the only reason left for the refusal.
    QTest::newRow("no spectrogram") << false << QVector<double>{1, 2} << 2;
    QTest::newRow("no values") << true << QVector<double>{} << 3;
    QTest::newRow("zero columns") << true << QVector<double>{1, 2} << 0;
    QTest::newRow("negative columns") << true << QVector<double>{1, 2} << -1;
    // Two values at three columns fill no complete row, since 2 / 3 is 0 in integer division.
    QTest::newRow("less than a row") << true << QVector<double>{1, 2} << 3;
}

void tst_plotitems::spectrogramRefusesBadInput()
{
    QFETCH(bool, addFirst);
    QFETCH(QVector<double>, values);
    QFETCH(int, columns);
    plottingWidget w(1, 1);
    if (addFirst) {
        w.addSpectrogram(1, 1);
        // The maximum of 8 serves as a mark: the values in the table reach 2 at most, so reading 8
        // afterwards proves that the refused call changed nothing.
        QCOMPARE(w.setSpectrogram(1, 1, "", raster({7, 8}, 2)), 1);
    }
    QCOMPARE(w.setSpectrogram(1, 1, "", raster(values, columns)), -1);
    if (addFirst) {  // the previous raster stays
        auto* spectrogram = static_cast<QwtPlotSpectrogram*>(
            items(plotAt(w, 1, 1), QwtPlotItem::Rtti_PlotSpectrogram).at(0));
        QCOMPARE(spectrogram->data()->interval(Qt::ZAxis).maxValue(), 8.0);
    }
}

// With two spectrograms on one subplot, setSpectrogram fills the one added last. The first keeps
// its maximum of 2 while the second gets 9, and both stay attached.
void tst_plotitems::secondSpectrogramTakesTheData()
{
    plottingWidget w(1, 1);
    w.addSpectrogram(1, 1, "first");
    w.setSpectrogram(1, 1, "", raster({1, 2}, 2));
    w.addSpectrogram(1, 1, "second", predefinedColorMap_t(2));
    w.setSpectrogram(1, 1, "", raster({5, 9}, 2));
    QwtPlot* plot = plotAt(w, 1, 1);
    QCOMPARE(items(plot, QwtPlotItem::Rtti_PlotSpectrogram).size(), 2);
    auto* first = static_cast<QwtPlotSpectrogram*>(itemNamed(plot, QwtPlotItem::Rtti_PlotSpectrogram, "first"));
    auto* second = static_cast<QwtPlotSpectrogram*>(itemNamed(plot, QwtPlotItem::Rtti_PlotSpectrogram, "second"));
    QCOMPARE(first->data()->interval(Qt::ZAxis).maxValue(), 2.0);
    QCOMPARE(second->data()->interval(Qt::ZAxis).maxValue(), 9.0);
}

// A stop count of 2 means a plain gradient between the end colours; preset 0 with 5 stops has
// three more in between.
void tst_plotitems::colorMapPresets_data()
{
    QTest::addColumn<int>("preset");
    QTest::addColumn<QColor>("low");
    QTest::addColumn<QColor>("high");
    QTest::addColumn<int>("stops");  // including both ends
    QTest::newRow("0") << 0 << QColor(Qt::darkBlue) << QColor(Qt::red) << 5;
    QTest::newRow("1") << 1 << QColor(Qt::white) << QColor(Qt::black) << 8;
    QTest::newRow("2") << 2 << QColor(Qt::white) << QColor(Qt::black) << 2;
    QTest::newRow("3") << 3 << QColor(Qt::white) << QColor(Qt::darkBlue) << 2;
    QTest::newRow("4") << 4 << QColor(Qt::black) << QColor(Qt::darkGreen) << 2;
    QTest::newRow("5") << 5 << QColor(Qt::black) << QColor(Qt::white) << 7;
    // 6 and -1 lie just outside the presets 0 to 5. Both are expected to give Qwt's default linear
    // map, blue to yellow, instead of failing.
    QTest::newRow("6: base map") << 6 << QColor(Qt::blue) << QColor(Qt::yellow) << 2;
    QTest::newRow("-1: base map") << -1 << QColor(Qt::blue) << QColor(Qt::yellow) << 2;
}

void tst_plotitems::colorMapPresets()
{
    QFETCH(int, preset);
    QFETCH(QColor, low);
    QFETCH(QColor, high);
    QFETCH(int, stops);
    // The braces matter: with round brackets this line would declare a function named map that
    // takes a parameter named preset.
    ColorMap map{predefinedColorMap_t(preset)};
    QCOMPARE(map.color1(), low);
    QCOMPARE(map.color2(), high);
    QCOMPARE(map.colorStops().size(), stops);
}

void tst_plotitems::histograms()
{
    plottingWidget w(1, 1);
    // Success is 0 for addHistogram, whereas addDataHist and the other add calls tested here
    // return 1, so a common check for 1 would misread it.
    QCOMPARE(w.addHistogram(1, 1, "H", Qt::red), 0);
    QCOMPARE(w.addHistogram(1, 1, "quiet", Qt::red, false), 0);
    QwtPlot* plot = plotAt(w, 1, 1);
    auto* h = static_cast<QwtPlotHistogram*>(itemNamed(plot, QwtPlotItem::Rtti_PlotHistogram, "H"));
    auto* quiet = static_cast<QwtPlotHistogram*>(itemNamed(plot, QwtPlotItem::Rtti_PlotHistogram, "quiet"));
    QVERIFY(h->testItemAttribute(QwtPlotItem::Legend));
    QVERIFY(!quiet->testItemAttribute(QwtPlotItem::Legend));
    // Qt::red is fully opaque, so the alpha of 180 comes from the widget and not from the caller.
    QCOMPARE(h->brush().color().alpha(), 180);
    QCOMPARE(h->style(), QwtPlotHistogram::Columns);

    // The lists hold lower bounds, upper bounds and values, giving a bar from 0 to 1 with height 5
    // and one from 1 to 2 with height 7.
    QCOMPARE(w.addDataHist(1, 1, "H", {0, 1}, {1, 2}, {5, 7}), 1);
    QCOMPARE(int(h->dataSize()), 2);
    QCOMPARE(h->sample(0).value, 5.0);
    // Leaving out the upper bound gives the shared edge 1.0 to the second bar alone, so
    // neighbouring bars don't overlap.
    QCOMPARE(h->sample(0).interval.borderFlags(), QwtInterval::ExcludeMaximum);
    QVERIFY(!h->sample(0).interval.contains(1.0));
    QCOMPARE(h->sample(1).value, 7.0);

    // Mismatched or short input is refused and the samples stay.
    QCOMPARE(w.addDataHist(1, 1, "H", {0, 1, 2}, {1, 2}, {1, 1, 1}), -1);
    QCOMPARE(w.addDataHist(1, 1, "H", {0, 1, 2}, {1, 2, 3}, {1}), -1);
    QCOMPARE(int(h->dataSize()), 2);
}

void tst_plotitems::shapes()
{
    plottingWidget w(1, 1);
    QwtPlot* plot = plotAt(w, 1, 1);
    // Both shapes get the same name on purpose. Calls by name reach only one of them, and the
    // checks below expect that to be the first.
    QCOMPARE(w.addShapeItem(1, 1, "zone", QPen(Qt::red), QBrush(Qt::blue)), 1);
    QCOMPARE(w.addShapeItem(1, 1, "zone", QPen(Qt::green), QBrush(Qt::green), false), 1);
    const auto shapes = items(plot, QwtPlotItem::Rtti_PlotShape);
    QCOMPARE(shapes.size(), 2);
    auto* first = static_cast<QwtPlotShapeItem*>(shapes.at(0));
    auto* second = static_cast<QwtPlotShapeItem*>(shapes.at(1));
    QVERIFY(first->testRenderHint(QwtPlotItem::RenderAntialiased));

    QCOMPARE(w.setShapeItem(1, 1, "zone", {0, 1, 1}, {0, 0, 1}, false), 1);
    QCOMPARE(first->shape().elementCount(), 3);  // one element per point
    QVERIFY(!first->isVisible());
    // Replacing the points leaves visibility alone, so the shape hidden by the previous call stays
    // hidden.
    QCOMPARE(w.setShapeItemValues(1, 1, "zone", {0, 2}, {0, 2}), 1);
    QVERIFY(!first->isVisible());
    QCOMPARE(first->boundingRect(), QRectF(0, 0, 2, 2));
    // A y shorter than x is refused and the polygon stays.
    QCOMPARE(w.setShapeItem(1, 1, "zone", {0, 5, 5}, {0, 5}), -1);
    QCOMPARE(w.setShapeItemValues(1, 1, "zone", {0, 5, 5}, {}), -1);
    // Had the refused points been taken, the rectangle would reach to 5.
    QCOMPARE(first->boundingRect(), QRectF(0, 0, 2, 2));

    QCOMPARE(w.setShapeItemColor(1, 1, "zone", QPen(Qt::black), QBrush(Qt::white), true), 1);
    QVERIFY(first->isVisible());
    QCOMPARE(first->brush().color(), QColor(Qt::white));
    QCOMPARE(w.setShapeItemVisible(1, 1, "zone", false), 1);
    QVERIFY(!first->isVisible());

    // Deleting the first of two equal names makes the second the one found.
    QCOMPARE(w.deleteShapeItem(1, 1, "zone"), 1);
    QCOMPARE(items(plot, QwtPlotItem::Rtti_PlotShape).size(), 1);
    QCOMPARE(w.setShapeItemVisible(1, 1, "zone", true), 1);
    QVERIFY(second->isVisible());
    QCOMPARE(w.deleteShapeItem(1, 1, "zone"), 1);
    QCOMPARE(w.deleteShapeItem(1, 1, "zone"), -1);
}

void tst_plotitems::itemTextsSameName()
{
    plottingWidget w(1, 1);
    QwtPlot* plot = plotAt(w, 1, 1);
    QCOMPARE(w.addExtraItemText(1, 1, "t"), 1);
    QCOMPARE(w.addExtraItemText(1, 1, "t", itemTextAlignment_t(2), itemTextPositionStyle_t(0)), 1);
    const auto markers = items(plot, QwtPlotItem::Rtti_PlotMarker);
    auto* a = static_cast<QwtPlotMarker*>(markers.at(0));
    auto* b = static_cast<QwtPlotMarker*>(markers.at(1));
    // A new item text starts hidden; giving it a text is what shows it, as the next test checks.
    QVERIFY(!a->isVisible());
    // For an HLine marker Qwt aligns the label horizontally to the canvas instead of to the
    // marker's x value. The missing pen keeps the line itself from being drawn.
    QCOMPARE(b->lineStyle(), QwtPlotMarker::HLine);
    QCOMPARE(b->linePen().style(), Qt::NoPen);
    QCOMPARE(b->labelAlignment(), Qt::Alignment(Qt::AlignRight));

    QCOMPARE(w.setExtraItemTextColor(1, 1, "t", Qt::red), 1);
    QCOMPARE(a->label().color(), QColor(Qt::red));
    QCOMPARE(b->label().color(), QColor(Qt::black));
    QList<QString> names;
    // The list has one entry per item, so equal names appear twice and can't serve as unique keys.
    QCOMPARE(w.getExtraItemTextHandles(1, 1, &names), 1);
    QCOMPARE(names, (QList<QString>{"t", "t"}));

    // Removes only the first match, after which the same name leads to b.
    QCOMPARE(w.deleteExtraItemText(1, 1, "t"), 1);
    QCOMPARE(w.setExtraItemTextColor(1, 1, "t", Qt::blue), 1);
    QCOMPARE(b->label().color(), QColor(Qt::blue));
    QCOMPARE(w.deleteExtraItemTextAll(1, 1), 1);
    // Deleting all texts succeeds even when none is left, while a call for a single missing name
    // returns -1.
    QCOMPARE(w.deleteExtraItemTextAll(1, 1), 1);
    QCOMPARE(items(plot, QwtPlotItem::Rtti_PlotMarker).size(), 0);
    QCOMPARE(w.setExtraItemTextVisible(1, 1, "t"), -1);
}

// A marker holds its label as one QwtText, so changing a single property means setting the whole
// label again. The test makes sure that the colour, background and font size set earlier survive
// each later call.
void tst_plotitems::itemTextSettingsAccumulate()
{
    plottingWidget w(1, 1);
    w.addExtraItemText(1, 1, "t", itemTextAlignment_t(5), itemTextPositionStyle_t(3), Qt::black, 11);
    auto* m = static_cast<QwtPlotMarker*>(items(plotAt(w, 1, 1), QwtPlotItem::Rtti_PlotMarker).at(0));
    QCOMPARE(w.setExtraItemTextColor(1, 1, "t", Qt::green), 1);
    QCOMPARE(w.setExtraItemTextBackground(1, 1, "t", Qt::yellow), 1);
    QVERIFY(!m->isVisible());
    QCOMPARE(w.setExtraItemText(1, 1, "t", QString("hello")), 1);
    QVERIFY(m->isVisible());
    QCOMPARE(m->label().text(), QString("hello"));
    QCOMPARE(m->label().color(), QColor(Qt::green));
    QCOMPARE(m->label().backgroundBrush().color(), QColor(Qt::yellow));
    QCOMPARE(m->label().font().pointSize(), 11);
    QCOMPARE(w.setExtraItemText(1, 1, "t", 3.0, 4.0, "moved", false), 1);
    QVERIFY(!m->isVisible());
    QCOMPARE(m->value(), QPointF(3, 4));
    // Leaving out y moves the text to y = 0; the earlier 4 is not kept.
    QCOMPARE(w.setExtraItemTextPosition(1, 1, "t", 5.0), 1);
    QCOMPARE(m->value(), QPointF(5, 0));
    QCOMPARE(m->label().color(), QColor(Qt::green));
}

void tst_plotitems::textLabels()
{
    plottingWidget w(1, 1);
    QCOMPARE(w.addExtraTextLabel(1, 1, "L", itemTextAlignment_t(6), Qt::red, 9, false, "x"), 1);
    auto* label = static_cast<QwtPlotTextLabel*>(items(plotAt(w, 1, 1), QwtPlotItem::Rtti_PlotTextLabel).at(0));
    QVERIFY(!label->isVisible());
    // QFont reports the family that was asked for, so this holds even where the font isn't
    // installed.
    QCOMPARE(label->text().font().family(), QString("Courier New"));
    QCOMPARE(label->text().renderFlags(), int(Qt::AlignTop | Qt::AlignRight));
    // Setting the text also shows the label, which was added hidden.
    QCOMPARE(w.setExtraTextLabel(1, 1, "L", "status"), 1);
    QVERIFY(label->isVisible());
    QCOMPARE(w.setExtraTextLabelSize(1, 1, "L", 20), 1);
    QCOMPARE(label->text().font().pointSize(), 20);
    QCOMPARE(label->text().font().family(), QString("Courier New"));
    QCOMPARE(label->text().color(), QColor(Qt::red));
    QCOMPARE(label->text().text(), QString("status"));
    QCOMPARE(w.setExtraTextLabelColor(1, 1, "L", Qt::blue), 1);
    QCOMPARE(w.setExtraTextLabelBackground(1, 1, "L", QBrush(Qt::Dense4Pattern)), 1);
    QCOMPARE(label->text().color(), QColor(Qt::blue));
    QCOMPARE(label->text().font().pointSize(), 20);
    // Checking the pattern shows that the whole brush is taken over, not just its colour.
    QCOMPARE(label->text().backgroundBrush().style(), Qt::Dense4Pattern);
    QCOMPARE(w.setExtraTextLabelVisible(1, 1, "L", false), 1);
    QVERIFY(!label->isVisible());
}

// Supplies main with the application object that widgets need. The moc include after it has to
// stay, because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(tst_plotitems)
#include "tst_plotitems.moc"
