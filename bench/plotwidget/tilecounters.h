#pragma once
// The glyph-tile counters a benchmark reports for its timed loop: texts drawn
// from tiles per text that could have been, glyphs found with a tile per
// glyph looked up, and whether a tile ever differed from the painter (tiles
// are then off).

#include <benchmark/benchmark.h>

#include "plaintextglyphs.h"

inline void reportTileCounters(benchmark::State &state, const PlainTextGlyphs::TileStats &before)
{
    const PlainTextGlyphs::TileStats now = PlainTextGlyphs::tileStats();
    const double tiled = double(now.tiledRuns - before.tiledRuns);
    const double painted = double(now.paintedRuns - before.paintedRuns);
    const double hits = double(now.glyphHits - before.glyphHits);
    const double misses = double(now.glyphMisses - before.glyphMisses);
    state.counters["tiled_text_%"] = tiled + painted > 0 ? 100.0 * tiled / (tiled + painted) : 0.0;
    state.counters["tile_hit_%"] = hits + misses > 0 ? 100.0 * hits / (hits + misses) : 0.0;
    state.counters["tile_mismatch"] = now.mismatch ? 1 : 0;
}
