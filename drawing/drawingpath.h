#pragma once

// The fast drawing helpers of this folder sit beside Qt's and Qwt's own
// painting, never inside it. One switch sends every view back to the stock
// path: set VERDANTA_STOCK_DRAWING=1 in the environment. It serves to compare
// pixels and cost, and as a way out when a font or driver draws differently.
//
// Thread contract: read from any thread; the value is fixed at the first call
// unless a test sets it (GUI thread, before any view is built).
namespace drawing {

bool stockDrawing();

// For tests that draw both ways in one process.
void setStockDrawing(bool stock);

} // namespace drawing
