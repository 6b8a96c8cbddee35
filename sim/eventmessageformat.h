#pragma once
// The event-message lines a sensor writes: ";"-separated fields ended by
// "\n", the first field the kind. Numbers always use "." as decimal point.
//
// Thread contract: pure functions, callable from any thread.

#include <QByteArray>
#include <QDateTime>
#include <cstdint>

namespace simevents {

// Class codes of the counting: pedestrians 10, bikes 12, cars 2 and 30,
// small trucks 60, big trucks 70.
enum ClassCode : int { Pedestrian = 10, Bike = 12, Car = 2, CarLarge = 30, SmallTruck = 60,
                       BigTruck = 70 };

// "YYYY.MM.DD_hh.mm.ss.mmm" in local time.
QByteArray timestamp(const QDateTime &time);

// CRC-8, polynomial 0x07, initial value 0, no reflection, no final XOR.
uint8_t crc8(const QByteArray &data);

// "MZ;Timestamp;Zone;Speed;Class;Direction;Systemstate;Outputnumber;
//  Phasenumber;ObjectID;ETA;ObjectLength\n"
QByteArray motionZoneLine(const QDateTime &time, int zone, double speed, int classCode,
                          int direction, int systemState, int output, int phase,
                          uint32_t objectId, double eta, double objectLength);

// "PZ;Timestamp;Zone;Queuelength;NrOfStaticObjects;Systemstate;Outputnumber;
//  Phasenumber;NrOfPedestrians/Bikes;NrOfCars;NrOfSmallTrucks;NrOfBigTrucks\n"
QByteArray presenceZoneLine(const QDateTime &time, int zone, int queueLength, int staticObjects,
                            int systemState, int output, int phase, int pedestriansBikes,
                            int cars, int smallTrucks, int bigTrucks);

// "LZ;Timestamp;Loopstate;Systemstate;CRC8\n": bit n of `loopMask` stands for
// event zone n + 1; the CRC covers the line up to the ";" in front of it.
QByteArray loopZoneLine(const QDateTime &time, uint32_t loopMask, int systemState);

// "HB;Timestamp\n": the heartbeat, whose content readers do not interpret.
QByteArray heartbeatLine(const QDateTime &time);

} // namespace simevents
