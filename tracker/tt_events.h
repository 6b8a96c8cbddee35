#pragma once
// Event messages of the local tracker in the sensor's own text form:
//   "MZ;Timestamp;Zone;Speed;Class;Direction;Systemstate;Outputnumber;Phasenumber;ObjectID;ETA;ObjectLength"
//   "PZ;Timestamp;Zone;Queuelength;NrOfStaticObjects;Systemstate;Outputnumber;Phasenumber;
//       NrOfPedestrians/Bikes;NrOfCars;NrOfSmallTrucks;NrOfBigTrucks"
//   "LZ;Timestamp;Loopstate;Systemstate;CRC8"
// Each line goes into one of the context's 256 event slots; tt_writeEvents
// (declared with the other stages) is the stage that decides which lines
// are due. Every field is clamped so that a line always fits its slot.

#include "tt_context.h"

// Writers. Delay and extend are given in seconds and stored in passes
// (seconds x 20), clamped to what a slot can count.
void tt_writeMotionMessage(tt_context_t* ctx, uint16_t slot, uint8_t output, uint16_t delaySeconds,
                           uint16_t extendSeconds);
void tt_writePresenceMessage(tt_context_t* ctx, uint8_t output, uint16_t zone, uint16_t delaySeconds,
                             uint16_t extendSeconds);
void tt_writeLoopMessage(tt_context_t* ctx);

// CRC-8, polynomial 0x07, initial value 0, no reflection, no final XOR.
uint8_t tt_crc8(const char* data, uint32_t length);

// Does the output condition accept the track? (motion and loop zones)
bool tt_conditionMatches(const tt_context_t* ctx, const tt_event_zone_t* zone, const tt_event_condition_t* cond,
                         const tt_track_t* track, bool loopZone);

// Seconds to passes for a slot's delay/extend and for a zone's hold,
// clamped rather than wrapped.
int16_t tt_secondsToSlotPasses(uint32_t seconds);
uint16_t tt_secondsToHoldPasses(uint32_t seconds);

// The index of the slot a new message goes into: the first free one, else
// the last, whose message is replaced.
uint16_t tt_eventSlotForNewMessage(const tt_context_t* ctx);
