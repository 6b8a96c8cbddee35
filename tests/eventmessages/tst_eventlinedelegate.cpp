// The rows of the event-message lists and the cells of the counting tables
// look exactly as the standard item delegate draws them, whichever way a
// text is drawn: as one glyph run, laid out in part up to the list's right
// edge, laid out whole, or by the standard delegate itself (always, under
// stock drawing).

// test-options: FONTSETS STOCKDRAW

#include <QtTest>

#include <QApplication>
#include <QListWidget>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTableView>

#include "eventlinedelegate.h"
#include "testdeadline.h"

class tst_EventLineDelegate : public QObject
{
    Q_OBJECT

    // A list of the lines, 420 x 200, drawn by `delegate` (or the standard one).
    static std::unique_ptr<QListWidget> list(const QStringList &lines, bool ours)
    {
        auto w = std::make_unique<QListWidget>();
        if (ours)
            w->setItemDelegate(new EventLineDelegate(w.get()));
        w->addItems(lines);
        w->resize(420, 200);
        w->show();
        return w;
    }

private slots:
    void rowsLookAsStandard_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("scrolled");
        const QStringList plain{
            QStringLiteral("MZ;2024.01.02_03.06.48.416;50;87.25;60;2;0;0;1;9076;8.44;4.52"),
            QStringLiteral("PZ;2024.01.02_03.06.48.519;09;030;02;0;6;3;00;09;01;01"),
            QStringLiteral("LZ;2024.01.02_03.06.48.520;0000A3F1;0"), QStringLiteral("HB;1")};
        QTest::newRow("plain lines") << plain << 0;
        QTest::newRow("plain lines, scrolled right") << plain << 120;
        // Pairs of the lines' own alphabet that fonts kern.
        QTest::newRow("kerned pairs")
            << QStringList{QStringLiteral("HB;AVATAR;LT;PA;-A;YA;WAVE;TA;FA;LY;7.4;1-7"),
                           QStringLiteral("HB;AT;AV;AW;AY;VA;WA;YA;TO;OT;L-;P.;F.;Y.")}
            << 0;
        // Characters outside that alphabet.
        QTest::newRow("other text")
            << QStringList{QStringLiteral("HB;Tyoa;Zone \u00C4rger;\u00B5s;caf\u00E9"),
                           QStringLiteral("HB;\u0430\u0431\u0432;\u05D0\u05D1;\u4E2D\u6587")}
            << 0;
        // Cut by the list's edge: the glyph there has not been seen whole,
        // so the line is drawn as the painter draws glyphs.
        QTest::newRow("long line, scrolled right")
            << QStringList{QStringLiteral("MZ;") + QStringLiteral("12.34;").repeated(60)} << 300;
        // Glyphs of another font past the list's edge still set the line's
        // height (where the machine has a face for them).
        QTest::newRow("long line, other script past the edge")
            << QStringList{QStringLiteral("MZ;") + QStringLiteral("12.34;").repeated(60)
                               + QStringLiteral("\u4E2D\u6587;\u05D0\u05D1")}
            << 120;
    }
    void rowsLookAsStandard()
    {
        QFETCH(QStringList, lines);
        QFETCH(int, scrolled);
        auto ours = list(lines, true);
        auto standard = list(lines, false);
        QVERIFY(QTest::qWaitForWindowExposed(ours.get(), loadScaledMs(5000)));
        QVERIFY(QTest::qWaitForWindowExposed(standard.get(), loadScaledMs(5000)));
        for (QListWidget *w : {ours.get(), standard.get()}) {
            w->horizontalScrollBar()->setValue(scrolled);
            QCOMPARE(w->horizontalScrollBar()->value(), scrolled);
        }
        const QImage a = ours->viewport()->grab().toImage();
        const QImage b = standard->viewport()->grab().toImage();
        QCOMPARE(a.size(), b.size());
        QVERIFY(a == b);
    }

    // The counting tables' figures: integers and fractional queue lengths,
    // a column too narrow for its figures (elided), a selected cell.
    void cellsLookAsStandard()
    {
        QStandardItemModel model(6, 8);
        for (int column = 0; column < 8; ++column) {
            for (int row = 0; row < 5; ++row)
                model.setData(model.index(row, column), column * 37 + row * 1001, Qt::EditRole);
            model.setData(model.index(5, column), float(column * 3.75 - 2.5), Qt::EditRole);
        }
        model.setData(model.index(5, 7), std::numeric_limits<float>::quiet_NaN(), Qt::EditRole);
        std::unique_ptr<QTableView> views[2];
        for (int n = 0; n < 2; ++n) {
            views[n] = std::make_unique<QTableView>();
            if (n == 0)
                views[n]->setItemDelegate(
                    new EventLineDelegate(views[n].get(), EventLineDelegate::Sizes::Standard));
            views[n]->setModel(&model);
            views[n]->resizeColumnsToContents();
            views[n]->setColumnWidth(3, 14);
            views[n]->selectionModel()->select(model.index(2, 2), QItemSelectionModel::Select);
            views[n]->resize(600, 260);
            views[n]->show();
            QVERIFY(QTest::qWaitForWindowExposed(views[n].get(), loadScaledMs(5000)));
        }
        for (int column = 0; column < 8; ++column)
            QCOMPARE(views[0]->columnWidth(column), views[1]->columnWidth(column));
        const QImage theirs = views[1]->viewport()->grab().toImage();
        QVERIFY(views[0]->viewport()->grab().toImage() == theirs);
    }
};

QTEST_MAIN(tst_EventLineDelegate)
#include "tst_eventlinedelegate.moc"
