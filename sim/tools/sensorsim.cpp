// sensorsim --address 127.0.0.2 [--rate 20] [--scene NAME] [--product 6400]
// Runs one simulated sensor until SIGINT or SIGTERM.
#include "dnssdresponder.h"
#include "simulatedsensor.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <signal.h>

static void usage()
{
    std::fprintf(stderr,
                 "usage: sensorsim --address A.B.C.D [--rate LISTS_PER_S] [--scene NAME] [--product CODE] [--dnssd]\n"
                 "scenes:");
    for (const auto &n : sim::TrafficScene::names())
        std::fprintf(stderr, " %s", n.c_str());
    std::fprintf(stderr, "\n");
}

int main(int argc, char **argv)
{
    sim::SensorOptions options;
    bool dnssd = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--address" && hasValue)
            options.address = argv[++i];
        else if (arg == "--rate" && hasValue)
            options.rate = std::atof(argv[++i]);
        else if (arg == "--scene" && hasValue)
            options.scene = argv[++i];
        else if (arg == "--product" && hasValue)
            options.productCode = uint32_t(std::strtoul(argv[++i], nullptr, 10));
        else if (arg == "--dnssd")
            dnssd = true; // answer DNS-SD queries (needs multicast, e.g. in a namespace)
        else if (arg == "--help" || arg == "-h") {
            usage();
            return 0;
        } else {
            usage();
            return 2;
        }
    }
    if (options.rate <= 0 || options.rate > 1000) {
        std::fprintf(stderr, "sensorsim: --rate must be between 0 and 1000\n");
        return 2;
    }

    // Block the stop signals before the sensor's thread starts, then wait for one.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    sim::SimulatedSensor sensor(options);
    std::string error;
    if (!sensor.start(&error)) {
        std::fprintf(stderr, "sensorsim: cannot listen: %s\n", error.c_str());
        return 1;
    }
    std::printf("sensorsim: sensor %u (serial %u) on %s, scene \"%s\", %.1f lists/s\n", options.productCode,
                sensor.settings().word("serialNumber"), options.address.c_str(), options.scene.c_str(), options.rate);
    std::fflush(stdout);
    sim::DnsSdResponder::Config announce;
    announce.instance = "VMR6400-" + std::to_string(sensor.settings().word("serialNumber")) + " sensor";
    announce.host = "vmr6400-" + std::to_string(sensor.settings().word("serialNumber"));
    announce.ipv4 = options.address;
    sim::DnsSdResponder responder(announce);
    if (dnssd && !responder.start())
        std::fprintf(stderr, "sensorsim: no DNS-SD answers: %s\n", responder.error().c_str());
    int sig = 0;
    sigwait(&stopSignals, &sig);
    responder.stop();
    sensor.stop();
    std::printf("sensorsim: stopped\n");
    return 0;
}
