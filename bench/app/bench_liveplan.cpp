// bench-options: LIBS Qt5::Widgets
// The live plan's reference (scripts/measure_live.sh runs it beside the
// application, each with its own X server and simulated sensor): a plain Qt
// program reading the newest lists every 50 ms with the acquisition's
// getters, each target a rectangle with a one-line label on a widget of the
// plan's size, the object rows in a stock table view, one per sensor.
//   bench_liveplan --reference A.B.C.D [A.B.C.D] [--size WxH] [--plan WxH]
//                  [--table-width W] [--seconds N]
// Without --reference: one list's paint of its plan, offscreen.

#include <benchmark/benchmark.h>

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QTabBar>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "vmr6400api.h"

namespace {

// The plan: each target of the newest list as a small rectangle coloured by
// its direction, with its range and level on one line beside it; the sensor
// sits at the middle of the bottom edge, looking up.
class PlanView : public QWidget
{
public:
    PlanView() { setAutoFillBackground(false); }

    void setTargets(const VMR6400_TargetList_t &list)
    {
        const int n = std::min<int>(list.header.count, VMR6400_MAX_TARGETS);
        targets.assign(list.targets, list.targets + n);
        // Repainted where the last list's targets were and the new ones are.
        QRegion now;
        for (const VMR6400_Target_t &t : targets)
            now += boxAt(place(t));
        update(shown + now);
        shown = now;
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter p(this);
        p.fillRect(event->rect(), QColor(0x80, 0x80, 0x80));
        const QColor away(0xEF, 0x25, 0x00), towards(0x14, 0x46, 0x00), still(0x40, 0x40, 0xC0);
        p.setPen(Qt::black);
        for (const VMR6400_Target_t &t : targets) {
            const QPointF at = place(t);
            const double x = at.x(), y = at.y();
            const QColor &fill = t.radialSpeedMs > 0 ? away : t.radialSpeedMs < 0 ? towards : still;
            p.fillRect(QRectF(x - 3, y - 3, 6, 6), fill);
            p.drawText(
                QPointF(x + 5, y + 4),
                QStringLiteral("%1 m %2 dB").arg(double(t.rangeM), 0, 'f', 1).arg(double(t.signalLevel), 0, 'f', 0));
        }
    }

private:
    // Where a target sits: the sensor at the middle of the bottom edge.
    QPointF place(const VMR6400_Target_t &t) const
    {
        const double scale = double(height()) / 160.0; // pixels per metre
        const double a = double(t.azimuthDeg) * M_PI / 180.0;
        return QPointF(width() / 2.0 + scale * double(t.rangeM) * std::sin(a),
                       height() - 10.0 - scale * double(t.rangeM) * std::cos(a));
    }
    // The rectangle and its label.
    static QRect boxAt(const QPointF &at) { return QRect(int(at.x()) - 4, int(at.y()) - 12, 130, 20); }

    std::vector<VMR6400_Target_t> targets;
    QRegion shown;
};

// One sensor's object rows: identity, quality, x, y, class, speed, zone.
class ObjectModel : public QAbstractTableModel
{
public:
    void setList(const VMR6400_ObjectList_t &list)
    {
        const int n = std::min<int>(list.header.count, VMR6400_MAX_OBJECTS);
        if (n != int(rows.size())) {
            beginResetModel();
            rows.assign(list.objects, list.objects + n);
            endResetModel();
            return;
        }
        rows.assign(list.objects, list.objects + n);
        if (n > 0)
            emit dataChanged(index(0, 0), index(n - 1, 6));
    }

    int rowCount(const QModelIndex &parent) const override { return parent.isValid() ? 0 : int(rows.size()); }
    int columnCount(const QModelIndex &parent) const override { return parent.isValid() ? 0 : 7; }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid())
            return QVariant();
        const VMR6400_Object_t &o = rows[std::size_t(index.row())];
        switch (index.column()) {
        case 0: return uint(o.id);
        case 1: return QString::number(double(o.quality), 'f', 2);
        case 2: return QString::number(double(o.x), 'f', 2);
        case 3: return QString::number(double(o.y), 'f', 2);
        case 4: return int(o.objectType);
        case 5: return QString::number(double(o.speed) * 3.6, 'f', 2);
        default: return o.zone1 < 0 ? QString() : QString::number(o.zone1 + 1);
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        static const char *const names[7] = {
            "Object ID", "Quality", "Distance X (m)", "Distance y (m)", "Object Type", "Velocity in Direction (km/h)",
            "Zone"};
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 7)
            return QString::fromLatin1(names[section]);
        return QAbstractTableModel::headerData(section, orientation, role);
    }

private:
    std::vector<VMR6400_Object_t> rows;
};

// The window: the plan above, the tables below, each of the size the
// application's plan and object table have at that screen size.
struct ReferenceWindow
{
    QWidget window;
    PlanView plan;
    QTabWidget tabs;
    ObjectModel models[2];
    QTableView tables[2];

    ReferenceWindow(int sensors, const QSize &screen, const QSize &planSize, int tableWidth)
    {
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        plan.setFixedSize(planSize);
        layout->addWidget(&plan, 0, Qt::AlignHCenter);
        int rowHeight = 0;
        for (int i = 0; i < sensors; ++i) {
            tables[i].setModel(&models[i]);
            tabs.addTab(&tables[i], QStringLiteral("Sensor %1").arg(i + 1));
            rowHeight = tables[i].verticalHeader()->defaultSectionSize();
        }
        const int header = tables[0].horizontalHeader()->sizeHint().height();
        tabs.setFixedSize(tableWidth, tabs.tabBar()->sizeHint().height() + header + 8 * rowHeight + 8);
        layout->addWidget(&tabs, 0, Qt::AlignLeft);
        layout->addStretch(1);
        window.resize(screen);
    }
};

// --size is the window's (the screen's), --plan the plan's widget and
// --table-width the object table's, as the application's are at that screen
// size; the getters' pause after each get is off, as the acquisition's is.
int runReference(int argc, char **argv)
{
    std::vector<std::string> addresses;
    QSize screen(1920, 1080), planSize(1045, 685);
    int tableWidth = 1486;
    double seconds = 0;
    for (int i = 2; i < argc; ++i) {
        int w = 0, h = 0;
        if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc && std::sscanf(argv[i + 1], "%dx%d", &w, &h) == 2) {
            screen = QSize(w, h);
            ++i;
        } else if (std::strcmp(argv[i], "--plan") == 0 && i + 1 < argc
                   && std::sscanf(argv[i + 1], "%dx%d", &w, &h) == 2) {
            planSize = QSize(w, h);
            ++i;
        } else if (std::strcmp(argv[i], "--table-width") == 0 && i + 1 < argc) {
            tableWidth = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else {
            addresses.emplace_back(argv[i]);
        }
    }
    if (addresses.empty() || addresses.size() > 2) {
        std::fprintf(stderr, "usage: bench_liveplan --reference A.B.C.D [A.B.C.D] [--size WxH] [--plan WxH]"
                             " [--table-width W] [--seconds N]\n");
        return 2;
    }

    QApplication app(argc, argv);
    APIHandle_t handles[2] = {nullptr, nullptr};
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        int a, b, c, d;
        if (std::sscanf(addresses[i].c_str(), "%d.%d.%d.%d", &a, &b, &c, &d) != 4
            || VMR6400_openConnection(&handles[i], a, b, c, d) > 2) {
            std::fprintf(stderr, "bench_liveplan: cannot open %s\n", addresses[i].c_str());
            return 1;
        }
    }
    // "Show TargetList": the first sensor's reduced target list.
    if (VMR6400_setTargetListOutput(handles[0], 2) != 0) {
        std::fprintf(stderr, "bench_liveplan: the sensor refused the reduced target list\n");
        return 1;
    }
    VMR6400_setListPause(0);

    const int sensors = int(addresses.size());
    ReferenceWindow shown(sensors, screen, planSize, tableWidth);
    shown.window.setWindowTitle(QStringLiteral("Live plan reference"));
    shown.window.show();

    auto targets = std::make_unique<VMR6400_TargetList_t>();
    auto objects = std::make_unique<VMR6400_ObjectList_t>();
    bool mapsHeld = false; // the buffer holds the reduced list's maps
    long shownLists = 0;
    QTimer cycle;
    cycle.setTimerType(Qt::PreciseTimer);
    QObject::connect(&cycle, &QTimer::timeout, [&] {
        for (int i = 0; i < sensors; ++i) {
            if (VMR6400_getObjectList(handles[i], objects.get()) == 0 && objects->header.listState == VMR6400_LIST_NEW)
                shown.models[i].setList(*objects);
        }
        const int status = mapsHeld ? VMR6400_getReducedTargetListKeepMaps(handles[0], targets.get())
                                    : VMR6400_getReducedTargetList(handles[0], targets.get());
        if (status == 0 && targets->header.listState == VMR6400_LIST_NEW) {
            mapsHeld = true;
            shown.plan.setTargets(*targets);
            ++shownLists;
        }
    });
    cycle.start(50);
    if (seconds > 0)
        QTimer::singleShot(int(seconds * 1000), &app, &QCoreApplication::quit);
    const int rc = app.exec();
    VMR6400_setTargetListOutput(handles[0], 0);
    for (APIHandle_t h : handles)
        if (h)
            VMR6400_closeConnection(h);
    std::printf("bench_liveplan: %ld target lists shown\n", shownLists);
    return rc;
}

// One list's paint of the reference's plan at its 1920x1080 size, with
// 60 targets spread over the plan as a busy road shows them.
void BM_ReferencePlanPaint(benchmark::State &state)
{
    PlanView plan;
    plan.resize(1045, 685);
    auto list = std::make_unique<VMR6400_TargetList_t>();
    std::memset(list.get(), 0, sizeof *list);
    list->header.count = 60;
    for (int k = 0; k < 60; ++k) {
        VMR6400_Target_t &t = list->targets[k];
        t.azimuthDeg = float(k % 30) - 15.0f;
        t.rangeM = 10.0f + 2.2f * float(k);
        t.radialSpeedMs = float(k % 3) - 1.0f;
        t.signalLevel = 40.0f + float(k % 20);
    }
    plan.setTargets(*list);
    QImage surface(plan.size(), QImage::Format_RGB32);
    for (auto _ : state)
        plan.render(&surface);
}
BENCHMARK(BM_ReferencePlanPaint)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--reference") == 0)
        return runReference(argc, argv);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
