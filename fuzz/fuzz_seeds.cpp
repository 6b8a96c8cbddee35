// Writes a small set of seeds for every harness into <folder>/<harness>/,
// each made by the writer the system itself uses for that input (the project
// writer, the recording header, the parameter-file writer, the simulated
// sensor's event lines, DNS-SD answers, command replies and list blocks), so
// that the fuzzers start from inputs their readers accept.
//
// Usage: fuzz_seeds <folder>
#include "discoverywire.h"
#include "dnssdresponder.h"
#include "eventmessageformat.h"
#include "fuzzcommon.h"
#include "kpfform.h"
#include "objectliststream.h"
#include "projectfile.h"
#include "qrecordparams.h"
#include "recheader.h"
#include "sensorgetters.h"
#include "simcommands.h"
#include "simtargetlistframe.h"
#include "simulatedsensor.h"
#include "trafficscene.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtEndian>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

QString root;

void write(const char *harness, const QString &name, const QByteArray &bytes)
{
    const QString dir = root + QLatin1Char('/') + QString::fromLatin1(harness);
    QDir().mkpath(dir);
    QFile f(dir + QLatin1Char('/') + name);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "fuzz_seeds: cannot write %s\n", qPrintable(f.fileName()));
        std::exit(1);
    }
}

QByteArray bytesOf(const void *p, size_t n)
{
    return QByteArray(static_cast<const char *>(p), int(n));
}

void setText(char *field, uint8_t &length, int size, const char *text)
{
    length = uint8_t(qMin<size_t>(std::strlen(text), size_t(size)));
    std::memcpy(field, text, length);
}

// ---- project files ----------------------------------------------------------

// A written project repeats the same keys for 64 event zones of 10 conditions
// each, over a megabyte; a fuzzer mutates a short input far faster. The seed
// keeps every line whose indices are all 0 or 1, and the root's closing tag.
QByteArray firstIndicesOnly(const QByteArray &document)
{
    static const QRegularExpression index(QStringLiteral("_([0-9]+)(?=[_=])"));
    QByteArray out;
    for (const QByteArray &line : document.split('\n')) {
        const QString key = QString::fromUtf8(line.left(line.indexOf('=')));
        bool keep = true;
        for (auto it = index.globalMatch(key); it.hasNext();) {
            if (it.next().captured(1).toInt() > 1)
                keep = false;
        }
        if (keep)
            out += line + '\n';
    }
    return out.trimmed();
}

void projectSeeds()
{
    const QDateTime when(QDate(2024, 5, 17), QTime(9, 30));
    auto save = [&](const QString &name, const ProjectSite &site) {
        QByteArray document;
        QBuffer device(&document);
        device.open(QIODevice::WriteOnly);
        writeProjectDocument(&device, site, 6400, when);
        const QByteArray bytes = firstIndicesOnly(document);
        write("fuzz_project_v11", name, bytes);
        // The older reader knows most of the same keys.
        write("fuzz_project_v10", name, bytes);
    };
    ProjectSite plain;
    save(QStringLiteral("default.kprj"), plain);

    auto site = std::make_unique<ProjectSite>();
    site->nrOfSensors = 2;
    site->zoom = 1.5f;
    site->backgroundScale = 150.0f;
    site->backgroundRotation = 12.5f;
    site->meterPerPixel = 0.1f;
    for (int s = 0; s < 2; ++s) {
        sw_sensor_t &sensor = site->sensors[s];
        sensor.present = 1;
        sensor.positionX = 100.0f + 50 * s;
        sensor.positionY = 200.0f;
        sensor.azimuthAngle = 30.0f * (s + 1);
        sensor.installationHeight = 6.0f;
        sw_eventzones_t &zone = sensor.eventZones[0];
        zone.enable = 1;
        zone.nrOfZonePoints = 4;
        setText(zone.zoneName, zone.zoneNameLength, SW_NAME_SIZE, "Stop line");
        for (int i = 0; i < 4; ++i)
            zone.zonePoints[i] = sw_point_t{float(10 * i), float(20 + 5 * i)};
        zone.conditions[0].enable = 1;
        zone.zoneType = 1;
        sw_ignorezones_t &ignore = sensor.ignoreZones[0];
        ignore.enable = 1;
        ignore.nrOfZonePoints = 3;
        setText(ignore.zoneName, ignore.zoneNameLength, SW_NAME_SIZE, "Parking");
        for (int i = 0; i < 3; ++i)
            ignore.zonePoints[i] = sw_point_t{float(40 + i), float(7 * i)};
    }
    site->lineals[0] = sw_lineal_t{1, 2, 30, 40, 12.5f, 1, {}};
    site->labels[0].enable = 1;
    site->labels[0].fontSize = 12;
    setText(site->labels[0].text, site->labels[0].textLength, SW_LABEL_TEXT_SIZE, "North");
    save(QStringLiteral("two-sensors.kprj"), *site);
}

// ---- recordings ---------------------------------------------------------------

// A recording of `frames` records of `frameSize` bytes, time stamps `step` ms
// apart, the frame counter skipping at `gapAt` (0: none).
QByteArray recording(uint32_t frameSize, int frames, int step, int gapAt)
{
    recording::SensorIdentity sensor;
    sensor.productCode = 6400;
    sensor.serialWord = 123456;
    sensor.firmware[0] = 2;
    sensor.firmware[2] = 7;
    sensor.dspWords[0] = 1;
    sensor.dspWords[1] = 2;
    sensor.secondary[0] = 3;
    sensor.secondary[2] = 4;
    recHeader_t h = recording::headerFromSensor(sensor);
    h.frameSize = frameSize;
    unsigned char header[recording::FileHeaderSize];
    recording::packHeader(h, header);
    QByteArray out = bytesOf(header, sizeof header);
    int64_t stamp = 1715938200000;
    uint16_t counter = 100;
    for (int i = 0; i < frames; ++i) {
        unsigned char t[8];
        qToLittleEndian<qint64>(stamp, t);
        out += bytesOf(t, 8);
        QByteArray frame(int(frameSize), '\0');
        for (uint32_t k = 0; k < frameSize; ++k)
            frame[int(k)] = char(k * 7 + i);
        qToLittleEndian<quint16>(counter, frame.data() + recording::FrameCounterOffset);
        out += frame;
        stamp += step + (i % 3);
        counter += (i + 1 == gapAt) ? 4 : 1;
    }
    return out;
}

void recordingSeeds()
{
    const struct {
        const char *name;
        QByteArray bytes;
    } seeds[] = {
        {"one-frame.bin", recording(20, 1, 50, 0)},
        {"steady.bin", recording(40, 6, 50, 0)},
        {"lost-frames.bin", recording(64, 8, 49, 5)},
        {"larger-frames.bin", recording(700, 3, 100, 2)},
    };
    for (const auto &s : seeds) {
        write("fuzz_recording_reader", QString::fromLatin1(s.name), s.bytes);
        write("fuzz_recording_checker", QString::fromLatin1(s.name), s.bytes);
    }
}

// ---- parameter files --------------------------------------------------------

void parameterSeeds()
{
    std::unique_ptr<QWidget> form(fuzz::makeParameterForm());
    qRecordParams all(QStringLiteral("fuzz"));
    all.collectParameters(form.get(), 0x1ff);
    write("fuzz_kpf", QStringLiteral("all-kinds.kpf"), all.document());
    qRecordParams few(QStringLiteral("fuzz"));
    few.addParameter(QStringLiteral("spinBoxMaxTracks"), QStringLiteral("64"));
    few.addParameter(QStringLiteral("doubleSpinBoxGate"), QStringLiteral("1.25"));
    write("fuzz_kpf", QStringLiteral("two-values.kpf"), few.document());
}

// ---- event-message lines ----------------------------------------------------

// The harness reads [u16 piece length][piece] pairs.
QByteArray pieces(const QList<QByteArray> &list)
{
    QByteArray out;
    for (const QByteArray &p : list) {
        unsigned char n[2];
        qToLittleEndian<quint16>(quint16(p.size()), n);
        out += bytesOf(n, 2) + p;
    }
    return out;
}

void eventLineSeeds()
{
    const QDateTime t(QDate(2024, 5, 17), QTime(9, 30, 1, 250));
    const QByteArray mz = simevents::motionZoneLine(t, 3, 48.5, simevents::Car, 1, 0, 2, 1, 4711, 3.2, 4.6);
    const QByteArray pz = simevents::presenceZoneLine(t, 12, 25, 3, 0, 1, 2, 1, 4, 1, 0);
    const QByteArray lz = simevents::loopZoneLine(t, 0x5, 0);
    const QByteArray hb = simevents::heartbeatLine(t);
    write("fuzz_event_lines", QStringLiteral("one-each.txt"), pieces({mz + pz + lz + hb}));
    // A line split over datagrams, and two lines in one.
    write("fuzz_event_lines", QStringLiteral("split.txt"),
          pieces({mz.left(10), mz.mid(10) + pz.left(5), pz.mid(5) + hb}));
    write("fuzz_event_lines", QStringLiteral("truck.txt"),
          pieces({simevents::motionZoneLine(t, 64, 80.0, simevents::BigTruck, 2, 1, 1, 1, 9, 0.0, 18.0)}));
}

// ---- DNS-SD answers -------------------------------------------------------------

void dnssdSeeds()
{
    sim::DnsSdResponder::Config four;
    sim::DnsSdResponder v4(four);
    const std::vector<uint8_t> a = v4.buildAnswer(0);
    write("fuzz_dnssd", QStringLiteral("ipv4.bin"), bytesOf(a.data(), a.size()));
    sim::DnsSdResponder::Config six;
    six.instance = "VMR6400 Sensor Nord";
    six.ipv6 = "fd00::1:2";
    sim::DnsSdResponder v6(six);
    const std::vector<uint8_t> b = v6.buildAnswer(0x1234);
    write("fuzz_dnssd", QStringLiteral("ipv6.bin"), bytesOf(b.data(), b.size()));
    write("fuzz_dnssd", QStringLiteral("query.bin"), dnssd::buildQuery(dnssd::sensorServiceType()));
}

// ---- the sensor: command replies and list blocks ---------------------------------

void sensorSeeds()
{
    // The simulated sensor's own answer to each getter, not served on a port.
    sim::SimulatedSensor sensor;
    sim::registerDeviceCommands(sensor.commands());
    sim::registerSettingsCommands(sensor.commands());
    for (size_t i = 0; i < fuzz::getterCount; ++i) {
        const uint32_t id = fuzz::getters[i].id;
        const sim::CommandHandler handler = sensor.commands().find(id);
        CommandFrame request = CommandFrame::request(id);
        CommandFrame reply;
        reply.id = id;
        reply.status = CommandFrame::StatusDone;
        if (handler)
            handler(request, reply, sensor);
        const char index = char(i);
        write("fuzz_sensor_replies", QStringLiteral("getter-%1.bin").arg(i, 2, 10, QLatin1Char('0')),
              QByteArray(1, index) + bytesOf(reply.bytes(), CommandFrame::Length));
    }

    // List streams: a block (the header and the records in use; the harness
    // fills the rest with zeros) and the writes a sensor makes of it: whole
    // lists one per write, four per write, one 13 bytes short, one 13 bytes
    // long, one read in two pieces.
    const QByteArray ops = QByteArray::fromHex("0400" "0400" "0000" "0000" "0000" "0400" "050c" "0400" "0400"
                                               "060c" "0400" "0400" "0c80" "0400" "0400");
    auto streamSeed = [&](const char *name, char kind, const void *bytes, size_t n) {
        const uint16_t length = uint16_t(n);
        write("fuzz_sensor_streams", QString::fromLatin1(name),
              QByteArray(1, kind) + bytesOf(&length, sizeof length) + bytesOf(bytes, n) + ops);
    };
    sim::TrafficScene scene;
    for (int tick = 0; tick < 40; ++tick)
        scene.advance(0.05);
    const VMR6400_ObjectList_t objects = sim::ObjectListStream::buildList(scene, 40);
    streamSeed("objects.bin", 0, &objects, sizeof objects.header + sizeof(VMR6400_Object_t) * objects.header.count);
    streamSeed("objects-short.bin", 3, &objects, 96);

    sim::TargetListFrameBuilder builder;
    std::vector<sim::RadarTarget> targets;
    for (int i = 0; i < 6; ++i) {
        sim::RadarTarget t;
        t.azimuthDeg = -20.0f + 8 * i;
        t.rangeM = 15.0f + 20 * i;
        t.radialSpeedMs = i % 2 ? -12.0f : 8.5f;
        t.level = 40.0f + i;
        t.signalLevel = 55.0f - i;
        targets.push_back(t);
    }
    builder.build(targets, 321, 1234567);
    streamSeed("reduced.bin", 1, builder.reducedBytes(),
               sizeof(VMR6400_ListHeader_t) + sizeof(VMR6400_Target_t) * targets.size());
    streamSeed("targets-short.bin", 2, builder.reducedBytes(), 64);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds <folder>\n");
        return 2;
    }
    fuzz::initialise(fuzz::AppKind::Widgets);
    root = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    projectSeeds();
    recordingSeeds();
    parameterSeeds();
    eventLineSeeds();
    dnssdSeeds();
    sensorSeeds();
    return 0;
}
