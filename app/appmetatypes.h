#pragma once
// Meta-type declarations of sensor-API types that cross threads in the
// application. Include this header instead of declaring them again: a type
// may be declared to Qt's meta-type system only once per program.

#include <QMetaType>

#include "tt_types.h"
#include "vmr6400types.h"
#include "zonerecords.h"

// One target of a sensor target list, and one target of the tracker's
// advanced target list (both 40-byte records), as lists of them travel.
using targetList_it = VMR6400_Target_t;
using targetListAdv_it = tt_target_list_rv_t;

// APIHandle_t points to a record the sensor API keeps private.
#ifndef VERDANTA_APIHANDLE_OPAQUE
#define VERDANTA_APIHANDLE_OPAQUE
Q_DECLARE_OPAQUE_POINTER(APIHandle_t)
#endif
