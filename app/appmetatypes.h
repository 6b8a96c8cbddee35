#pragma once
// Meta-type declarations of sensor-API types that cross threads in the
// application. Include this header instead of declaring them again: a type
// may be declared to Qt's meta-type system only once per program.

#include <QMetaType>

#include "vmr6400types.h"

// APIHandle_t points to a record the sensor API keeps private.
#ifndef VERDANTA_APIHANDLE_OPAQUE
#define VERDANTA_APIHANDLE_OPAQUE
Q_DECLARE_OPAQUE_POINTER(APIHandle_t)
#endif
