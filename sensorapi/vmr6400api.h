// The sensor API: flat VMR6400_ entry functions, one status code each. Any
// thread may call any entry: each takes the process-wide `apiMutex` for at most
// 10000 ms (else VMR6400_API_BUSY, nothing done), runs, releases it on every
// path and returns its status; no exception leaves an entry. Every wait inside
// has a deadline. Data-port transfers hold apiMutex only for their request:
// the block moves without it, one transfer per connection at a time, and
// gives up when no byte has moved for 10 s or when it is cancelled
// (VMR6400_TRANSFER_CANCELLED); every other failure of a transfer is
// VMR6400_SOCKET_ERROR, with the reason in VMR6400_transferFailureText. The exceptions and each wait's limit
// are in README.md.
#pragma once

#include "vmr6400types.h"
#include "vmr6400commands.h"

#include <cstdint>

// Status codes.
enum VMR6400_Status : int {
    VMR6400_OK = 0,
    VMR6400_UNKNOWN_HANDLE = 1,
    VMR6400_ALREADY_OPEN = 2,
    VMR6400_INCOMPLETE = 3,
    VMR6400_NO_SOCKET = 4,
    VMR6400_REFUSED = 5,
    VMR6400_WRITE_INCOMPLETE = 6,
    VMR6400_COUNT_MISMATCH = 7,
    VMR6400_VALUE_OUT_OF_SET = 8,
    VMR6400_NO_MEMORY = 9,          // memory could not be allocated (opening, or any entry's work)
    VMR6400_LIST_PORT_FAILED = 10,
    VMR6400_RECEIVER_FAILED = 11,
    VMR6400_FILE_ERROR = 12,
    VMR6400_FILE_TOO_LARGE = 13,
    VMR6400_NULL_POINTER = 15,
    VMR6400_UNKNOWN_COMMAND = 17,
    VMR6400_CLOSED_BY_SENSOR = 19,
    VMR6400_RESET_OR_UNUSABLE = 20,
    VMR6400_TIMEOUT = 21,
    VMR6400_SOCKET_ERROR = 22,
    VMR6400_ABORTED_LOCALLY = 23,
    VMR6400_CONNECT_TIMEOUT = 24,
    VMR6400_BAD_ADDRESS = 25,
    VMR6400_REPLY_INCOMPLETE = 26,
    VMR6400_API_BUSY = 27,
    VMR6400_RESTART_LOCK_FAILED = 28,
    VMR6400_RESTART_THREAD_ENDED = 29,
    VMR6400_LIST_SILENT = 30,
    VMR6400_OBJECTLIST_RECEIVE_FAILED = 31,   // stream state 2
    VMR6400_OBJECTLIST_CLOSED = 32,           // state 3
    VMR6400_OBJECTLIST_ABORTED = 33,          // state 4
    VMR6400_OBJECTLIST_STATE5 = 34,           // state 5
    VMR6400_OBJECTLIST_NO_SOCKET = 35,        // state 6
    VMR6400_OBJECTLIST_LOCK_AFTER_ERROR = 36, // state 7
    VMR6400_OBJECTLIST_STATE9 = 37,           // state 9
    VMR6400_LIST_LOCK_FAILED = 38,            // state 8, or a getter's lock
    VMR6400_TRANSFER_CANCELLED = 40,          // a data-port transfer was cancelled (this library's own)
    VMR6400_RAW_FAILED = 256,
    VMR6400_RAW_STATE1 = 257,
    VMR6400_RAW_LOCK_FAILED = 259,
    VMR6400_NO_STILL_IMAGE = 261,
    VMR6400_STILL_IMAGE_BUSY = 262,
    VMR6400_RAW_PORT_FAILED = 512,
    VMR6400_RAW_NOT_SUPPORTED = 513,
    VMR6400_RAW_NO_BLOCK = 515,
    VMR6400_WRONG_FORMAT = 517,
};

// ---- Connection --------------------------------------------------------
int VMR6400_openConnection(APIHandle_t *handle, int a, int b, int c, int d);
int VMR6400_closeConnection(APIHandle_t handle);
// Why the calling thread's last VMR6400_openConnection failed: 0 nothing
// answered on the command port (no connection, or no byte within the wait),
// 1 something answered, but not as a sensor does (bytes that are no reply, a
// connection closed before any reply, a refused greeting, a refused list
// port), 2 this computer failed (memory, a thread), 3 a sensor answered,
// then the link or the sensor failed (the connection broke off or a reply
// did not come after a correct greeting, the list port did not answer);
// -1 the last open succeeded, or none ran. *text (may be null) gets the
// reason in words, every wait as long as it really was ("within 4.5 s"),
// "" for -1, valid until the thread's next open. Takes no lock.
int VMR6400_openFailure(const char **text);
int VMR6400_setTargetListOutput(APIHandle_t handle, int mode);
int VMR6400_setReducedTargetListOutput(APIHandle_t handle, int on);
int VMR6400_setRawDataStream(APIHandle_t handle, int16_t on);

// ---- Device and versions ------------------------------------------------
int VMR6400_getDeviceInfo(APIHandle_t handle, VMR6400_DeviceInfo_t *info);
int VMR6400_getFirmwareVersion(APIHandle_t handle, int32_t *major, int32_t *digits, int32_t *minor);
int VMR6400_getSecondaryVersion(APIHandle_t handle, int32_t *major, int32_t *digits, int32_t *minor);
int VMR6400_getApiVersion(float *version);

// ---- Network and outputs ------------------------------------------------
int VMR6400_getNetworkSettings(APIHandle_t handle, int32_t *mode,
                               uint8_t *addr0, uint8_t *addr1, uint8_t *addr2, uint8_t *addr3,
                               uint8_t *mask0, uint8_t *mask1, uint8_t *mask2, uint8_t *mask3,
                               uint8_t *gw0, uint8_t *gw1, uint8_t *gw2, uint8_t *gw3);
int VMR6400_setNetworkSettings(APIHandle_t handle, int addr0, int addr1, int addr2, int addr3,
                               int mask0, int mask1, int mask2, int mask3,
                               int gw0, int gw1, int gw2, int gw3);
int VMR6400_setNetworkDhcp(APIHandle_t handle);
int VMR6400_setHostname(APIHandle_t handle, const char *name, uint8_t length);
int VMR6400_getHostname(APIHandle_t handle, char *name, uint8_t *length);
int VMR6400_setMacAddress(APIHandle_t handle, uint8_t m0, uint8_t m1, uint8_t m2, uint8_t m3,
                          uint8_t m4, uint8_t m5, int32_t code);
int VMR6400_setInterfaceBoardVersion(APIHandle_t handle, int32_t version);
int VMR6400_getInterfaceBoardVersion(APIHandle_t handle, int32_t *version);
int VMR6400_setIperf3Mode(APIHandle_t handle, uint16_t on);
int VMR6400_setUdpSettings(APIHandle_t handle, VMR6400_Udp_Mode_t mode, uint16_t port,
                           uint8_t d0, uint8_t d1, uint8_t d2, uint8_t d3);
int VMR6400_getUdpSettings(APIHandle_t handle, int32_t *mode, uint16_t *port,
                           uint8_t *d0, uint8_t *d1, uint8_t *d2, uint8_t *d3);
int VMR6400_setUdpOutputEnable(APIHandle_t handle, uint16_t on);
int VMR6400_getUdpOutputEnable(APIHandle_t handle, int16_t *on);
int VMR6400_setRs485OutputEnable(APIHandle_t handle, uint16_t on);
int VMR6400_getRs485OutputEnable(APIHandle_t handle, int16_t *on);
int VMR6400_setTcpOutputEnable(APIHandle_t handle, uint16_t on);
int VMR6400_getTcpOutputEnable(APIHandle_t handle, int16_t *on);

// ---- Time -----------------------------------------------------------------
int VMR6400_getDateTime(APIHandle_t handle, uint16_t *year, uint16_t *month, uint16_t *day,
                        uint16_t *hour, uint16_t *minute, uint16_t *second, int32_t *zone);
int VMR6400_setDateTime(APIHandle_t handle, uint16_t year, uint16_t month, uint16_t day,
                        uint16_t hour, uint16_t minute, uint16_t second, int32_t zone);
int VMR6400_getGpsTimeSyncEnable(APIHandle_t handle, int16_t *on);
int VMR6400_setGpsTimeSyncEnable(APIHandle_t handle, uint16_t on);
int VMR6400_getNtpTimeSyncEnable(APIHandle_t handle, int16_t *on);
int VMR6400_setNtpTimeSyncEnable(APIHandle_t handle, uint16_t on);

// ---- Geometry and modes -------------------------------------------------
int VMR6400_setElevationAngle(APIHandle_t handle, float degrees);
int VMR6400_getElevationAngle(APIHandle_t handle, float *degrees);
int VMR6400_setInstallationHeight(APIHandle_t handle, float metres);
int VMR6400_getInstallationHeight(APIHandle_t handle, float *metres);
int VMR6400_setInstallationHeightImperial(APIHandle_t handle, float feet);
int VMR6400_getInstallationHeightImperial(APIHandle_t handle, float *feet);
int VMR6400_getGpsPosition(APIHandle_t handle, float *first, float *second);
int VMR6400_getInclination(APIHandle_t handle, float *pitch, float *roll);
int VMR6400_setMaxStopTime(APIHandle_t handle, uint16_t seconds);
int VMR6400_getMaxStopTime(APIHandle_t handle, int16_t *seconds);
int VMR6400_setHighwayMode(APIHandle_t handle, uint8_t on);
int VMR6400_getHighwayMode(APIHandle_t handle, uint8_t *on);
int VMR6400_setSimulationMode(APIHandle_t handle, uint8_t on);
int VMR6400_getSimulationMode(APIHandle_t handle, uint8_t *on);
int VMR6400_setPlaybackMode(APIHandle_t handle, uint8_t on);
int VMR6400_getPlaybackMode(APIHandle_t handle, uint8_t *on);
int VMR6400_setUnitTypes(APIHandle_t handle, int32_t distanceUnit, int32_t velocityUnit);
int VMR6400_getUnitTypes(APIHandle_t handle, int32_t *distanceUnit, int32_t *velocityUnit);
int VMR6400_setFrequencyChannel(APIHandle_t handle, int32_t channel);
int VMR6400_getFrequencyChannel(APIHandle_t handle, int32_t *channel);
int VMR6400_setPllFrequency(APIHandle_t handle, int32_t frequency, uint8_t selector);
int VMR6400_setModulation(APIHandle_t handle, uint16_t on);
int VMR6400_setOvervelocityFix(APIHandle_t handle, int32_t on);
int VMR6400_getOvervelocityFix(APIHandle_t handle, int32_t *on);
int VMR6400_removeTrack(APIHandle_t handle, int32_t id);
int VMR6400_restartSystem(APIHandle_t handle);
int VMR6400_restartRtsp(APIHandle_t handle);

// ---- Zones: declared with the zone records ------------------------------
#include "vmr6400transfers.h"

// ---- Files ----------------------------------------------------------------
int VMR6400_uploadConfigFile(APIHandle_t handle, const char *path);
int VMR6400_downloadConfigFile(APIHandle_t handle, const char *path);
int VMR6400_downloadFile1017(APIHandle_t handle, const char *path);
int VMR6400_uploadRecordedFile(APIHandle_t handle, const char *path);
// Upload state: 0 running or finished (progress 100 once the sensor has
// acknowledged every byte), 12 the file, 22 the transfer failed (the reason:
// VMR6400_transferFailureText), 40 cancelled.
int VMR6400_getUploadStatus(APIHandle_t handle, uint8_t *progress, int32_t *state);

// Progress and cancel of data-port transfers (this library's own entries;
// neither takes apiMutex).
// A watch is called by every transfer the calling thread runs from now on
// (downloads, sends, zone blocks), in that thread, without apiMutex held, at
// most every 50 ms while bytes move or wait: done and total bytes of the
// block (total 0 while not known). Returning non-zero cancels that transfer,
// which then answers VMR6400_TRANSFER_CANCELLED. A null watch removes it.
typedef int (*VMR6400_TransferWatch_t)(void *context, uint64_t done, uint64_t total);
int VMR6400_setTransferWatch(VMR6400_TransferWatch_t watch, void *context);
// Any thread: cancels every data-port transfer of this connection running now
// (downloads, sends, zone blocks and a recorded-file upload); each ends with
// VMR6400_TRANSFER_CANCELLED (an upload's state) within about 100 ms.
int VMR6400_cancelTransfers(APIHandle_t handle);
// Why a transfer entry (or an upload's state) failed, in words for a message:
// for VMR6400_SOCKET_ERROR the reason of the calling thread's last failed
// transfer, else of the process's latest ("no data for 12 s", "the sensor sent
// no size header within 5 s", "the connection broke off before the sensor had
// every byte", ...: a wait is stated as long as it really was); for
// VMR6400_FILE_ERROR of an upload, which file step failed and the system's
// reason ("the file cannot be opened for reading: Permission denied", "the
// file is empty (0 bytes)"), found the same way; "cancelled",
// ... Never null; valid until the calling thread's next call.
const char *VMR6400_transferFailureText(int status);
// 1 when the calling thread's last failed transfer gave up because no byte
// moved for its time (trying again would wait as long), else 0. No lock.
int VMR6400_transferStalled(void);
// 1 when the calling thread's last failed transfer found the sensor's data
// port refusing the connection, or silent while the sensor's command port
// answered (blocked on the way, or a hung transfer service): a transfer to
// the same sensor now would fail the same way. Else 0. No lock.
int VMR6400_transferPortDead(void);

// ---- Lists ----------------------------------------------------------------
// The plain getters copy the NEWEST complete list (state VMR6400_LIST_NEW the
// first time it is handed out): for the views, which skip lists but never fall
// behind. The Unread getters hand out the OLDEST list not handed out of the
// last eight: for a recorder, which loses none unless more than eight behind;
// with nothing unread they answer 0 and write only the state word. The answers
// before the first block, on silence, failure and link loss, and the pacing,
// are in README.md.
int VMR6400_getObjectList(APIHandle_t handle, VMR6400_ObjectList_t *list);
int VMR6400_getObjectListImperial(APIHandle_t handle, VMR6400_ObjectList_t *list);
int VMR6400_getTargetList(APIHandle_t handle, VMR6400_TargetList_t *list);
int VMR6400_getReducedTargetList(APIHandle_t handle, VMR6400_TargetList_t *list);
int VMR6400_getReducedTargetListCompact(APIHandle_t handle, VMR6400_TargetListCompact_t *list);
// As VMR6400_getReducedTargetList, but the two map blocks of `list` are never
// written, whatever the answer: for a caller whose buffer already holds the
// reduced list's maps from an earlier VMR6400_getReducedTargetList that
// handed out a list (they are the same for every reduced list), and that
// would otherwise copy 640 KiB of unchanged maps per list.
int VMR6400_getReducedTargetListKeepMaps(APIHandle_t handle, VMR6400_TargetList_t *list);
int VMR6400_getTargetListAndMapRow(APIHandle_t handle, VMR6400_TargetList_t *list, float *row);
int VMR6400_getTargetListUnread(APIHandle_t handle, VMR6400_TargetList_t *list);
int VMR6400_getReducedTargetListUnread(APIHandle_t handle, VMR6400_TargetList_t *list);
// This library's own: whether the list getters called from the calling
// thread take their pause after a get (on: 1, the default of every thread;
// off: 0). For a caller that paces its gets itself, so that each get
// does not cost it a sleep and a wake-up. Returns the thread's setting
// before the call. No lock.
int VMR6400_setListPause(int on);
// This library's own: when the last byte of the target list that the calling
// thread's last target-list get handed out arrived (ms since the epoch, the
// system clock, taken by the stream's receiver); 0 when that get handed out
// no list. The Unread getters hand out a list only once the stream has shown
// where it ended (the next list's header followed it), never one made of two
// lists' halves; the plain getters hand out the newest at once. No lock.
int64_t VMR6400_getListArrival(void);
// This library's own, for a recorder's Stop: on (1), each target-list stream
// of the connection marks what reached the system so far (the bytes its
// receiver took and those waiting in its socket); from then on the Unread
// getters hand out no list that ends after the mark. Off (0) clears the marks
// (the next recording). 0, or 1 for a handle that is not open.
int VMR6400_markTargetListStop(APIHandle_t handle, int on);
// How many lists that end at or before the stop mark may still come from the
// Unread getters (0: none), after waiting at most waitMs (without the API's
// lock) for one to be ready or for none to be left.
int VMR6400_waitTargetListStop(APIHandle_t handle, int waitMs);

// ---- Raw data -------------------------------------------------------------
int VMR6400_getRawData(APIHandle_t handle, void *block, int32_t *state);
int VMR6400_captureRawData(APIHandle_t handle, void *block, int32_t *state);
int VMR6400_setRawDataFileName(APIHandle_t handle, const char *name, uint8_t length);
int VMR6400_requestRawDataFile(APIHandle_t handle);
int VMR6400_getRawDataFileFlag(APIHandle_t handle, char *flag);

// ---- Still image ----------------------------------------------------------
int VMR6400_getStillImage(APIHandle_t handle);
// No lock, handle unused. The calling thread is handed its own copy of the
// last still image: the record and its bytes stay valid and unchanged until
// that thread's next call of this entry (or its end), whatever other threads
// call and whichever still image arrives meanwhile (9 and a null pointer when
// there is no memory for the copy).
int VMR6400_getStillImageData(APIHandle_t handle, VMR6400_StillImage_t **image);

// ---- Blocks and local checks ------------------------------------------------
int VMR6400_sendBlock5019(APIHandle_t handle, const void *data, int32_t length);
int VMR6400_sendBlock501F(APIHandle_t handle, const void *data, int32_t length);
int VMR6400_receiveBlock501A(APIHandle_t handle, void *data, int32_t *length, uint8_t selector);
int VMR6400_receiveBlock5020(APIHandle_t handle, void *data, int32_t *length, int32_t value);
int VMR6400_receiveBlock5027(APIHandle_t handle, uint16_t v0, uint16_t v1, uint16_t v2, uint16_t v3,
                             void *record1536);
int VMR6400_receiveBlock1023(APIHandle_t handle, void *record324);
int VMR6400_receiveRecords1024(APIHandle_t handle, void *records, uint16_t *count);
int VMR6400_receiveRecords1025(APIHandle_t handle, void *records, uint16_t *count);
int VMR6400_checkBlockLength(int a, int b, int c, int length, int16_t *valid);
int VMR6400_checkDataBlock(const char *data, int length, int type, int16_t *valid);

// ---- Further commands -------------------------------------------------------
#pragma pack(push, 1)
struct VMR6400_StoredText_t {       // passed by value to setStoredText
    char text[64];
    uint8_t length;
    uint8_t pad[3];
};
static_assert(sizeof(VMR6400_StoredText_t) == 68, "stored text record is 68 bytes");
#pragma pack(pop)
int VMR6400_setStoredText(APIHandle_t handle, VMR6400_StoredText_t text);
int VMR6400_getStoredText(APIHandle_t handle, void *record65);
int VMR6400_commandSequence5016(APIHandle_t handle, int16_t *result, int16_t *result2,
                                float x, int32_t a, int32_t b);
int VMR6400_command1002(APIHandle_t handle, int32_t v);
int VMR6400_command1004(APIHandle_t handle);
int VMR6400_command1016(APIHandle_t handle, int32_t *v);
int VMR6400_command1018(APIHandle_t handle, int32_t v);
int VMR6400_command1019(APIHandle_t handle, int32_t *v);
int VMR6400_command101F(APIHandle_t handle, int b0, int b1, int b2, int b3, int b4, int b5);
int VMR6400_command1022(APIHandle_t handle);
int VMR6400_command1029(APIHandle_t handle);
int VMR6400_command5004(APIHandle_t handle, int32_t v);
int VMR6400_command5010(APIHandle_t handle, int16_t *v);
int VMR6400_command5011(APIHandle_t handle, uint8_t b, float x);
int VMR6400_command5012(APIHandle_t handle, uint8_t *b, float *y);
int VMR6400_command5014(APIHandle_t handle, uint8_t b);
int VMR6400_command5015(APIHandle_t handle, uint16_t v);
int VMR6400_command5016(APIHandle_t handle, int16_t *result, float x, int32_t a, int32_t b);
int VMR6400_command5017(APIHandle_t handle, float x, int16_t *result);
int VMR6400_command5018(APIHandle_t handle, int16_t *result);
int VMR6400_command501B(APIHandle_t handle, uint16_t v);
int VMR6400_command501C(APIHandle_t handle, int16_t *result, float x, int32_t a, int32_t b);
int VMR6400_command501D(APIHandle_t handle, float x, int16_t *result);
int VMR6400_command501E(APIHandle_t handle, int16_t *result);
int VMR6400_command5021(APIHandle_t handle, int16_t *v);
int VMR6400_command5022(APIHandle_t handle, int16_t *v);
int VMR6400_command5023(APIHandle_t handle, uint16_t a, float x);
int VMR6400_command5024(APIHandle_t handle, int16_t *a, float *x);
int VMR6400_command5025(APIHandle_t handle);
int VMR6400_command5028(APIHandle_t handle, uint8_t b);
int VMR6400_command5029(APIHandle_t handle, uint8_t *b);
int VMR6400_command502A(APIHandle_t handle, int32_t v);
int VMR6400_command502B(APIHandle_t handle, int32_t *v);
int VMR6400_command9600(APIHandle_t handle, float *value, int16_t *b);
int VMR6400_command9601(APIHandle_t handle, float *value, int16_t *b);
int VMR6400_command9604(APIHandle_t handle, uint8_t index, uint8_t *b0, uint8_t *b1, uint8_t *b2,
                        uint8_t *b3, uint8_t *b4, uint8_t *b5);
int VMR6400_command960B(APIHandle_t handle, float *value, int16_t *b);
int VMR6400_command9802(APIHandle_t handle, void **block);
int VMR6400_command9951(APIHandle_t handle, float *v);
int VMR6400_command9952(APIHandle_t handle);
int VMR6400_command9953(APIHandle_t handle, float *a, float *b);
int VMR6400_command9954(APIHandle_t handle, float a, float b);
int VMR6400_command9955(APIHandle_t handle);
