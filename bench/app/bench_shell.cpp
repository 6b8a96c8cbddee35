// bench-options: LIBS Qt5::Widgets
// Start-up cost of the main window: building MainWindow with everything it
// owns, against building only the site plan it hosts (the reference measured
// in the same run), so the difference is the shell's own share: the form,
// docks, tables, workers and connections.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "mainwindow.h"
#include "usersettings.h"
#include "platform.h"
#include "swplot.h"

static void BM_MainWindowConstruction(benchmark::State &state)
{
    for (auto _ : state) {
        MainWindow window(nullptr, 6400, static_cast<int>(state.range(0)));
        benchmark::DoNotOptimize(window.sitePlan());
    }
}
BENCHMARK(BM_MainWindowConstruction)->Arg(brandingStandard)->Arg(brandingTessarine)->Unit(benchmark::kMillisecond);

static void BM_SitePlanOnlyReference(benchmark::State &state)
{
    for (auto _ : state) {
        swplot plot(nullptr, 6400, brandingStandard);
        benchmark::DoNotOptimize(&plot);
    }
}
BENCHMARK(BM_SitePlanOnlyReference)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    platform::setApplicationFolder(dir.path());
    platform::openSettings(platform::SettingsStore::Application).setValue(QStringLiteral("CheckUpdate"), 0);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
