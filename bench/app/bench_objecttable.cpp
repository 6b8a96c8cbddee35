// The object table's share of one live object list: objecttable::fill of a
// 256-row table (as the main window builds it) with 10 vehicles that move on
// between lists (only their y changes, colours stay), beside a reference
// that does the same visible work by hand: it writes and announces just the
// 10 changed cells. Both run offscreen, with no view attached, so that only
// the model work is timed.
//   QT_QPA_PLATFORM=offscreen build/bench/bench_objecttable
// bench-options: LIBS Qt5::Widgets

#include "objecttable.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QStandardItemModel>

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

QList<QColor> rowColours()
{
    QList<QColor> c;
    for (int i = 0; i < kObjects; ++i)
        c << (i % 2 ? QColor(Qt::darkGreen) : QColor(Qt::red));
    return c;
}

void BM_ObjectTableFill(benchmark::State &state)
{
    QStandardItemModel model(256, 7);
    const QList<QColor> colours = rowColours();
    std::unique_ptr<VMR6400_ObjectList_t> lists[2] = {liveList(0), liveList(1)};
    objecttable::fill(&model, nullptr, *lists[0], colours, 0, 1);
    int step = 0;
    for (auto _ : state) {
        ++step;
        objecttable::fill(&model, nullptr, *lists[step & 1], colours, 0, 1);
    }
}

// The floor: the changed cells written and announced one by one.
void BM_ObjectTableReference(benchmark::State &state)
{
    QStandardItemModel model(256, 7);
    const QList<QColor> colours = rowColours();
    std::unique_ptr<VMR6400_ObjectList_t> lists[2] = {liveList(0), liveList(1)};
    objecttable::fill(&model, nullptr, *lists[0], colours, 0, 1);
    int step = 0;
    for (auto _ : state) {
        ++step;
        const VMR6400_ObjectList_t &list = *lists[step & 1];
        for (int i = 0; i < kObjects; ++i) {
            const QModelIndex index = model.index(i, 3);
            model.blockSignals(true);
            model.setData(index, double(list.objects[i].y), Qt::EditRole);
            model.blockSignals(false);
            emit model.dataChanged(index, index, {});
        }
    }
}

BENCHMARK(BM_ObjectTableFill);
BENCHMARK(BM_ObjectTableReference);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
