// Zone-block entries, and the limits of data transfers, still images and the
// raw-data stream (the other transfer entries are declared in vmr6400api.h,
// which includes this file). Zone setters refuse a block in which any slot
// holds more points than its zone allows (20 event, 10 ignore) with
// VMR6400_COUNT_MISMATCH before any traffic; getters copy only a reply of
// exactly the block's size, else VMR6400_SOCKET_ERROR and the block unchanged.
// The Imperial variants (feet) call the metric entry without a lock of their own.
#pragma once

#include "vmr6400types.h"
#include "zonerecords.h"

#include <cstdint>

enum : uint64_t {
    // Largest recorded file VMR6400_uploadRecordedFile accepts (3 GiB).
    VMR6400_UPLOAD_LIMIT = 3221225472ull,
    // Largest file a download (configuration file, 0x1017) accepts from a sensor.
    VMR6400_DOWNLOAD_LIMIT = 64ull * 1024 * 1024,
    // One raw-data block, and what VMR6400_getRawData writes (state word first).
    VMR6400_RAW_BLOCK = 50331648ull,
    VMR6400_RAW_AREA = 50331652ull,
};

int VMR6400_setIgnoreZones(APIHandle_t handle, VMR6400_IgnoreZones_t zones);
int VMR6400_setEventZones(APIHandle_t handle, VMR6400_EventZones_t zones);
int VMR6400_getIgnoreZones(APIHandle_t handle, VMR6400_IgnoreZones_t *zones);
int VMR6400_getEventZones(APIHandle_t handle, VMR6400_EventZones_t *zones);
// The block is copied from the pointer (1120 or 44032 bytes) under the lock.
int VMR6400_setIgnoreZonesFromBuffer(APIHandle_t handle, const VMR6400_IgnoreZones_t *zones);
int VMR6400_setEventZonesFromBuffer(APIHandle_t handle, const char *bytes);

int VMR6400_setIgnoreZonesImperial(APIHandle_t handle, VMR6400_IgnoreZones_t zones);
int VMR6400_setEventZonesImperial(APIHandle_t handle, VMR6400_EventZones_t zones);
int VMR6400_getIgnoreZonesImperial(APIHandle_t handle, VMR6400_IgnoreZones_t *zones);
int VMR6400_getEventZonesImperial(APIHandle_t handle, VMR6400_EventZones_t *zones);
