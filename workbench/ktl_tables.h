#pragma once
// ktl_tableSnapshot: what the debugging tables show of one tracker cycle.
// The tracker thread fills it under the tracker's lock (ktl_debugging::
// refreshViews); from then on it is read-only and shared, and the GUI thread
// writes the table models from it (ktl_debugging::showTables).

#include <QMetaType>
#include <QVector>

#include <memory>

#include "tt_parameters.h"
#include "tt_track.h"
#include "tt_types.h"

struct ktl_tableSnapshot {
    bool haveContext = false;                // false: the tables show nothing
    QVector<tt_target_list_xy_t> targets;    // the cycle's x/y targets, highest cluster first
    QVector<tt_track_t> tracks;              // the track list's rows, in display order
    tt_parameters_t parameters{};            // the settings that colour the track list
};

using ktl_tables = std::shared_ptr<const ktl_tableSnapshot>;

Q_DECLARE_METATYPE(ktl_tables)
