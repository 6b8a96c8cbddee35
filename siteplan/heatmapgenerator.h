#pragma once
// A grid of 16-bit hit counts over the metre frame of one sensor: where
// objects have been seen. The site plan holds one per sensor; the object
// layer feeds it and draws it.
//
// Thread contract: GUI thread only (the object layer is its only writer and
// reader); no locks.

#include <QObject>
#include <QVector>
#include <cstdint>

struct heatMapExtent_t {
    float xMin, xMax, yMin, yMax;
    float cellWidth, cellHeight;
};

struct heatMapPoint_t {
    float x;
    float y;
};

class heatMapGenerator : public QObject
{
    Q_OBJECT
public:
    enum : int { Ok = 0, Saturated = 1, NullArgument = 2, NoGrid = 4, Outside = 5 };
    // Counts stop here: a hit on a cell above this value is refused.
    static constexpr uint16_t SaturationThreshold = 0xFFEE;

    heatMapGenerator(float xMin, float xMax, float yMin, float yMax,
                     float cellWidth, float cellHeight);
    ~heatMapGenerator() override;

    // Adds one hit, checking all four bounds of the extent.
    int addPointChecked(float x, float y);
    // The same; kept as the name the layers used for the variant without the
    // upper x test, which is checked here as well so that no point can land
    // outside the grid.
    int addPoint(float x, float y);
    // Code of the last refused point, or 0.
    int addPoints(const heatMapPoint_t *points, uint16_t count);
    int clear();
    int getGrid(const uint16_t **grid, heatMapExtent_t *extent) const;
    int getRows(uint16_t *out) const;
    int getCols(uint16_t *out) const;
    bool isSaturated() const { return saturated != 0; }
    // Bumped whenever a cell changes, so that a drawn image of the grid knows
    // when it is stale.
    quint64 revision() const { return changeCount; }
    // Cells changed since the last call, for a drawing that follows the grid
    // cell by cell. Returns false when it must be redrawn whole instead (the
    // grid was cleared, or more cells changed than are kept).
    bool takeChangedCells(QVector<int32_t> *cells);

private:
    uint16_t rows = 0;
    uint16_t cols = 0;
    int32_t cellCount = 0;
    uint16_t *grid = nullptr;
    uint16_t saturated = 0;
    float xMin, xMax, yMin, yMax;
    float invCellX, invCellY;
    quint64 changeCount = 0;
    QVector<int32_t> changedCells;
    bool wholeGridChanged = true;
};

// Colour ramp of the heat map: blue, green, yellow, red for 0 .. 1.
int heatColour(float value, float *red, float *green, float *blue);
