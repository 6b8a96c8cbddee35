/*
 * Pairs a command id with a small function that calls one API getter on a given connection, so
 * that a harness can pick a getter by number and know which request to answer. The id tells the
 * simulated sensor's handler which command gets the prepared frame, and the function then makes
 * the API send that command and decode the reply. The decoded values go into locals and are
 * dropped; just the status comes back.
 */
#pragma once
// The getters the reply harness drives, each with the command it sends. The
// seed writer uses the same table, so a seed's first byte picks the getter
// whose normal answer follows it.

#include "vmr6400api.h"
#include "vmr6400commands.h"

#include <cstddef>
#include <cstdint>

namespace fuzz {

// The id must be the command that the call really sends. With another one the reply handler would
// not match the request, and the input's frame would not reach this getter.
struct Getter {
    uint32_t id;
    // A plain function pointer, so the lambdas in the table cannot capture: what a getter needs
    // besides the handle is declared or written out in its row.
    int (*call)(APIHandle_t);
};

// Variadic because the preprocessor splits the body at commas outside parentheses: "int32_t a, b,
// c;" arrives as three pieces, and __VA_ARGS__ puts them back together with their commas.
#define GET(id, ...) {id, [](APIHandle_t h) -> int { __VA_ARGS__ }}

// The position of a row is part of the input format, so a row inserted or moved changes which
// getter the existing inputs reach. An id does not name a row: 0x101E and 0x1014 each stand twice,
// for two calls that read the same command's reply in different ways. The arrays are the room the
// API writes into; getHostname and getStoredText are passed no size, so theirs must not shrink.
inline const Getter getters[] = {
    GET(0x1000, VMR6400_DeviceInfo_t i; return VMR6400_getDeviceInfo(h, &i);),
    GET(0x500C, int32_t a, b, c; return VMR6400_getFirmwareVersion(h, &a, &b, &c);),
    GET(0x500B, int32_t a, b, c; return VMR6400_getSecondaryVersion(h, &a, &b, &c);),
    GET(0x1007, int32_t m; uint8_t a[12];
        return VMR6400_getNetworkSettings(h, &m, &a[0], &a[1], &a[2], &a[3], &a[4], &a[5], &a[6], &a[7],
                                          &a[8], &a[9], &a[10], &a[11]);),
    GET(0x101E, char name[255]; uint8_t n; return VMR6400_getHostname(h, name, &n);),
    GET(0x101E, char name[8]; uint8_t n; return VMR6400_getHostnameInto(h, name, sizeof name, &n);),
    GET(0x1028, int32_t v; return VMR6400_getInterfaceBoardVersion(h, &v);),
    GET(0x101B, int32_t m; uint16_t p; uint8_t d[4];
        return VMR6400_getUdpSettings(h, &m, &p, &d[0], &d[1], &d[2], &d[3]);),
    GET(0x102C, int16_t v; return VMR6400_getUdpOutputEnable(h, &v);),
    GET(0x102E, int16_t v; return VMR6400_getRs485OutputEnable(h, &v);),
    GET(0x1030, int16_t v; return VMR6400_getTcpOutputEnable(h, &v);),
    GET(0x1009, uint16_t y, mo, d, hh, mi, s; int32_t z;
        return VMR6400_getDateTime(h, &y, &mo, &d, &hh, &mi, &s, &z);),
    GET(0x100A, int16_t v; return VMR6400_getGpsTimeSyncEnable(h, &v);),
    GET(0x1021, int16_t v; return VMR6400_getNtpTimeSyncEnable(h, &v);),
    GET(0x1013, float v; return VMR6400_getElevationAngle(h, &v);),
    GET(0x1014, float v; return VMR6400_getInstallationHeight(h, &v);),
    GET(0x1014, float v; return VMR6400_getInstallationHeightImperial(h, &v);),
    GET(0x100C, float a, b; return VMR6400_getGpsPosition(h, &a, &b);),
    GET(0x9950, float a, b; return VMR6400_getInclination(h, &a, &b);),
    GET(0x9907, int16_t v; return VMR6400_getMaxStopTime(h, &v);),
    GET(0x990A, uint8_t v; return VMR6400_getHighwayMode(h, &v);),
    GET(0x990C, uint8_t v; return VMR6400_getSimulationMode(h, &v);),
    GET(0x9910, uint8_t v; return VMR6400_getPlaybackMode(h, &v);),
    GET(0x990E, int32_t a, b; return VMR6400_getUnitTypes(h, &a, &b);),
    GET(0x960A, int32_t v; return VMR6400_getFrequencyChannel(h, &v);),
    GET(0x502D, int32_t v; return VMR6400_getOvervelocityFix(h, &v);),
    GET(0x100E, unsigned char r[65]; return VMR6400_getStoredText(h, r);),
    GET(0x1016, int32_t v; return VMR6400_command1016(h, &v);),
    GET(0x1019, int32_t v; return VMR6400_command1019(h, &v);),
    GET(0x5010, int16_t v; return VMR6400_command5010(h, &v);),
    GET(0x5012, uint8_t b; float y; return VMR6400_command5012(h, &b, &y);),
    GET(0x5018, int16_t v; return VMR6400_command5018(h, &v);),
    GET(0x501E, int16_t v; return VMR6400_command501E(h, &v);),
    GET(0x5021, int16_t v; return VMR6400_command5021(h, &v);),
    GET(0x5022, int16_t v; return VMR6400_command5022(h, &v);),
    GET(0x5024, int16_t a; float x; return VMR6400_command5024(h, &a, &x);),
    GET(0x5029, uint8_t v; return VMR6400_command5029(h, &v);),
    GET(0x502B, int32_t v; return VMR6400_command502B(h, &v);),
    GET(0x9600, float v; int16_t b; return VMR6400_command9600(h, &v, &b);),
    GET(0x9601, float v; int16_t b; return VMR6400_command9601(h, &v, &b);),
    GET(0x9604, uint8_t b[6]; return VMR6400_command9604(h, 1, &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]);),
    GET(0x960B, float v; int16_t b; return VMR6400_command960B(h, &v, &b);),
    GET(0x5017, int16_t r; return VMR6400_command5017(h, 1.5f, &r);),
    GET(0x501D, int16_t r; return VMR6400_command501D(h, 1.5f, &r);),
    GET(0x5016, int16_t r; return VMR6400_command5016(h, &r, 1.5f, 1, 2);),
    GET(0x501C, int16_t r; return VMR6400_command501C(h, &r, 1.5f, 1, 2);),
};
// Follows the table by itself when rows are added. The reply harness takes one byte modulo this
// count: with 46 rows, byte 50 picks index 4, the first host name getter. Rows past the 256th
// would be out of a byte's reach.
inline constexpr size_t getterCount = sizeof getters / sizeof getters[0];

#undef GET

} // namespace fuzz
