/*
 * Keeps the drawing choice in one atomic: -1 until the first stockDrawing() call reads the
 * environment, where unset, blank or "0" means off, unless setStockDrawing() has stored a choice
 * before.
 */
#include "drawingpath.h"

#include <QByteArray>
#include <atomic>

namespace drawing {
namespace {

bool fromEnvironment()
{
    const QByteArray v = qgetenv("VERDANTA_STOCK_DRAWING").trimmed();
    return !v.isEmpty() && v != "0";
}

std::atomic<int> chosen{-1};

} // namespace

bool stockDrawing()
{
    int v = chosen.load(std::memory_order_acquire);
    if (v < 0) {
        v = fromEnvironment() ? 1 : 0;
        chosen.store(v, std::memory_order_release);
    }
    return v == 1;
}

void setStockDrawing(bool stock)
{
    chosen.store(stock ? 1 : 0, std::memory_order_release);
}

} // namespace drawing
