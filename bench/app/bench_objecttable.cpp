// The object table's share of one live object list: ObjectTableModel::fill
// of a 256-row table (as the main window builds it) with 10 vehicles that move on
// between lists (only their y changes, colours stay), beside a reference
// that does the same visible work by hand: it writes the 10 changed cells of
// every list and announces them at the table's pace (every other list at
// 20 lists a second). Both get a list every 50 ms, as live, with the wait
// between lists not counted: the table announces by the clock. They run
// offscreen, with no view attached, so that only the model work is timed;
// the table's counters give its refills, resets and announced cells a second.
//   QT_QPA_PLATFORM=offscreen build/bench/bench_objecttable
// bench-options: LIBS Qt5::Widgets

#include "objecttable.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QStandardItemModel>
#include <QTimer>

#include <cstring>
#include <memory>

namespace {

constexpr int kObjects = 10;

std::unique_ptr<VMR6400_ObjectList_t> liveList(int step)
{
    auto list = std::make_unique<VMR6400_ObjectList_t>();
    std::memset(list.get(), 0, sizeof(VMR6400_ObjectList_t));
    list->header.format = 1;
    list->header.count = kObjects;
    for (int i = 0; i < kObjects; ++i) {
        VMR6400_Object_t &o = list->objects[i];
        o.id = uint32_t(40 + i);
        o.quality = 90.0f;
        o.objectType = 2;
        o.zone1 = o.zone2 = -1;
        o.x = i % 2 ? 1.75f : -1.75f;
        o.y = 10.0f + 12.0f * i + 0.65f * float(step % 100); // 13 m/s at 20 lists/s
        o.speed = 12.5f;
    }
    return list;
}

// The live lists' spacing, spent in the event loop and not counted.
void untilNextList(benchmark::State &state)
{
    state.PauseTiming();
    QEventLoop loop;
    QTimer::singleShot(50, &loop, &QEventLoop::quit);
    loop.exec();
    state.ResumeTiming();
}

QList<QColor> rowColours()
{
    QList<QColor> c;
    for (int i = 0; i < kObjects; ++i)
        c << (i % 2 ? QColor(Qt::darkGreen) : QColor(Qt::red));
    return c;
}

void BM_ObjectTableFill(benchmark::State &state)
{
    ObjectTableModel model(256);
    const QList<QColor> colours = rowColours();
    std::unique_ptr<VMR6400_ObjectList_t> lists[2] = {liveList(0), liveList(1)};
    model.fill(*lists[0], colours, 0, 1);
    // What a view attached to the model would be told, per second of the
    // lists' own time: resets (a view repaints everything), refills (lists
    // worked into cells) and single-cell announcements.
    quint64 resets = 0, cells = 0;
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&resets] { ++resets; });
    QObject::connect(&model, &QAbstractItemModel::dataChanged, [&cells] { ++cells; });
    const quint64 given0 = model.listsGiven(), taken0 = model.listsTaken();
    QElapsedTimer wall;
    wall.start();
    int step = 0;
    for (auto _ : state) {
        untilNextList(state);
        ++step;
        model.fill(*lists[step & 1], colours, 0, 1);
    }
    const double seconds = double(wall.elapsed()) / 1000.0;
    state.counters["lists_per_s"] = double(model.listsGiven() - given0) / seconds;
    state.counters["refills_per_s"] = double(model.listsTaken() - taken0) / seconds;
    state.counters["resets_per_s"] = double(resets) / seconds;
    state.counters["cells_per_s"] = double(cells) / seconds;
}

// The floor: the changed cells written one by one, announced at the pace.
void BM_ObjectTableReference(benchmark::State &state)
{
    QStandardItemModel model(256, 7);
    const QList<QColor> colours = rowColours();
    std::unique_ptr<VMR6400_ObjectList_t> lists[2] = {liveList(0), liveList(1)};
    for (int i = 0; i < kObjects; ++i) {
        const VMR6400_Object_t &o = lists[0]->objects[i];
        const QVariant values[7] = {uint(o.id), o.quality, double(o.x), double(o.y),
                                    objecttable::className(o.objectType), double(o.speed) * 3.6,
                                    objecttable::zoneText(o.zone1, o.zone2)};
        for (int c = 0; c < 7; ++c) {
            model.setData(model.index(i, c), values[c], Qt::EditRole);
            model.setData(model.index(i, c), colours.at(i), Qt::BackgroundRole);
        }
    }
    int step = 0;
    for (auto _ : state) {
        untilNextList(state);
        ++step;
        const VMR6400_ObjectList_t &list = *lists[step & 1];
        for (int i = 0; i < kObjects; ++i) {
            const QModelIndex index = model.index(i, 3);
            model.blockSignals(true);
            model.setData(index, double(list.objects[i].y), Qt::EditRole);
            model.blockSignals(false);
            if (step % 2 == 0)
                emit model.dataChanged(index, index, {});
        }
    }
}

BENCHMARK(BM_ObjectTableFill)->Iterations(100);
BENCHMARK(BM_ObjectTableReference)->Iterations(100);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
