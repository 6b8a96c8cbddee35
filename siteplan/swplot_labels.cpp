// Lineals and text labels.

#include "swplot.h"

#include <QPainter>

void swplot::drawLabelLayer(int8_t highlight) { Q_UNUSED(highlight); prepareLayer(labelLayer); }
void swplot::slotAddLineal() {}
void swplot::slotRemoveLineal(uint8_it) {}
void swplot::slotAddTextlabel(QString) {}
void swplot::slotRemoveTextLabel(uint8_it) {}
