#pragma once
// Helpers for the site plan tests: a plan of a known size with a known
// scale, frames built by hand, and colour checks with a small tolerance
// (blending and antialiasing shift colours by a step or two).

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <initializer_list>
#include <memory>

#include "swplot.h"

namespace sitetest {

// Settings and folders of the test's own; call once in initTestCase.
void isolate();

// A shown plan whose view is w x h (the legend's strip below it comes on
// top), with the resize
// handling removed, zoom 1, 1 m per pixel, sensor 1 at (px, py) (symbol
// top-left) and azimuth 0.
std::unique_ptr<swplot> makePlan(int w, int h, float px = 100, float py = 200, int product = 6400,
                                 int branding = 0);

QImage image(const QPixmap *layer);
bool near(QColor a, QColor b, int tolerance = 3);
// Opaque-ish pixel of the colour within radius r of (x, y)?
bool hasColourNear(const QImage &img, int x, int y, QColor c, int r = 1, int tolerance = 3);
int alphaAt(const QImage &img, int x, int y);

// A heap frame, all zero.
std::unique_ptr<VMR6400_TargetList_t> emptyFrame();
void setTarget(VMR6400_TargetList_t *frame, int k, float azimuth, float range, float speed,
               float level);
void setCount(VMR6400_TargetList_t *frame, int n);

VMR6400_ObjectList_t emptyObjects();
tt_ext_track_list_t object(uint32_t id, int classCode, float x, float y, float dirX, float dirY,
                           float speed, float vy);
void setObject(VMR6400_ObjectList_t &list, int k, const tt_ext_track_list_t &o);
tt_ext_track_list_t objectAt(const VMR6400_ObjectList_t &list, int k);

// Switches the zone on with exactly these points.
void polygon(sw_eventzones_t &z, std::initializer_list<sw_point_t> pts);

} // namespace sitetest
