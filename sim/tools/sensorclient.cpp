// sensorclient [--address A.B.C.D] [--lists N] [--follow SECONDS]
// Opens a sensor through the sensor API, prints its device information and a
// few object lists, and closes the connection. With --follow it reads, every
// 50 ms for that long, the newest reduced target list and object list, as an
// application showing them would but drawing nothing: the reference beside
// which scripts/measure_live.sh measures the application.
#include "vmr6400api.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

// Exit status 0 means that the lists asked for arrived, 1 that the sensor failed or sent too few,
// and 2 that the command line was wrong. Once the connection is open, each way out closes it
// first.
int main(int argc, char **argv)
{
    std::string address = "127.0.0.2";
    int lists = 5;
    double follow = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option given last without its value fails the i + 1 < argc test and ends up in the
        // usage branch.
        if (arg == "--address" && i + 1 < argc)
            address = argv[++i];
        else if (arg == "--lists" && i + 1 < argc)
            lists = std::atoi(argv[++i]);
        else if (arg == "--follow" && i + 1 < argc)
            follow = std::atof(argv[++i]);
        else {
            std::fprintf(stderr, "usage: sensorclient [--address A.B.C.D] [--lists N] [--follow SECONDS]\n");
            return 2;
        }
    }
    int a, b, c, d;
    if (std::sscanf(address.c_str(), "%d.%d.%d.%d", &a, &b, &c, &d) != 4) {
        std::fprintf(stderr, "sensorclient: not an IPv4 address: %s\n", address.c_str());
        return 2;
    }

    APIHandle_t handle = nullptr;
    int status = VMR6400_openConnection(&handle, a, b, c, d);
    // VMR6400_ALREADY_OPEN counts as success, and the program goes on with the handle.
    if (status != 0 && status != VMR6400_ALREADY_OPEN) {
        std::fprintf(stderr, "sensorclient: cannot open %s: status %d\n", address.c_str(), status);
        return 1;
    }
    VMR6400_DeviceInfo_t info;
    status = VMR6400_getDeviceInfo(handle, &info);
    if (status != 0) {
        std::fprintf(stderr, "sensorclient: device information failed: status %d\n", status);
        VMR6400_closeConnection(handle);
        return 1;
    }
    std::printf("Sensor %s\n  Product Code: %u\n  Serial Number: %u\n  Firmware: %u.%03u\n", address.c_str(),
                info.word[0], info.word[1], info.word[2], info.word[3]);

    if (follow > 0) {
        auto targets = std::make_unique<VMR6400_TargetList_t>();
        auto objects = std::make_unique<VMR6400_ObjectList_t>();
        // Target lists are requested for this mode only; the output is set back to 0 before the
        // connection is closed.
        VMR6400_setTargetListOutput(handle, 2);
        long got = 0;
        const auto start = std::chrono::steady_clock::now();
        // Converted to whole milliseconds, so --follow 0.5 runs for 500 ms.
        const auto end = start + std::chrono::milliseconds(long(follow * 1000));
        for (long cycle = 0; std::chrono::steady_clock::now() < end; ++cycle) {
            // Only a list marked new is counted, so reading the same list again does not raise the
            // total.
            if (VMR6400_getReducedTargetList(handle, targets.get()) == 0
                && targets->header.listState == VMR6400_LIST_NEW)
                ++got;
            // The result is ignored on purpose of the count: only target lists decide the exit
            // status.
            VMR6400_getObjectList(handle, objects.get());
            // Wake-up times are counted from the start, not from the last read: cycle 0 sleeps
            // until 50 ms, cycle 1 until 100 ms. The time spent reading therefore does not add up,
            // and a late cycle goes on without sleeping.
            std::this_thread::sleep_until(start + std::chrono::milliseconds(50 * (cycle + 1)));
        }
        VMR6400_setTargetListOutput(handle, 0);
        std::printf("Followed %.0f s: %ld new target lists\n", follow, got);
        VMR6400_closeConnection(handle);
        return got > 0 ? 0 : 1;
    }

    auto list = std::make_unique<VMR6400_ObjectList_t>();
    int shown = 0;
    // Bounds the wait when no lists come. With 50 ms between polls there are at most about 200 in
    // 10 s, so a larger --lists ends with status 1.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (shown < lists && std::chrono::steady_clock::now() < deadline) {
        status = VMR6400_getObjectList(handle, list.get());
        if (status == 0 && list->header.listState == VMR6400_LIST_NEW) {
            const int n = list->header.count;
            std::printf("Object list %d: frame %d, %d objects\n", shown + 1, list->header.frameCounter, n);
            // Prints four objects at most; a list of 6 gives four lines and "... 2 more".
            for (int i = 0; i < n && i < 4; ++i) {
                const VMR6400_Object_t &o = list->objects[i];
                // The factor 3.6 turns metres per second into km/h: 10 becomes 36.0.
                std::printf("  id %u class %d  x %6.1f m  y %6.1f m  %5.1f km/h\n", o.id, o.objectType, o.x, o.y,
                            o.speed * 3.6);
            }
            if (n > 4)
                std::printf("  ... %d more\n", n - 4);
            ++shown;
        } else if (status != 0 && status != VMR6400_LIST_SILENT && status != VMR6400_WRONG_FORMAT) {
            // 517 right after opening: the stream's buffer is still empty.
            std::fprintf(stderr, "sensorclient: object list failed: status %d\n", status);
            // Leaves shown below lists, so the exit status is 1 even if closing succeeds. The two
            // statuses excluded above are polled again until the deadline.
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // one list cycle
    }
    status = VMR6400_closeConnection(handle);
    std::printf("Closed: status %d\n", status);
    return shown == lists ? 0 : 1;
}
