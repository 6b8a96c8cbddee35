// sensorsim --address 127.0.0.2 [--rate 20] [--scene NAME] [--product 6400]
//           [clock options, see usage()]
// Runs one simulated sensor until SIGINT or SIGTERM.
#include "dnssdresponder.h"
#include "simulatedsensor.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include <signal.h>

// The scene names come from TrafficScene itself, so a new scene shows up here without a change to
// the text.
static void usage()
{
    std::fprintf(stderr,
                 "usage: sensorsim --address A.B.C.D [--rate LISTS_PER_S] [--scene NAME] [--product CODE] [--dnssd]\n"
                 "                 [--wobble MS|PERCENT%%] [--wobble-normal] [--alternate MS] [--drift PERCENT]\n"
                 "                 [--stamp-rounding down|nearest|up] [--clock-start MS] [--seed N]\n"
                 "                 [--rate-change SECONDS:LISTS_PER_S]...\n"
                 "The target lists' clock: each cycle wobbles by up to MS either way or by PERCENT of it\n"
                 "(normal: MS or PERCENT is the standard deviation), cycles alternate MS shorter and longer,\n"
                 "the clock runs PERCENT fast (negative: slow), the stamps' whole milliseconds are rounded\n"
                 "as given, the clock starts at MS; each --rate-change sets the lists' rate SECONDS after start.\n"
                 "scenes:");
    for (const auto &n : sim::TrafficScene::names())
        std::fprintf(stderr, " %s", n.c_str());
    std::fprintf(stderr, "\n");
}

// Parses the command line into sensor options, clock settings and timed rate changes, starts the
// sensor, then stays in a wait loop on the main thread until a stop signal arrives. Returns 2 for
// a bad command line, 1 if the sensor cannot start and 0 after a normal stop.
int main(int argc, char **argv)
{
    sim::SensorOptions options;
    bool dnssd = false;
    // Clock settings of the target-list streams (see sim/simtargetlist.h).
    std::vector<std::pair<std::string, uint32_t>> clock;
    std::vector<std::pair<double, uint32_t>> rateChanges; // seconds after start, lists a second
    // Returns the exit status, so that a caller can report and leave main in one statement.
    auto badValue = [](const std::string &option) {
        std::fprintf(stderr, "sensorsim: %s: value out of range\n", option.c_str());
        return 2;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that lacks its value matches none of the branches needing one and falls
        // through to the usage text.
        const bool hasValue = i + 1 < argc;
        if (arg == "--address" && hasValue)
            options.address = argv[++i];
        else if (arg == "--rate" && hasValue)
            options.rate = std::atof(argv[++i]);
        else if (arg == "--scene" && hasValue)
            options.scene = argv[++i];
        else if (arg == "--product" && hasValue)
            options.productCode = uint32_t(std::strtoul(argv[++i], nullptr, 10));
        else if (arg == "--wobble" && hasValue) {
            const std::string value = argv[++i];
            const double amount = std::atof(value.c_str());
            // The same limit of 1000 applies to both units, as the check comes before the unit is
            // known.
            if (amount < 0 || amount > 1000)
                return badValue(arg);
            // atof stops at the percent sign, so only the last character tells the unit. "5%"
            // stores cycleWobblePercent 5, while "1.5" stores cycleWobbleUs 1500. Percentages are
            // rounded to whole numbers.
            if (!value.empty() && value.back() == '%')
                clock.emplace_back("cycleWobblePercent", uint32_t(std::lround(amount)));
            else
                clock.emplace_back("cycleWobbleUs", uint32_t(std::lround(amount * 1000)));
        } else if (arg == "--wobble-normal")
            clock.emplace_back("cycleWobbleNormal", 1);
        else if (arg == "--alternate" && hasValue) {
            const double ms = std::atof(argv[++i]);
            if (ms < 0 || ms > 1000)
                return badValue(arg);
            clock.emplace_back("cycleAlternateUs", uint32_t(std::lround(ms * 1000)));
        } else if (arg == "--drift" && hasValue) {
            const double percent = std::atof(argv[++i]);
            // -100 itself is refused, since a clock that much slow would stand still.
            if (percent <= -100 || percent > 100)
                return badValue(arg);
            // One percent is 10000 ppm. The settings hold unsigned words, so a negative drift is
            // stored as its 32-bit two's complement: -0.5 gives -5000, stored as 4294962296.
            clock.emplace_back("clockDriftPpm", uint32_t(int32_t(std::lround(percent * 10000))));
        } else if (arg == "--stamp-rounding" && hasValue) {
            const std::string how = argv[++i];
            if (how != "down" && how != "nearest" && how != "up")
                return badValue(arg);
            clock.emplace_back("clockStampRounding", how == "down" ? 0 : how == "nearest" ? 1 : 2);
        } else if (arg == "--clock-start" && hasValue)
            clock.emplace_back("clockStartMs", uint32_t(std::strtoul(argv[++i], nullptr, 10)));
        else if (arg == "--seed" && hasValue)
            clock.emplace_back("clockSeed", uint32_t(std::strtoul(argv[++i], nullptr, 10)));
        else if (arg == "--rate-change" && hasValue) {
            const std::string value = argv[++i];
            const std::size_t colon = value.find(':');
            const double at = std::atof(value.substr(0, colon).c_str());
            // "30:10" means 10 lists a second from 30 s on. Without a colon the rate becomes 0,
            // which the check below refuses.
            const double rate = colon == std::string::npos ? 0 : std::atof(value.substr(colon + 1).c_str());
            if (at < 0 || rate < 1 || rate > 1000)
                return badValue(arg);
            // The rate is kept as a whole number, so 12.5 becomes 13.
            rateChanges.emplace_back(at, uint32_t(std::lround(rate)));
        } else if (arg == "--dnssd")
            dnssd = true; // answer DNS-SD queries (needs multicast, e.g. in a namespace)
        else if (arg == "--help" || arg == "-h") {
            usage();
            return 0;
        } else {
            usage();
            return 2;
        }
    }
    // atof gives 0 for text that is not a number, so such a --rate is refused here as well.
    if (options.rate <= 0 || options.rate > 1000) {
        std::fprintf(stderr, "sensorsim: --rate must be between 0 and 1000\n");
        return 2;
    }

    // Block the stop signals before the sensor's thread starts, then wait for one.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // New threads inherit this mask. Without it a signal could end the process by its default
    // action, before the stop calls at the end of main; sigtimedwait() also needs the signals
    // blocked.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    sim::SimulatedSensor sensor(options);
    // Applied before start(), so the clock settings are in place when the sensor begins to run.
    for (const auto &setting : clock)
        sensor.settings().setWord(setting.first, setting.second);
    std::string error;
    if (!sensor.start(&error)) {
        std::fprintf(stderr, "sensorsim: cannot listen: %s\n", error.c_str());
        return 1;
    }
    std::printf("sensorsim: sensor %u (serial %u) on %s, scene \"%s\", %.1f lists/s\n", options.productCode,
                sensor.settings().word("serialNumber"), options.address.c_str(), options.scene.c_str(), options.rate);
    // Output to a pipe or file is buffered in full, so without the flush a script waiting for this
    // line would not see it yet.
    std::fflush(stdout);
    sim::DnsSdResponder::Config announce;
    announce.instance = "VMR6400-" + std::to_string(sensor.settings().word("serialNumber")) + " sensor";
    announce.host = "vmr6400-" + std::to_string(sensor.settings().word("serialNumber"));
    announce.ipv4 = options.address;
    sim::DnsSdResponder responder(announce);
    // The responder runs only with --dnssd, and its failure is reported without stopping the
    // sensor.
    if (dnssd && !responder.start())
        std::fprintf(stderr, "sensorsim: no DNS-SD answers: %s\n", responder.error().c_str());
    // Wait for a stop signal, changing the rate on the way as asked.
    std::sort(rateChanges.begin(), rateChanges.end());
    timespec started{};
    // The monotonic clock keeps the change times right when the system's time is set.
    clock_gettime(CLOCK_MONOTONIC, &started);
    std::size_t nextChange = 0;
    for (;;) {
        // With no rate change left, the wait is an hour at a time; running out just starts another
        // round.
        timespec wait{3600, 0};
        // The changes are sorted by time, so only the next one needs looking at. Two for the same
        // second are applied in rising order of rate, and the higher one stays.
        if (nextChange < rateChanges.size()) {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            // The nanosecond difference may be negative and the sum is still right: from 10.9 s to
            // 12.1 s is 2 - 0.8 = 1.2 s.
            const double elapsed = double(now.tv_sec - started.tv_sec) + double(now.tv_nsec - started.tv_nsec) / 1e9;
            const double left = rateChanges[nextChange].first - elapsed;
            if (left <= 0) {
                sensor.settings().setWord("listRate", rateChanges[nextChange].second);
                std::printf("sensorsim: %u lists/s\n", rateChanges[nextChange].second);
                std::fflush(stdout);
                ++nextChange;
                // Goes round again before waiting, so that several changes already due are all
                // applied at once.
                continue;
            }
            wait.tv_sec = time_t(left);
            // The fraction left after the whole seconds: 2.25 s becomes 2 s and 250000000 ns.
            wait.tv_nsec = long((left - double(wait.tv_sec)) * 1e9);
        }
        // Gives the signal's number, or -1 on a timeout or interruption; the loop then works out
        // the remaining time afresh.
        if (sigtimedwait(&stopSignals, nullptr, &wait) >= 0)
            break;
    }
    responder.stop();
    sensor.stop();
    std::printf("sensorsim: stopped\n");
    return 0;
}
