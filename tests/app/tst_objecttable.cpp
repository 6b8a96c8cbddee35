// The object table: zone texts, text contrast, unit conversion, blanking of
// rows a longer list left behind, the pace of announcements (and nothing
// shown unannounced), the newest of a burst of lists shown and the older
// ones never taken, sorting and clearing, object counts
// the table cannot hold, and cells drawn exactly as the standard delegate
// draws them.
// test-options: FONTSETS

#include "drawingpath.h"
#include "objecttable.h"
#include "testdeadline.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPainter>
#include <QTableView>
#include <QtTest>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

std::unique_ptr<VMR6400_ObjectList_t> makeList(int count)
{
    auto list = std::make_unique<VMR6400_ObjectList_t>();
    std::memset(list.get(), 0, sizeof(VMR6400_ObjectList_t));
    list->header.format = 1;
    list->header.count = uint16_t(count);
    for (int i = 0; i < qMin(count, int(VMR6400_MAX_OBJECTS)); ++i) {
        VMR6400_Object_t &o = list->objects[i];
        o.id = uint32_t(1000 + i);
        o.quality = 0.5f;
        o.objectType = 2;
        o.zone1 = -1;
        o.zone2 = -1;
        o.x = 10.0f;
        o.y = float(i);
        o.speed = 10.0f;
    }
    return list;
}

QList<QColor> colours(int n, QColor c = QColor(0, 255, 0))
{
    return QList<QColor>() << QVector<QColor>(n, c).toList();
}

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

QByteArray firstDifference(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return "sizes differ";
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return "first difference at " + QByteArray::number(x) + ',' + QByteArray::number(y);
    return "equal";
}

} // namespace

class tst_objecttable : public QObject
{
    Q_OBJECT
    std::unique_ptr<ObjectTableModel> table;
    QTableView view;

    QString cell(int row, int column) const
    {
        return table->data(table->index(row, column), Qt::DisplayRole).toString();
    }
    QColor colour(int row, int column, int role) const
    {
        return table->data(table->index(row, column), role).value<QColor>();
    }

private slots:
    void init()
    {
        view.setModel(nullptr);
        table = std::make_unique<ObjectTableModel>(256);
        view.setModel(table.get());
    }

    void zoneText_data()
    {
        QTest::addColumn<int>("zone1");
        QTest::addColumn<int>("zone2");
        QTest::addColumn<QString>("text");
        QTest::newRow("first only") << 2 << -1 << "3";
        QTest::newRow("second only") << -1 << 4 << "5";
        QTest::newRow("both") << 0 << 1 << "1,2";
        QTest::newRow("none") << -1 << -7 << "";
        QTest::newRow("1-based") << 2 << 4 << "3,5";
    }
    void zoneText()
    {
        QFETCH(int, zone1);
        QFETCH(int, zone2);
        QFETCH(QString, text);
        QCOMPARE(objecttable::zoneText(int16_t(zone1), int16_t(zone2)), text);
    }

    void contrast_data()
    {
        QTest::addColumn<QColor>("background");
        QTest::addColumn<bool>("white");
        QTest::newRow("black") << QColor(0, 0, 0) << true;
        QTest::newRow("pure green, 182.4") << QColor(0, 255, 0) << false;
        QTest::newRow("dark blue") << QColor(0, 0, 255) << true;   // 18.4
        QTest::newRow("red, 54.2") << QColor(255, 0, 0) << false;
        QTest::newRow("grey 49") << QColor(49, 49, 49) << true;
        QTest::newRow("grey 50 is exactly 50.0") << QColor(50, 50, 50) << false;
    }
    void contrast()
    {
        QFETCH(QColor, background);
        QFETCH(bool, white);
        QCOMPARE(objecttable::needsWhiteText(background), white);
    }

    void units_data()
    {
        QTest::addColumn<int>("distanceUnit");
        QTest::addColumn<int>("velocityUnit");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("speed");
        QTest::newRow("metres, km/h") << 0 << 1 << 10.0 << 36.0;
        QTest::newRow("feet, mph") << 2 << 3 << 32.8084 << 22.36934;
        QTest::newRow("unknown units read as metric") << 1 << 2 << 10.0 << 36.0;
    }
    void units()
    {
        QFETCH(int, distanceUnit);
        QFETCH(int, velocityUnit);
        QFETCH(double, x);
        QFETCH(double, speed);
        auto list = makeList(1);
        list->objects[0].zone1 = 2;
        list->objects[0].zone2 = 4;
        table->fill(*list, colours(1, Qt::black), distanceUnit, velocityUnit);
        QCOMPARE(table->data(table->index(0, 0)).toUInt(), 1000u);
        QVERIFY(qAbs(table->data(table->index(0, 2)).toDouble() - x) < 1e-4);
        QVERIFY(qAbs(table->data(table->index(0, 5)).toDouble() - speed) < 1e-4);
        QCOMPARE(table->data(table->index(0, 4)).toInt(), 2);
        QCOMPARE(cell(0, 6), QStringLiteral("3,5"));
        for (int c = 0; c < 7; ++c) {
            QCOMPARE(table->data(table->index(0, c), Qt::BackgroundRole).value<QColor>(), QColor(Qt::black));
            QCOMPARE(table->data(table->index(0, c), Qt::ForegroundRole).value<QColor>(), QColor(Qt::white));
        }
    }

    void shorterListBlanksRows()
    {
        table->fill(*makeList(8), colours(8), 0, 1);
        QCOMPARE(cell(7, 0), QStringLiteral("1007"));
        QCOMPARE(table->data(table->index(7, 0), Qt::ForegroundRole).value<QColor>(), QColor(Qt::black));
        table->fill(*makeList(5), colours(5), 0, 1);
        table->announce(); // within the turn of the first: shown now
        for (int row = 5; row < 8; ++row) {
            QVERIFY(cell(row, 0).isEmpty());
            QVERIFY(cell(row, 6).isEmpty());
            QCOMPARE(table->data(table->index(row, 3), Qt::BackgroundRole).value<QColor>(),
                     QColor(Qt::transparent));
        }
        QCOMPARE(cell(4, 0), QStringLiteral("1004"));
        // an empty list blanks from row 0
        table->fill(*makeList(0), {}, 0, 1);
        table->announce();
        QVERIFY(cell(0, 0).isEmpty());
    }

    void onlyChangedCellsAnnounced()
    {
        // A view repaints its whole visible area for a ranged dataChanged, so
        // each changed cell is announced alone and unchanged ones not at all.
        using Cell = QPair<int, int>;
        QSignalSpy spy(table.get(), &QAbstractItemModel::dataChanged);
        // What the fills since the last call announced, once their turn came.
        const auto announced = [&spy] {
            if (spy.isEmpty())
                spy.wait(objecttable::kAnnounceTurnMs + 200);
            QSet<Cell> cells;
            for (const QList<QVariant> &args : qAsConst(spy)) {
                const auto from = args.at(0).toModelIndex(), to = args.at(1).toModelIndex();
                if (from != to)
                    return QSet<Cell>{{-1, -1}}; // a range: never wanted
                cells.insert({from.row(), from.column()});
            }
            spy.clear();
            return cells;
        };

        auto list = makeList(8);
        table->fill(*list, colours(8), 0, 1);
        QCOMPARE(announced().size(), 8 * 7); // first fill: every cell of the 8 rows
        table->fill(*list, colours(8), 0, 1);
        QCOMPARE(announced(), QSet<Cell>()); // the same list again: nothing

        // object 3 moves, object 5 turns dark (white text), 6 changes zone
        list->objects[3].x = 11.5f;
        list->objects[3].speed = 12.0f;
        list->objects[6].zone1 = 1;
        QList<QColor> c = colours(8);
        c[5] = Qt::black;
        table->fill(*list, c, 0, 1);
        QSet<Cell> expected{{3, 2}, {3, 5}, {6, 6}};
        for (int column = 0; column < 7; ++column)
            expected.insert({5, column});
        QCOMPARE(announced(), expected);
        QVERIFY(qAbs(table->data(table->index(3, 2)).toDouble() - 11.5) < 1e-6);
        QVERIFY(qAbs(table->data(table->index(3, 5)).toDouble() - 43.2) < 1e-4);
        QCOMPARE(cell(3, 3), QStringLiteral("3"));
        QCOMPARE(cell(6, 6), QStringLiteral("2"));
        QCOMPARE(table->data(table->index(5, 4), Qt::BackgroundRole).value<QColor>(), QColor(Qt::black));
        QCOMPARE(table->data(table->index(5, 4), Qt::ForegroundRole).value<QColor>(), QColor(Qt::white));
        QCOMPARE(table->data(table->index(4, 4), Qt::ForegroundRole).value<QColor>(), QColor(Qt::black));

        // a shorter list: the rows it leaves are blanked and announced, the rest not
        table->fill(*makeList(6), c.mid(0, 6), 0, 1);
        expected.clear();
        for (int row = 6; row < 8; ++row)
            for (int column = 0; column < 7; ++column)
                expected.insert({row, column});
        // makeList(6) has object 3 back at x 10 and speed 36, object 5's colour kept
        expected.insert({3, 2});
        expected.insert({3, 5});
        QCOMPARE(announced(), expected);
        QCOMPARE(cell(3, 2), QStringLiteral("10"));
        QVERIFY(cell(6, 0).isEmpty());
        QCOMPARE(table->data(table->index(7, 1), Qt::BackgroundRole).value<QColor>(), QColor(Qt::transparent));
    }

    // Lists within the table's turn are taken at once and shown and
    // announced together when the turn comes, each cell once; a list after the turn
    // is announced at once, and a model dropped with writes still waiting
    // takes them along.
    void announcementsTakeTurns()
    {
        using Cell = QPair<int, int>;
        QSignalSpy spy(table.get(), &QAbstractItemModel::dataChanged);
        const auto cells = [&spy] {
            QList<Cell> found;
            for (const QList<QVariant> &args : qAsConst(spy))
                found << Cell{args.at(0).toModelIndex().row(), args.at(0).toModelIndex().column()};
            spy.clear();
            std::sort(found.begin(), found.end());
            return found;
        };
        // Until the table is quiet for two turns: what an earlier
        // test left waiting is announced, and the next fill has its turn.
        do {
            spy.clear();
            QTest::qWait(2 * objecttable::kAnnounceTurnMs);
        } while (!spy.isEmpty());

        QElapsedTimer since; // begins before the turn that the first fill takes
        since.start();
        auto list = makeList(4);
        table->fill(*list, colours(4), 0, 1);
        QCOMPARE(cells().size(), 4 * 7); // its turn: announced in the fill
        list->objects[1].x = 20.0f;
        table->fill(*list, colours(4), 0, 1);
        list->objects[1].x = 30.0f;
        list->objects[2].speed = 5.0f;
        table->fill(*list, colours(4), 0, 1);
        if (since.elapsed() < objecttable::kAnnounceTurnMs) {
            QVERIFY(spy.isEmpty());
            QCOMPARE(cell(1, 2), QStringLiteral("10")); // the model shows what it announced
        }
        QVERIFY(spy.wait(objecttable::kAnnounceTurnMs + 1000));
        QCOMPARE(cells(), (QList<Cell>{{1, 2}, {2, 5}}));
        QCOMPARE(cell(1, 2), QStringLiteral("30"));

        QTest::qWait(objecttable::kAnnounceTurnMs);
        list->objects[3].y = 7.0f;
        table->fill(*list, colours(4), 0, 1);
        QCOMPARE(cells(), (QList<Cell>{{3, 3}}));
        QVERIFY(!spy.wait(objecttable::kAnnounceTurnMs + 50)); // and nothing later

        auto dropped = std::make_unique<ObjectTableModel>(16);
        dropped->fill(*list, colours(4), 0, 1);
        list->objects[0].x = 1.0f;
        dropped->fill(*list, colours(4), 0, 1);
        dropped.reset();
        QTest::qWait(objecttable::kAnnounceTurnMs + 50);
    }

    // Lists come faster than the table's turn (a sensor's pace, or a
    // burst after a stall): whenever the table shows anything, it shows the
    // newest list given so far, the held ones in between are never worked
    // into cells, and the last one is on show within a turn of its coming.
    void newestListWins_data()
    {
        QTest::addColumn<int>("lists");
        QTest::addColumn<int>("spacingMs"); // between lists, as the sensor sends them
        QTest::newRow("burst after a stall") << 30 << 0;
        QTest::newRow("20 lists a second") << 12 << 50;
        QTest::newRow("100 lists a second") << 25 << 10;
    }
    void newestListWins()
    {
        QFETCH(int, lists);
        QFETCH(int, spacingMs);
        // A quiet turn first, so that the first list is taken at once.
        QTest::qWait(2 * objecttable::kAnnounceTurnMs);
        float newestY = -1.0f;
        int stale = 0, announced = 0;
        connect(table.get(), &QAbstractItemModel::dataChanged, this, [&](const QModelIndex &at) {
            ++announced;
            if (at.row() == 0 && at.column() == 3 && table->data(at).toFloat() != newestY)
                ++stale;
        });
        auto list = makeList(3);
        for (int k = 0; k < lists; ++k) {
            newestY = 100.0f + float(k);
            list->objects[0].y = newestY;
            table->fill(*list, colours(3), 0, 1);
            if (spacingMs)
                QTest::qWait(spacingMs);
        }
        QTRY_COMPARE_WITH_TIMEOUT(table->data(table->index(0, 3)).toFloat(), newestY, loadScaledMs(5000));
        QCOMPARE(stale, 0);
        QVERIFY(announced > 0);
        QCOMPARE(table->listsGiven(), quint64(lists));
        // Far fewer lists worked into cells than given (on an idle machine
        // about one per turn); a loaded one may stretch the spacing, never
        // beyond taking each list once.
        QVERIFY2(table->listsTaken() < table->listsGiven(),
                 qPrintable(QStringLiteral("%1 of %2 taken").arg(table->listsTaken()).arg(lists)));
        if (spacingMs == 0)
            QVERIFY(table->listsTaken() <= 3);
    }

    // The table skips an object it took unchanged last time: what changed
    // the rows since (a sort by the header, a clearing) must still be put
    // right by the next list.
    void sortAndClearArePutRight_data()
    {
        QTest::addColumn<bool>("sort");
        QTest::newRow("sorted by a header") << true;
        QTest::newRow("cleared") << false;
    }

    void sortAndClearArePutRight()
    {
        QFETCH(bool, sort);
        auto list = makeList(8);
        QList<QColor> c = colours(8);
        c[2] = Qt::black;
        table->fill(*list, c, 0, 1);
        if (sort) {
            view.sortByColumn(0, Qt::DescendingOrder);
            QCOMPARE(cell(0, 0), QString::number(list->objects[7].id)); // the rows moved
            QCOMPARE(colour(5, 6, Qt::ForegroundRole), QColor(Qt::white)); // with their colours
            QVERIFY(cell(8, 0).isEmpty()); // cells without a value go last
        } else {
            table->clear();
            QVERIFY(cell(0, 0).isEmpty());
        }
        table->fill(*list, c, 0, 1);
        table->announce();
        for (int row = 0; row < 8; ++row) {
            QCOMPARE(cell(row, 0), QString::number(list->objects[row].id));
            QCOMPARE(colour(row, 3, Qt::BackgroundRole), c.at(row));
        }
        QCOMPARE(colour(2, 6, Qt::ForegroundRole), QColor(Qt::white));
    }

    // Anything attached to the model reads only what it was told about:
    // after every fill and every turn, each cell whose data differs from
    // what the model showed before was announced.
    void everyChangeIsAnnounced()
    {
        QVector<QVariant> seen(256 * 7 * 3);
        const int roles[] = {Qt::DisplayRole, Qt::BackgroundRole, Qt::ForegroundRole};
        const auto key = [](int row, int column, int r) { return (row * 7 + column) * 3 + r; };
        connect(table.get(), &QAbstractItemModel::dataChanged, this,
                [&](const QModelIndex &from, const QModelIndex &to) {
                    for (int row = from.row(); row <= to.row(); ++row)
                        for (int column = from.column(); column <= to.column(); ++column)
                            for (int r = 0; r < 3; ++r)
                                seen[key(row, column, r)] = table->data(table->index(row, column), roles[r]);
                });
        const auto untold = [&] {
            for (int row = 0; row < 256; ++row)
                for (int column = 0; column < 7; ++column)
                    for (int r = 0; r < 3; ++r)
                        if (table->data(table->index(row, column), roles[r]) != seen[key(row, column, r)])
                            return QStringLiteral("row %1 column %2 role %3").arg(row).arg(column).arg(roles[r]);
            return QString();
        };
        for (int i = 0; i < 12; ++i) {
            auto list = makeList(12 - i);
            for (int o = 0; o < 12 - i; ++o)
                list->objects[o].x = float(i * o);
            QList<QColor> c = colours(12 - i, i % 2 ? Qt::black : Qt::yellow);
            table->fill(*list, c, i % 3 == 0 ? 2 : 0, 1);
            QCOMPARE(untold(), QString());
            QTest::qWait(i % 4 == 0 ? objecttable::kAnnounceTurnMs + 20 : 20);
            QCOMPARE(untold(), QString());
        }
        table->clear();
        QCOMPARE(untold(), QString());
    }

    void cellsLookAsStandard_data()
    {
        QTest::addColumn<int>("narrowColumn"); // width of the x column, 0: as wide as needed
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("scale");        // drawn enlarged (printing, a dense screen)
        QTest::addColumn<int>("rowHeight");    // 0: as the rows were sized
        QTest::newRow("as shown") << 0 << true << 1 << 0;
        QTest::newRow("narrow column, elided") << 30 << true << 1 << 0;
        QTest::newRow("disabled view") << 0 << false << 1 << 0;
        QTest::newRow("drawn twice as large") << 0 << true << 2 << 0;
        QTest::newRow("odd row height") << 0 << true << 1 << 25;
        QTest::newRow("rows lower than the text") << 0 << true << 1 << 9;
    }
    void cellsLookAsStandard()
    {
        QFETCH(int, narrowColumn);
        QFETCH(bool, enabled);
        QFETCH(int, scale);
        QFETCH(int, rowHeight);
        // A live table: moving and standing objects of every class (and a
        // code without a name), negative places, zones, dark and light rows,
        // objects without a colour, and rows a longer list left blank.
        const int32_t classes[] = {10, 30, 60, 70, 12, 99};
        auto list = makeList(14);
        for (int i = 0; i < 14; ++i) {
            VMR6400_Object_t &o = list->objects[i];
            o.id = uint32_t(40 + 7 * i);
            o.quality = i % 4 ? 90.0f : 0.0f;
            o.objectType = classes[i % 6];
            o.x = (i % 2 ? -1.75f : 1.75f) * float(i % 3);
            o.y = 3.3f * float(i * i) - 0.004f;
            o.speed = i % 5 ? 13.9f - float(i) : 0.0f;
            o.zone1 = int16_t(i % 3 - 1);
            o.zone2 = int16_t(i % 4 == 0 ? 11 : -1);
        }
        QList<QColor> c;
        const QColor shades[] = {Qt::red, Qt::darkGreen, Qt::black, QColor(0, 0, 0, 0), QColor(30, 30, 30)};
        for (int i = 0; i < 12; ++i)
            c << shades[i % 5];
        table->fill(*makeList(18), colours(18), 0, 1);
        table->fill(*list, c, 0, 3);
        table->announce();

        objecttable::useCellFormat(&view);
        view.setEnabled(enabled);
        view.resizeColumnsToContents();
        view.resizeRowsToContents();
        if (narrowColumn)
            view.setColumnWidth(2, narrowColumn);
        if (rowHeight)
            for (int r = 0; r < 20; ++r)
                view.setRowHeight(r, rowHeight);
        view.selectionModel()->select(table->index(2, 1), QItemSelectionModel::Select);
        view.selectionModel()->setCurrentIndex(table->index(4, 3), QItemSelectionModel::NoUpdate);
        view.resize(900, 560);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view, loadScaledMs(5000)));
        view.setFocus();

        const bool wasStock = drawing::stockDrawing();
        drawing::setStockDrawing(false);
        const QImage ours = drawn(view.viewport(), scale);
        drawing::setStockDrawing(true);
        const QImage theirs = drawn(view.viewport(), scale);
        drawing::setStockDrawing(wasStock);
        QVERIFY2(ours == theirs, firstDifference(ours, theirs));
        view.hide();
        view.setEnabled(true);
    }

    void countsTheTableCannotHold()
    {
        // 300 objects fill the 256 rows; a count beyond the list's 714 records
        // (from a damaged list) reads no record outside it
        table->fill(*makeList(300), colours(300), 0, 1);
        QCOMPARE(cell(255, 0), QStringLiteral("1255"));
        auto damaged = makeList(VMR6400_MAX_OBJECTS);
        damaged->header.count = 65535;
        table->fill(*damaged, colours(10), 0, 1);
        table->announce();
        QCOMPARE(cell(255, 0), QStringLiteral("1255"));
        // objects without a colour of their own stay readable
        QCOMPARE(table->data(table->index(20, 0), Qt::ForegroundRole).value<QColor>(), QColor(Qt::black));
    }
};

QTEST_MAIN(tst_objecttable)
#include "tst_objecttable.moc"
