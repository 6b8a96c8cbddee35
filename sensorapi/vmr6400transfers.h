// Sensor API entries for the zone blocks, and the limits of the data
// transfers, still images and the raw-data stream. Included by vmr6400api.h;
// the file, block, raw-data and still-image entries are declared there.
//
// Zone setters refuse a block in which any slot (enabled or not) holds more
// points than its zone allows (20 per event zone, 10 per ignore zone) with
// VMR6400_COUNT_MISMATCH, before any traffic. Getters copy into the caller's
// block only when the sensor delivered exactly the block's size; otherwise
// they return VMR6400_SOCKET_ERROR and leave it unchanged.
// The Imperial variants take and give coordinates in feet; they take no lock
// of their own and call the metric entry. Every other entry follows the
// calling contract of vmr6400api.h.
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
