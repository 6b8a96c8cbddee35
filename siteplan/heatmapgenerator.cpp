/*
 * Each point in metres is scaled by the inverse cell size and rounded to the nearest cell of a
 * row-major array. An accepted hit raises that cell by a weight depending on y, bumps changeCount
 * and records the index, so a drawing can compare revisions and then collect the cells with
 * takeChangedCells(). A cell above the threshold sets a flag that makes addPoints() refuse whole
 * batches until clear().
 */
#include "heatmapgenerator.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace {
constexpr float kEps = std::numeric_limits<float>::epsilon();
}

heatMapGenerator::heatMapGenerator(float xMin_, float xMax_, float yMin_, float yMax_,
                                   float cellWidth, float cellHeight)
    : QObject(nullptr), xMin(xMin_), xMax(xMax_), yMin(yMin_), yMax(yMax_)
{
    invCellX = (cellWidth > 0.0f) ? 1.0f / cellWidth : 0.0f;
    invCellY = (cellHeight > 0.0f) ? 1.0f / cellHeight : 0.0f;
    // The extra one gives both borders a cell: 0 to 10 m in 1 m cells makes 11 columns. The sizes
    // stay double until the range test has passed, since casting a value too large for int is
    // undefined.
    const double c = double((xMax - xMin) * invCellX + 1.0f);
    const double r = double((yMax - yMin) * invCellY + 1.0f);
    // A grid that does not fit the 16-bit dimensions (or a degenerate
    // extent) is not allocated; every operation then answers NoGrid.
    if (invCellX > 0.0f && invCellY > 0.0f && c >= 1.0 && r >= 1.0 && c <= 65535.0 && r <= 65535.0) {
        cols = uint16_t(int(c));
        rows = uint16_t(int(r));
        cellCount = int32_t(cols) * int32_t(rows);
        grid = new (std::nothrow) uint16_t[size_t(cellCount)];
        if (grid)
            std::memset(grid, 0, sizeof(uint16_t) * size_t(cellCount));
        else
            cellCount = 0;
    }
}

heatMapGenerator::~heatMapGenerator()
{
    delete[] grid;
}

int heatMapGenerator::addPoint(float x, float y)
{
    if (!grid)
        return NoGrid;
    // The tests are negated so that a NaN coordinate, which fails every one of these comparisons,
    // counts as outside.
    if (!(x - xMin > -kEps) || !(x - xMax < kEps) || !(y - yMax < kEps) || !(y - yMin > -kEps))
        return Outside;
    int column = int((x - xMin) * invCellX + 0.5f);
    int row = int((y - yMin) * invCellY + 0.5f);
    // Rounding to the nearest cell can reach one past the last column or row
    // for a point on the far border of an extent that is not a whole number
    // of cells; it belongs to the last cell.
    if (column >= cols)
        column = cols - 1;
    if (row >= rows)
        row = rows - 1;
    if (column < 0 || row < 0)
        return Outside;
    uint16_t &cell = grid[row * int(cols) + column];
    if (cell > SaturationThreshold) {
        saturated = 1;
        return Saturated;
    }
    // Far points are seen less often, so they weigh more.
    const int grown = int(y * 0.016f + 1.0f + float(cell));
    // Truncation adds whole counts only: a cell at 3 goes to int(4.8) = 4 for y = 50 and to
    // int(5.6) = 5 for y = 100. The clamp keeps the sum from wrapping in 16 bits.
    cell = uint16_t(grown > 0xFFFF ? 0xFFFF : (grown < 0 ? 0 : grown));
    ++changeCount;
    // A cell hit twice is listed twice. Once 65536 entries are held, the next hit drops
    // cell-by-cell tracking until the changes are taken.
    if (!wholeGridChanged) {
        if (changedCells.size() < 65536)
            changedCells.append(row * int(cols) + column);
        else
            wholeGridChanged = true;
    }
    return Ok;
}

int heatMapGenerator::addPointChecked(float x, float y)
{
    if (!grid)
        return NoGrid;
    if (x - xMax >= kEps)
        return Outside;
    return addPoint(x, y);
}

// A refused point does not stop the batch, and later successes do not erase its code.
int heatMapGenerator::addPoints(const heatMapPoint_t *points, uint16_t count)
{
    if (!points)
        return NullArgument;
    if (saturated)
        return Saturated;
    int result = Ok;
    for (uint16_t i = 0; i < count; ++i) {
        const int r = addPointChecked(points[i].x, points[i].y);
        if (r != Ok)
            result = r;
    }
    return result;
}

int heatMapGenerator::clear()
{
    if (!grid)
        return NoGrid;
    std::memset(grid, 0, sizeof(uint16_t) * size_t(cellCount));
    saturated = 0;
    ++changeCount;
    wholeGridChanged = true;
    changedCells.clear();
    return Ok;
}

// Hands out the live array, not a copy: later hits show through the pointer, which dies with this
// object.
int heatMapGenerator::getGrid(const uint16_t **out, heatMapExtent_t *extent) const
{
    if (!out || !extent)
        return NullArgument;
    if (!grid)
        return NoGrid;
    *out = grid;
    extent->xMin = xMin;
    extent->xMax = xMax;
    extent->yMin = yMin;
    extent->yMax = yMax;
    extent->cellWidth = 1.0f / invCellX;
    extent->cellHeight = 1.0f / invCellY;
    return Ok;
}

int heatMapGenerator::getRows(uint16_t *out) const
{
    if (!out)
        return NullArgument;
    if (!grid)
        return NoGrid;
    *out = rows;
    return Ok;
}

int heatMapGenerator::getCols(uint16_t *out) const
{
    if (!out)
        return NullArgument;
    if (!grid)
        return NoGrid;
    *out = cols;
    return Ok;
}

bool heatMapGenerator::takeChangedCells(QVector<int32_t> *cells)
{
    const bool incremental = !wholeGridChanged;
    // The swap leaves the caller's old contents here, so they are cleared next. After a false
    // return the list may be incomplete.
    if (cells)
        cells->swap(changedCells);
    changedCells.clear();
    wholeGridChanged = false;
    return incremental;
}

int heatColour(float v, float *red, float *green, float *blue)
{
    static const float stops[4][3] = {{0, 0, 255}, {0, 255, 0}, {255, 255, 0}, {255, 0, 0}};
    float r, g, b;
    if (!(v > 0.0f)) {
        r = 0; g = 0; b = 255;
    } else if (v >= 1.0f) {
        r = 255; g = 0; b = 0;
    } else {
        // Three spans join the four stops: v = 0.5 gives t = 1.5, halfway from green to yellow, so
        // (127.5, 255, 0).
        const float t = 3.0f * v;
        int i = int(std::floor(t));
        if (i > 2)
            i = 2;
        const float f = t - float(i);
        r = stops[i][0] + f * (stops[i + 1][0] - stops[i][0]);
        g = stops[i][1] + f * (stops[i + 1][1] - stops[i][1]);
        b = stops[i][2] + f * (stops[i + 1][2] - stops[i][2]);
    }
    if (red) *red = r;
    if (green) *green = g;
    if (blue) *blue = b;
    return 1;
}
