// Zone editing and the event-zone and ignore-zone layers.

#include "swplot.h"

#include <QPainter>

void swplot::drawEventZoneLayer() { prepareLayer(eventZoneLayer); }
void swplot::drawIgnoreZoneLayer() { prepareLayer(ignoreZoneLayer); }
void swplot::addEventZone(int, const QString &, bool) {}
void swplot::addIgnoreZone(int, const QString &, bool) {}
void swplot::slotAddEventZone(uint8_it, QString) {}
void swplot::slotAddIgnoreZone(uint8_it, QString) {}
void swplot::slotRemoveEventZone(uint8_it, uint8_it) {}
void swplot::slotRemoveIgnoreZone(uint8_it, uint8_it) {}
void swplot::slotRemoveEventZoneSubPoint(uint8_it, uint8_it, uint8_it) {}
void swplot::slotRemoveIgnoreZoneSubPoint(uint8_it, uint8_it, uint8_it) {}
void swplot::removeEventZoneVertex(uint8_t, uint8_t, uint8_t) {}
void swplot::removeIgnoreZoneVertex(uint8_t, uint8_t, uint8_t) {}
void swplot::copyEventZone(uint8_t, uint8_t) {}
void swplot::copyIgnoreZone(uint8_t, uint8_t) {}
