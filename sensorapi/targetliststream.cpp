// The compact reduced target list: the reduced list without its maps, for
// callers that never look at them. Runs under apiMutex like every entry.
#include "apiimplementation.h"
#include "targetliststream.h"

#include <cstring>
#include <chrono>
#include <memory>
#include <thread>

using sensorapi::ApiImplementation;
using sensorapi::withApiLock;

int VMR6400_getReducedTargetListCompact(APIHandle_t handle, VMR6400_TargetListCompact_t *list)
{
    if (!list)
        return VMR6400_NULL_POINTER;
    const int status = withApiLock([&](ApiImplementation &api) {
        // One full list on the heap: 660 KiB do not belong on a caller's stack.
        std::unique_ptr<VMR6400_TargetList_t> full(new VMR6400_TargetList_t);
        std::memset(static_cast<void *>(full.get()), 0, sizeof *full);
        const int status = api.copyReducedTargetList(handle, full.get());
        targetlist::compactFromFull(*full, list);
        return status;
    });
    // The getters' pause, after apiMutex has been released.
    if (status == 0 && sensorapi::listPauseWanted())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return status;
}

