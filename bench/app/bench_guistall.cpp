// bench-options: LIBS Qt5::Widgets
// The GUI thread's longest stall (ms) during each action of the application
// as main() composes it, with the operator's answers scripted; goal at most
// 100 ms per action. Reported: the stall ("stall_ms", median of the
// repetitions); the time is the whole action.
//   connect to a sensor that never answers (accepts, sends nothing)
//   save, re-save and open a project with a 4000 x 4000 background; pick it
//   stop a recording with that project loaded
//   open a 2.2 GB recording (generated) for playback
//   close the window right after a cancelled configuration read
//   PLL change, remove track: a command unanswered (see commandStopsAnswering)
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QtEndian>
#include <QRandomGenerator>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include "composition.h"
#include "usersettings.h"
#include "guistall.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "mainwrapper.h"
#include "playbackcontrol.h"
#include "playbackthread.h"
#include "qplaybackdata.h"
#include "recheader.h"
#include "myipaddressdialog.h"
#include "platform.h"
#include "prompts.h"
#include "silentsensor.h"
#include "simfaults.h"
#include "simulatedsensor.h"
#include "swplot.h"
#include "ui_mainwindow.h"
#include "ui_myipaddressdialog.h"
#include "vmr6400api.h"

#include <functional>
#include <memory>

namespace {

QTemporaryDir *scratch = nullptr;
ScriptedPrompts *prompts = nullptr;

// Answers each connect dialog with the address given, the way an operator
// would (the dialog is modal: the answer comes from a timer).
class DialogAnswer : public QObject
{
public:
    QString address;
    DialogAnswer()
    {
        connect(&timer, &QTimer::timeout, this, [this] {
            auto *d = qobject_cast<myIpAddressDialog *>(QApplication::activeModalWidget());
            if (!d || !d->isVisible() || !d->ipAddress.isEmpty() || d->result() != 0 || address.isEmpty())
                return;
            const QStringList o = address.split('.');
            QSpinBox *boxes[4] = {d->ui->ip1, d->ui->ip2, d->ui->ip3, d->ui->ip4};
            for (int i = 0; i < 4; ++i)
                boxes[i]->setValue(o[i].toInt());
            d->ui->ok->click();
        });
        timer.start(20);
    }

private:
    QTimer timer;
};

std::unique_ptr<ApplicationComposition> compose()
{
    auto app = std::make_unique<ApplicationComposition>(ApplicationComposition::Options{false});
    QElapsedTimer t;
    t.start();
    // The window is up once the recordings of earlier runs were offered.
    bool offered = false;
    QObject::connect(app.get(), &ApplicationComposition::leftRecordingsOffered, [&offered] { offered = true; });
    while (!offered && t.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return app;
}

// A picture with detail everywhere (as a photo or a map has), 4000 x 4000.
QPixmap largeBackground()
{
    QImage img(4000, 4000, QImage::Format_RGB32);
    QRandomGenerator rng(42);
    for (int y = 0; y < img.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
            line[x] = qRgb((x / 7 + y / 11) & 0xff, (x * y / 97) & 0xff, int(rng.bounded(64)) + ((x ^ y) & 0x7f));
    }
    return QPixmap::fromImage(img);
}

QString projectWithLargeBackground()
{
    static QString path;
    if (!path.isEmpty())
        return path;
    path = scratch->filePath(QStringLiteral("large.kprj"));
    MainWindow window(nullptr, 6400, brandingStandard);
    swplot *plan = probe(window).plot();
    *plan->backgroundSource = largeBackground();
    window.writeProjectFile(path);
    return path;
}

// The composed window with Sensor 1 connected to `address`; null, with the
// run skipped, when it did not connect.
std::unique_ptr<ApplicationComposition> composeConnected(benchmark::State &state, const char *address)
{
    auto app = compose();
    {
        DialogAnswer answer;
        answer.address = QString::fromLatin1(address);
        probe(*app->mainWindow()).ui()->actionConnect1->trigger();
    }
    if (!probe(*app->mainWindow()).handle1()) {
        state.SkipWithError("no connection to the simulated sensor");
        return nullptr;
    }
    return app;
}

void report(benchmark::State &state, std::vector<double> &stalls)
{
    std::sort(stalls.begin(), stalls.end());
    state.counters["stall_ms"] = stalls.empty() ? 0.0 : stalls[stalls.size() / 2];
    state.counters["stall_max_ms"] = stalls.empty() ? 0.0 : stalls.back();
}

} // namespace

static void BM_ConnectNeverAnswering(benchmark::State &state)
{
    verdanta_test::SilentSensor silent("127.0.0.4");
    if (!silent.start()) {
        state.SkipWithError("cannot listen on 127.0.0.4");
        return;
    }
    auto app = compose();
    MainWindow *w = app->mainWindow();
    DialogAnswer answer;
    answer.address = QStringLiteral("127.0.0.4");
    std::vector<double> stalls;
    for (auto _ : state) {
        verdanta_test::GuiStallMeter meter;
        meter.start();
        probe(*w).ui()->actionConnect1->trigger(); // ends with "No system found"
        stalls.push_back(double(meter.stop()));
    }
    report(state, stalls);
}
BENCHMARK(BM_ConnectNeverAnswering)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Load (not measured), then save and save again over the same file.
static void BM_SaveProjectLargeBackground(benchmark::State &state)
{
    const QString source = projectWithLargeBackground();
    auto app = compose();
    MainWindow *w = app->mainWindow();
    prompts->enqueue(source);
    probe(*w).ui()->actionLoad_Configuration_from_File->trigger();
    const QString target = scratch->filePath(QStringLiteral("saved.kprj"));
    QFile::remove(target);
    std::vector<double> first, again;
    for (auto _ : state) {
        QFile::remove(target);
        verdanta_test::GuiStallMeter meter;
        prompts->enqueue(target);
        meter.start();
        probe(*w).ui()->actionSave_Configuration_to_File->trigger();
        first.push_back(double(meter.stop()));
        prompts->enqueue(target);
        prompts->enqueue(int(QMessageBox::Yes)); // overwrite
        meter.start();
        probe(*w).ui()->actionSave_Configuration_to_File->trigger();
        again.push_back(double(meter.stop()));
    }
    report(state, first);
    std::sort(again.begin(), again.end());
    state.counters["resave_stall_ms"] = again[again.size() / 2];
}
BENCHMARK(BM_SaveProjectLargeBackground)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The stalls of `action`, once per repetition, in one freshly composed window.
static void measureStalls(benchmark::State &state, const std::function<void(MainWindow &)> &action)
{
    auto app = compose();
    MainWindow *w = app->mainWindow();
    std::vector<double> stalls;
    for (auto _ : state) {
        verdanta_test::GuiStallMeter meter;
        meter.start();
        action(*w);
        stalls.push_back(double(meter.stop()));
    }
    report(state, stalls);
}

// Open the project with the 4000 x 4000 background into a fresh window.
static void BM_LoadProjectLargeBackground(benchmark::State &state)
{
    const QString source = projectWithLargeBackground();
    measureStalls(state, [&source](MainWindow &w) {
        prompts->enqueue(source);
        probe(w).ui()->actionLoad_Configuration_from_File->trigger();
    });
}
BENCHMARK(BM_LoadProjectLargeBackground)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same picture picked as a PNG file, as the wizard hands it to the plan.
static void BM_PickLargeBackground(benchmark::State &state)
{
    const QString png = scratch->filePath(QStringLiteral("large.png"));
    if (!QFile::exists(png) && !largeBackground().save(png, "PNG")) {
        state.SkipWithError("cannot write the picture");
        return;
    }
    measureStalls(state, [&png](MainWindow &w) { probe(w).plot()->slotSetBackgroundImage(png); });
}
BENCHMARK(BM_PickLargeBackground)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 2 s recording of the simulated sensor, stopped and saved, with the
// project of the large background loaded. The check of a multi-GB recording
// has no entry of its own: this stop checks the (short) recording it saved.
static void BM_StopRecordingLargeProject(benchmark::State &state)
{
    sim::SensorOptions o;
    o.address = "127.0.0.2";
    o.rate = 20;
    sim::SimulatedSensor sensor(o);
    if (!sensor.start()) {
        state.SkipWithError("simulated sensor did not start");
        return;
    }
    const QString source = projectWithLargeBackground();
    auto app = compose();
    MainWindow *w = app->mainWindow();
    prompts->enqueue(source);
    probe(*w).ui()->actionLoad_Configuration_from_File->trigger();
    DialogAnswer answer;
    answer.address = QStringLiteral("127.0.0.2");
    probe(*w).ui()->actionConnect1->trigger();
    if (!probe(*w).handle1()) {
        state.SkipWithError("no connection to the simulated sensor");
        return;
    }
    probe(*w).ui()->actionRecord->setCheckable(true);
    std::vector<double> stalls;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        probe(*w).ui()->actionRecord->trigger(); // start
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 2000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        state.ResumeTiming();
        prompts->enqueue(scratch->filePath(QStringLiteral("run%1.dat").arg(++n)));
        verdanta_test::GuiStallMeter meter;
        meter.start();
        probe(*w).ui()->actionRecord->trigger(); // stop and save
        stalls.push_back(double(meter.stop()));
    }
    report(state, stalls);
}
BENCHMARK(BM_StopRecordingLargeProject)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// A recording of 3200 full target lists at 20 lists/s (about 2.2 GB),
// written once.
QString largeRecording()
{
    static QString path;
    if (!path.isEmpty())
        return path;
    path = scratch->filePath(QStringLiteral("large.dat"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return path = QString();
    recHeader_t h;
    h.productCode = 6400;
    h.frameSize = 675876;
    QByteArray header(recording::FileHeaderSize, '\0');
    recording::packHeader(h, reinterpret_cast<unsigned char *>(header.data()));
    f.write(header);
    QByteArray record(675876 + 8, '\0');
    for (int k = 0; k < 3200; ++k) {
        qToLittleEndian<qint64>(qint64(k) * 50, record.data());
        qToLittleEndian<quint16>(quint16(k + 1), record.data() + 8 + 16);
        if (f.write(record) != record.size())
            return path = QString();
    }
    return path;
}

// Playback opened, then the file chosen in its panel; the stall counts until
// the reader knows the file's frames.
static void BM_OpenLargeRecording(benchmark::State &state)
{
    const QString file = largeRecording();
    if (file.isEmpty()) {
        state.SkipWithError("no room for the recording");
        return;
    }
    auto app = compose();
    MainWindow *w = app->mainWindow();
    std::vector<double> stalls;
    for (auto _ : state) {
        verdanta_test::GuiStallMeter meter;
        meter.start();
        probe(*w).ui()->actionPlayback->trigger();
        playbackControl *panel = probe(*w).playbackPanel();
        auto *choose = panel ? panel->findChild<QPushButton *>(QStringLiteral("bFile")) : nullptr;
        if (!choose) {
            state.SkipWithError("no playback panel");
            return;
        }
        prompts->enqueue(file);
        choose->click();
        QElapsedTimer t;
        t.start();
        auto loaded = [w] {
            playbackThread *p = probe(*w).playback();
            return p && p->getReader() && p->getReader()->getNrOfFrames() > 0;
        };
        while (!loaded() && t.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        stalls.push_back(double(meter.stop()));
        state.PauseTiming();
        panel->close();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    report(state, stalls);
}
BENCHMARK(BM_OpenLargeRecording)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The configuration read of a sensor whose transfer trickles, cancelled at
// its first progress, then the window closed and the application torn down.
static void BM_CloseAfterCancelledRead(benchmark::State &state)
{
    sim::SensorOptions o;
    o.address = "127.0.0.2";
    o.rate = 20;
    sim::SimulatedSensor sensor(o);
    if (!sensor.start()) {
        state.SkipWithError("simulated sensor did not start");
        return;
    }
    std::vector<double> stalls;
    for (auto _ : state) {
        state.PauseTiming();
        auto app = compose();
        MainWindow *w = app->mainWindow();
        {
            DialogAnswer answer;
            answer.address = QStringLiteral("127.0.0.2");
            probe(*w).ui()->actionConnect1->trigger();
        }
        sensor.faults().set(sim::Fault::TransferTrickle);
        state.ResumeTiming();
        verdanta_test::GuiStallMeter meter;
        meter.start();
        prompts->cancelProgress = true;
        probe(*w).ui()->actionRead_settings_from_System->trigger();
        prompts->cancelProgress = false;
        app->window()->close();
        app.reset();
        stalls.push_back(double(meter.stop()));
        sensor.faults().set(sim::Fault::TransferTrickle, false);
    }
    report(state, stalls);
}
BENCHMARK(BM_CloseAfterCancelledRead)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// A connected sensor that leaves `command` unanswered (part of the reply,
// then silence) while the action runs; the action waits for the time-out
// with its progress dialog up and reports the failure.
// `act` gets the window's form and the handle of Sensor 1.
static void commandStopsAnswering(benchmark::State &state, uint32_t command,
                                  void (*act)(Ui::MainWindow *, APIHandle_t))
{
    sim::SensorOptions o;
    o.address = "127.0.0.2";
    o.rate = 20;
    sim::SimulatedSensor sensor(o);
    if (!sensor.start()) {
        state.SkipWithError("simulated sensor did not start");
        return;
    }
    auto app = composeConnected(state, "127.0.0.2");
    if (!app)
        return;
    MainWindow *w = app->mainWindow();
    sensor.faults().set(sim::Fault::PartialReply, true, command);
    std::vector<double> stalls;
    for (auto _ : state) {
        verdanta_test::GuiStallMeter meter;
        meter.start();
        act(probe(*w).ui(), probe(*w).handle1());
        stalls.push_back(double(meter.stop()));
    }
    sensor.faults().clear();
    probe(*w).ui()->actionConnect1->trigger(); // disconnect
    report(state, stalls);
}

static void BM_PllSensorStopsAnswering(benchmark::State &state)
{
    commandStopsAnswering(state, 0x5000,
                          [](Ui::MainWindow *ui, APIHandle_t) { ui->actionset_PLL_frequency_fmid->trigger(); });
}
BENCHMARK(BM_PllSensorStopsAnswering)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_RemoveTrackSensorStopsAnswering(benchmark::State &state)
{
    commandStopsAnswering(state, 0x9908, [](Ui::MainWindow *ui, APIHandle_t) { ui->pushButtonRemoveTrack->click(); });
}
BENCHMARK(BM_RemoveTrackSensorStopsAnswering)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reference: the same unanswered command called in the GUI thread itself.
static void BM_RemoveTrackSensorStopsAnswering_InGuiThread(benchmark::State &state)
{
    commandStopsAnswering(state, 0x9908, [](Ui::MainWindow *, APIHandle_t h) { VMR6400_removeTrack(h, 0); });
}
BENCHMARK(BM_RemoveTrackSensorStopsAnswering_InGuiThread)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Sensor 1 connected; its camera port accepts and never answers. The
// connect waits out every attempt and says it cannot connect.
static void BM_ConnectSilentCamera(benchmark::State &state)
{
    sim::SensorOptions o;
    o.address = "127.0.0.2";
    o.rate = 20;
    sim::SimulatedSensor sensor(o);
    verdanta_test::SilentSensor camera("127.0.0.2");
    if (!sensor.start() || !camera.start({8554})) {
        state.SkipWithError("simulated sensor or silent camera did not start");
        return;
    }
    auto app = composeConnected(state, "127.0.0.2");
    if (!app)
        return;
    MainWindow *w = app->mainWindow();
    std::vector<double> stalls;
    for (auto _ : state) {
        verdanta_test::GuiStallMeter meter;
        meter.start();
        probe(*w).ui()->pushButtonConnectCam1->click();
        stalls.push_back(double(meter.stop()));
    }
    probe(*w).ui()->actionConnect1->trigger(); // disconnect
    report(state, stalls);
}
BENCHMARK(BM_ConnectSilentCamera)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The composed window built as at a first start, with no video sink named
// in the environment (nothing earlier in the process named one).
static void buildWindow(benchmark::State &state, bool sinkNamed)
{
    std::vector<double> stalls;
    for (auto _ : state) {
        for (const char *name : {"QT_GSTREAMER_WINDOW_VIDEOSINK", "QT_GSTREAMER_WIDGET_VIDEOSINK"}) {
            if (sinkNamed)
                qputenv(name, "fakesink");
            else
                qunsetenv(name);
        }
        QElapsedTimer t;
        t.start();
        ApplicationComposition app(ApplicationComposition::Options{false});
        stalls.push_back(double(t.elapsed()));
    }
    report(state, stalls);
}
static void BM_BuildComposedWindow(benchmark::State &state) { buildWindow(state, false); }
BENCHMARK(BM_BuildComposedWindow)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
// Reference: the same build with the sink named beforehand.
static void BM_BuildComposedWindow_SinkNamed(benchmark::State &state) { buildWindow(state, true); }
BENCHMARK(BM_BuildComposedWindow_SinkNamed)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ApplicationComposition::ensureRuntimeDir();
    QApplication app(argc, argv);
    QTemporaryDir dir;
    scratch = &dir;
    QDir().mkpath(dir.filePath(QStringLiteral("tmp")));
    qputenv("TMPDIR", QFile::encodeName(dir.filePath(QStringLiteral("tmp"))));
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath(QStringLiteral("config")));
    platform::setApplicationFolder(dir.path());
    platform::openSettings(platform::SettingsStore::Application).setValue(QStringLiteral("CheckUpdate"), 0);
    ScriptedPrompts scripted;
    prompts = &scripted;
    Prompts::install(&scripted);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Prompts::install(nullptr);
    return 0;
}
