// Entries for connections, device information, lists and the local checks.
// Each follows the calling contract written in vmr6400api.h.
#include "apiimplementation.h"
#include "vmr6400api.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

using sensorapi::ApiImplementation;
using sensorapi::withApiLock;
using sensorapi::withApiLockOr;

namespace {
thread_local bool listPause = true; // the calling thread's VMR6400_setListPause
thread_local int64_t listArrival = 0; // the calling thread's VMR6400_getListArrival

// The getters' pause after a get, taken after apiMutex has been released so
// that the other callers do not queue behind it: a caller polling alone
// sees the same pacing as before.
int pacedList(int status, int pauseMs)
{
    // Only a successful get and a failed list lock are paced; every other status returns at once.
    // With kObjectPauseMs a status of 0 sleeps 5 ms, while VMR6400_LIST_LOCK_FAILED sleeps 1 ms
    // whatever pauseMs is, so a caller that retries in a loop does not spin on the lock.
    if (listPause && (status == 0 || status == VMR6400_LIST_LOCK_FAILED))
        std::this_thread::sleep_for(std::chrono::milliseconds(status == 0 ? pauseMs : 1));
    return status;
}
constexpr int kTargetPauseMs = 1;
constexpr int kObjectPauseMs = 5;

// A list get under apiMutex, or the stream's own answer while the lock is busy.
template <typename Op>
int listGet(APIHandle_t handle, int kind, void *list, Op &&op, bool keepMaps = false)
{
    // `kind` must match the record behind `list`, because the void pointer drops its type: 0 for
    // an object list, 1 for a full target list, 2 for a reduced one.
    return withApiLockOr(std::forward<Op>(op), [&](ApiImplementation &api) {
        return api.answerWithoutLock(handle, kind, list, keepMaps);
    });
}
} // namespace

// listPause has internal linkage, so other sources can read it only through here. The answer is
// the calling thread's own setting, so asking from a worker thread does not tell what the API's
// caller chose.
bool sensorapi::listPauseWanted()
{
    return listPause;
}

int VMR6400_openConnection(APIHandle_t *handle, int a, int b, int c, int d)
{
    return withApiLock([&](ApiImplementation &api) { return api.openConnection(handle, a, b, c, d); });
}

int VMR6400_openFailure(const char **text) { return sensorapi::ApiImplementation::lastOpenFailure(text); }

int VMR6400_closeConnection(APIHandle_t handle)
{
    return withApiLock([&](ApiImplementation &api) { return api.closeConnection(handle); });
}

int VMR6400_setTargetListOutput(APIHandle_t handle, int mode)
{
    return withApiLock([&](ApiImplementation &api) { return api.setTargetListMode(handle, mode); });
}

int VMR6400_setReducedTargetListOutput(APIHandle_t handle, int on)
{
    return withApiLock([&](ApiImplementation &api) {
        // Only exactly 1 selects mode 2; any other value, 2 included, selects mode 0. The lambda
        // answers 0 whatever setTargetListMode returns.
        api.setTargetListMode(handle, on == 1 ? 2 : 0);
        return 0;
    });
}

int VMR6400_getDeviceInfo(APIHandle_t handle, VMR6400_DeviceInfo_t *info)
{
    if (!info)
        return VMR6400_NULL_POINTER;
    return withApiLock([&](ApiImplementation &api) { return api.deviceInfo(handle, info, true); });
}

int VMR6400_getApiVersion(float *version)
{
    if (!version)
        return VMR6400_NULL_POINTER;
    return withApiLock([&](ApiImplementation &) {
        // The bit pattern fixes the float exactly: exponent 0x7F gives a factor of 1, and the
        // fraction 0x1374BC / 0x800000 is about 0.152. Copying it with memcpy needs no alignment
        // of the caller's pointer.
        const uint32_t bits = 0x3F9374BC; // 1.152
        std::memcpy(version, &bits, 4);
        return 0;
    });
}

int VMR6400_getStillImageData(APIHandle_t, VMR6400_StillImage_t **image)
{
    if (!image)
        return VMR6400_NULL_POINTER;
    return ApiImplementation::instance().stillImageData(image);
}

int VMR6400_checkBlockLength(int, int, int, int length, int16_t *valid)
{
    if (!valid)
        return VMR6400_NULL_POINTER;
    return withApiLock([&](ApiImplementation &) {
        // The enumerator is cast to int because both returns of the lambda must deduce the same
        // type. On a mismatch *valid keeps the caller's value, unlike in VMR6400_checkDataBlock,
        // which clears it first.
        if (length != 256)
            return int(VMR6400_COUNT_MISMATCH);
        *valid = 1;
        return 0;
    });
}

int VMR6400_checkDataBlock(const char *data, int length, int type, int16_t *valid)
{
    if (!valid)
        return VMR6400_NULL_POINTER;
    // *valid is cleared before anything is judged, so a wrong length or an unknown type leaves it
    // 0.
    return withApiLock([&](ApiImplementation &) {
        *valid = 0;
        switch (type) {
        case 0: {
            // Null matters only for type 0, the one type whose bytes are read; types 1 and 2 are
            // judged by length alone.
            if (length != 12 || !data)
                return int(VMR6400_COUNT_MISMATCH);
            float v[3];
            std::memcpy(v, data, sizeof v);
            // Both bounds are exclusive, and a NaN fails every comparison. 0.006, 0.006, 0.012
            // sets *valid to 1; with 0.0139f as the third value it stays 0, and the status is 0
            // either way.
            auto inside = [](float x, float lo, float hi) { return x > lo && x < hi; };
            if (inside(v[0], 0.0052f, 0.0072f) && inside(v[1], 0.0052f, 0.0072f) && inside(v[2], 0.0109f, 0.0139f))
                *valid = 1;
            return 0;
        }
        case 1:
            if (length != 7212)
                return int(VMR6400_COUNT_MISMATCH);
            *valid = 1;
            return 0;
        case 2:
            if (length != 12)
                return int(VMR6400_COUNT_MISMATCH);
            *valid = 1;
            return 0;
        default:
            return int(VMR6400_UNKNOWN_COMMAND);
        }
    });
}

int VMR6400_setListPause(int on)
{
    // The old setting is read before it is overwritten, so a caller can switch the pause off and
    // later restore what it found.
    const int was = listPause ? 1 : 0;
    listPause = on != 0;
    return was;
}

int64_t VMR6400_getListArrival(void) { return listArrival; }

int VMR6400_markTargetListStop(APIHandle_t handle, int on)
{
    return ApiImplementation::instance().markTargetListStop(handle, on != 0);
}

int VMR6400_waitTargetListStop(APIHandle_t handle, int waitMs)
{
    // This does not go through withApiLock: the Unread getters need apiMutex to hand out the very
    // lists waited for, and holding it for up to waitMs would block them.
    return ApiImplementation::instance().targetListStopPending(handle, waitMs);
}

int VMR6400_getObjectList(APIHandle_t handle, VMR6400_ObjectList_t *list)
{
    if (!list)
        return VMR6400_NULL_POINTER;
    return pacedList(listGet(handle, 0, list, [&](ApiImplementation &api) { return api.copyObjectList(handle, list); }),
                     kObjectPauseMs);
}

int VMR6400_getObjectListImperial(APIHandle_t handle, VMR6400_ObjectList_t *list)
{
    if (!list)
        return VMR6400_NULL_POINTER;
    return pacedList(listGet(handle, 0, list, [&](ApiImplementation &api) {
        // The scaling below works in place, so it relies on copyObjectList filling or clearing the
        // list on every return. Left as it was, a reused buffer would be scaled twice: 10 m
        // becomes 32.8, then 107.6.
        const int status = api.copyObjectList(handle, list);
        // Converted whatever the status: a cleared list stays cleared.
        const int n = std::min<int>(list->header.count, VMR6400_MAX_OBJECTS);
        // n is capped at 714, since the 16-bit count could claim up to 65535 objects and run the
        // loop past the array.
        for (int i = 0; i < n; ++i) {
            VMR6400_Object_t &o = list->objects[i];
            o.x *= 3.28084f;
            o.y *= 3.28084f;
            for (float &l : o.length)
                l *= 3.28084f;
            // Speeds go from m/s to miles per hour, not to feet per second: 10 becomes about 22.4.
            o.vx *= 2.236934f;
            o.vy *= 2.236934f;
            o.speed *= 2.236934f;
        }
        return status;
    }), kObjectPauseMs);
}

int VMR6400_getTargetList(APIHandle_t handle, VMR6400_TargetList_t *list)
{
    if (!list)
        return VMR6400_NULL_POINTER;
    // Reset before the lock is tried, so that a failed get cannot leave the previous list's time.
    // The busy-lock answer is not given this variable, so it stays 0 there.
    listArrival = 0;
    return pacedList(
        listGet(handle, 1, list,
                [&](ApiImplementation &api) { return api.copyTargetList(handle, list, false, &listArrival); }),
        kTargetPauseMs);
}

int VMR6400_getReducedTargetList(APIHandle_t handle, VMR6400_TargetList_t *list)
{
    if (!list)
        return VMR6400_NULL_POINTER;
    listArrival = 0;
    return pacedList(listGet(handle, 2, list,
                             [&](ApiImplementation &api) {
                                 // The first flag asks for the oldest unread list instead of the
                                 // newest, the second leaves the map blocks unwritten.
                                 return api.copyReducedTargetList(handle, list, false, false, &listArrival);
                             }),
                     kTargetPauseMs);
}

int VMR6400_getReducedTargetListKeepMaps(APIHandle_t handle, VMR6400_TargetList_t *list)
{
    if (!list)
        return VMR6400_NULL_POINTER;
    listArrival = 0;
    // Keeping the maps has to be asked for twice, in the copy call and in listGet's last argument,
    // because the busy-lock answer takes a separate path to the same buffer.
    return pacedList(
        listGet(
            handle, 2, list,
            [&](ApiImplementation &api) { return api.copyReducedTargetList(handle, list, false, true, &listArrival); },
            true),
        kTargetPauseMs);
}

int VMR6400_getTargetListAndMapRow(APIHandle_t handle, VMR6400_TargetList_t *list, float *row)
{
    if (!list)
        return VMR6400_NULL_POINTER;
    return pacedList(listGet(handle, 1, list, [&](ApiImplementation &api) {
        const int status = api.copyTargetList(handle, list);
        // Copies the 320 floats (1280 bytes) of map row 128 from the caller's list, whatever the
        // status. `row` may be null, and the busy-lock path does not write it.
        if (row)
            std::memcpy(row, list->magnitudeMap[128], sizeof list->magnitudeMap[128]);
        return status;
    }), kTargetPauseMs);
}

int VMR6400_getTargetListUnread(APIHandle_t handle, VMR6400_TargetList_t *list)
{
    if (!list)
        return VMR6400_NULL_POINTER;
    listArrival = 0;
    // There is no pacedList here, so this entry adds no sleep of its own and a caller that fell
    // behind can fetch the waiting lists back to back.
    return listGet(handle, 1, list,
                   [&](ApiImplementation &api) { return api.copyTargetList(handle, list, true, &listArrival); });
}

int VMR6400_getReducedTargetListUnread(APIHandle_t handle, VMR6400_TargetList_t *list)
{
    if (!list)
        return VMR6400_NULL_POINTER;
    listArrival = 0;
    return listGet(handle, 2, list, [&](ApiImplementation &api) {
        return api.copyReducedTargetList(handle, list, true, false, &listArrival);
    });
}
