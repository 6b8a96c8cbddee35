#pragma once
// Types the tracker workbench passes through signals and slots, and the one
// function that registers them with Qt's meta-type system.
//
// The tracker's frame and list records (tt_ext_track_list_t,
// tt_target_list_xy_t, tt_event_message_t, tt_UnitType_t) are declared to the
// meta-type system by the site plan's header; the workbench must not declare
// them a second time, so it registers them by name only
// (ktl_registerMetaTypes), which is all a queued connection and a QSignalSpy
// need.

#include <QList>
#include <QMetaType>

#include <cstdint>
#include <memory>

#include "tt_types.h"

typedef uint8_t uint8_it;
typedef uint16_t uint16_it;
typedef uint32_t uint32_it;
typedef float float32_it;
typedef bool bool_it;

// A target-list frame shared with its producer: nobody writes it while a
// reference exists, so the tracker thread may read it whenever it runs.
using ktl_frame = std::shared_ptr<const tt_target_list_advanced_t>;

Q_DECLARE_METATYPE(tt_object_id_t)
Q_DECLARE_METATYPE(ktl_frame)

// Registers every type the workbench sends through queued connections.
// Idempotent; called by each workbench object that sends one of them.
void ktl_registerMetaTypes();
