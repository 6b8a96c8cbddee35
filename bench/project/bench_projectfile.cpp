// A full two-sensor project with all 64 event zones per sensor (points and
// conditions), ignore zones, lineals and labels: writing the document,
// reading it back into a staging site, and the whole save and load through
// the file system. Eight such projects with different fractional values
// (points, positions, speeds, GPS) are taken in turn, so that no value text
// is the same from one read to the next. References in the same run: a bare
// XML pass (QXmlStreamReader visiting every attribute) over the same
// documents, and a copy of their bytes. The goal: reading at most 2x the
// bare pass.

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <cstring>
#include <memory>
#include <vector>

#include "projectfile.h"
#include "projectreader.h"

namespace {

constexpr int kVariants = 8;

std::unique_ptr<ProjectSite> fullSite(int variant = 0)
{
    const float v = 0.137f * float(variant);
    std::unique_ptr<ProjectSite> site(new ProjectSite);
    site->nrOfSensors = 2;
    site->meterPerPixel = 0.0370123f + 0.0001f * float(variant);
    for (int s = 0; s < 2; ++s) {
        sw_sensor_t &sen = site->sensors[s];
        sen.present = 1;
        sen.positionX = 100.5f + s + v;
        sen.positionY = 200.25f - v;
        sen.gpsLat = 48.137154f + 0.0001f * float(variant);
        sen.gpsLng = 11.575382f - 0.0001f * float(variant);
        sen.installationHeight = 6.25f + v;
        for (int z = 0; z < SW_MAX_EVENT_ZONES; ++z) {
            sw_eventzones_t &e = sen.eventZones[z];
            e.enable = 1;
            std::memcpy(e.zoneName, "Lane & approach", 15);
            e.zoneNameLength = 15;
            e.nrOfZonePoints = 8;
            for (int k = 0; k < 8; ++k)
                e.zonePoints[k] = {10.25f * k + z + v, 3.5f * k - z - v * 0.5f};
            for (int c = 0; c < SW_MAX_CONDITIONS; ++c) {
                e.conditions[c].enable = c < 3;
                e.conditions[c].velocityMax = 88.5f + v;
                e.conditions[c].etaMax = 999.0f;
            }
        }
        for (int i = 0; i < SW_MAX_IGNORE_ZONES; ++i) {
            sen.ignoreZones[i].enable = 1;
            sen.ignoreZones[i].nrOfZonePoints = 10;
        }
    }
    for (int j = 0; j < SW_MAX_LINEALS; ++j)
        site->lineals[j].enable = j % 2;
    for (int j = 0; j < SW_MAX_LABELS; ++j) {
        site->labels[j].enable = j % 3 == 0;
        std::memcpy(site->labels[j].text, "Crossing", 8);
        site->labels[j].textLength = 8;
    }
    return site;
}

QByteArray document(const ProjectSite &site)
{
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    writeProjectDocument(&buf, site, 6400, QDateTime::currentDateTime());
    return out;
}

void BM_WriteDocument(benchmark::State &state)
{
    auto site = fullSite();
    for (auto _ : state) {
        QByteArray out = document(*site);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * document(*site).size());
}
BENCHMARK(BM_WriteDocument)->Unit(benchmark::kMillisecond);

const std::vector<QByteArray> &documents()
{
    static const std::vector<QByteArray> all = [] {
        std::vector<QByteArray> out;
        for (int i = 0; i < kVariants; ++i)
            out.push_back(document(*fullSite(i)));
        return out;
    }();
    return all;
}

void BM_ParseDocument(benchmark::State &state)
{
    std::unique_ptr<ProjectSite> site(new ProjectSite);
    int i = 0;
    int64_t bytes = 0;
    for (auto _ : state) {
        const QByteArray &doc = documents()[size_t(i++ % kVariants)];
        bytes += doc.size();
        QBuffer buf;
        buf.setData(doc);
        buf.open(QIODevice::ReadOnly);
        ProjectParseNotes notes;
        QString err;
        const bool ok = parseProjectV11(&buf, *site, notes, &err);
        benchmark::DoNotOptimize(ok);
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ParseDocument)->Unit(benchmark::kMillisecond);

// The pass before the parse that chooses the reader by the keys a file
// holds (it reads the whole document, as the parse does).
void BM_ChooseReader(benchmark::State &state)
{
    int i = 0;
    int64_t bytes = 0;
    for (auto _ : state) {
        const QByteArray &doc = documents()[size_t(i++ % kVariants)];
        bytes += doc.size();
        QBuffer buf;
        buf.setData(doc);
        buf.open(QIODevice::ReadOnly);
        benchmark::DoNotOptimize(projectFileVersion(&buf));
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ChooseReader)->Unit(benchmark::kMillisecond);

void BM_SaveAndLoadFile(benchmark::State &state)
{
    auto site = fullSite();
    QTemporaryDir dir;
    const QString path = dir.filePath("bench.kprj");
    std::unique_ptr<ProjectSite> back(new ProjectSite);
    for (auto _ : state) {
        QString err;
        writeProjectSite(path, *site, 6400, &err);
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        ProjectParseNotes notes;
        benchmark::DoNotOptimize(parseProjectV11(&f, *back, notes, &err));
    }
}
BENCHMARK(BM_SaveAndLoadFile)->Unit(benchmark::kMillisecond);

// Reference: the XML reader alone, visiting every attribute of the document.
void BM_ReferenceBareXmlPass(benchmark::State &state)
{
    int i = 0;
    int64_t bytes = 0;
    for (auto _ : state) {
        const QByteArray &doc = documents()[size_t(i++ % kVariants)];
        bytes += doc.size();
        QBuffer buf;
        buf.setData(doc);
        buf.open(QIODevice::ReadOnly);
        QXmlStreamReader xml(&buf);
        int n = 0;
        while (!xml.atEnd())
            if (xml.readNext() == QXmlStreamReader::StartElement)
                for (const QXmlStreamAttribute &a : xml.attributes())
                    n += a.value().size();
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ReferenceBareXmlPass)->Unit(benchmark::kMillisecond);

void BM_ReferenceCopyBytes(benchmark::State &state)
{
    const QByteArray doc = document(*fullSite());
    QByteArray copy(doc.size(), '\0');
    for (auto _ : state) {
        std::memcpy(copy.data(), doc.constData(), size_t(doc.size()));
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * doc.size());
}
BENCHMARK(BM_ReferenceCopyBytes)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
