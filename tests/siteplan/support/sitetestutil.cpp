/*
 * Builds the fixtures for the site plan tests and reads back what was drawn. A test shows a plan
 * through makePlan, fills zeroed frames record by record, then turns a layer into an image and
 * probes its pixels. Target frames need their count set separately, while object lists grow theirs
 * as records are set.
 */
#include "sitetestutil.h"

#include <QApplication>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTest>
#include <cstring>

namespace sitetest {

void isolate()
{
    QStandardPaths::setTestModeEnabled(true);
}

std::unique_ptr<swplot> makePlan(int w, int h, float px, float py, int product, int branding)
{
    std::unique_ptr<swplot> plan(new swplot(nullptr, product, branding));
    plan->resize(w, h);
    plan->show();
    QApplication::processEvents();
    // The legend's strip below the view comes on top of the view's size.
    const QWidget *view = plan->findChild<QScrollArea *>(QStringLiteral("scrollArea"));
    // Only a shown, laid-out plan has the view's real height, so the shortfall is added in a
    // second pass: with h = 600 and a view of 560, the plan becomes 640 high.
    plan->resize(w, h + (h - view->height()));
    QApplication::processEvents();
    plan->clearEventFilter();
    // Set after the last resize has been processed, so that no layout step can overwrite these
    // values.
    plan->zoom = 1.0f;
    plan->meterPerPixel = 1.0f;
    plan->sensors[0].positionX = px;
    plan->sensors[0].positionY = py;
    plan->sensors[0].azimuthAngle = 0.0f;
    return plan;
}

QImage image(const QPixmap *layer)
{
    return layer ? layer->toImage().convertToFormat(QImage::Format_ARGB32) : QImage();
}

// Compares each channel on its own and ignores alpha.
bool near(QColor a, QColor b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// Searches a square, so r = 1 looks at up to 9 pixels; those outside the image are skipped.
bool hasColourNear(const QImage &img, int x, int y, QColor c, int r, int tolerance)
{
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx) {
            const int xx = x + dx, yy = y + dy;
            if (!img.valid(xx, yy))
                continue;
            const QColor p = img.pixelColor(xx, yy);
            if (p.alpha() > 200 && near(p, c, tolerance))
                return true;
        }
    return false;
}

// Gives -1 outside the image, to tell that from a transparent pixel's 0.
int alphaAt(const QImage &img, int x, int y)
{
    return img.valid(x, y) ? qAlpha(img.pixel(x, y)) : -1;
}

std::unique_ptr<VMR6400_TargetList_t> emptyFrame()
{
    std::unique_ptr<VMR6400_TargetList_t> f(new VMR6400_TargetList_t);
    std::memset(f.get(), 0, sizeof(VMR6400_TargetList_t));
    return f;
}

// Leaves the frame's count alone; setCount must cover k.
void setTarget(VMR6400_TargetList_t *frame, int k, float azimuth, float range, float speed,
               float level)
{
    tt_target_list_rv_t t;
    std::memset(&t, 0, sizeof(t));
    t.azimuth = azimuth;
    t.range = range;
    t.radial_velocity = speed;
    t.signal = level;
    swSetFrameRecord(frame, k, t);
}

void setCount(VMR6400_TargetList_t *frame, int n)
{
    swSetFrameCount(frame, n);
}

VMR6400_ObjectList_t emptyObjects()
{
    VMR6400_ObjectList_t l;
    std::memset(&l, 0, sizeof(l));
    return l;
}

tt_ext_track_list_t object(uint32_t id, int classCode, float x, float y, float dirX, float dirY,
                           float speed, float vy)
{
    tt_ext_track_list_t o;
    std::memset(&o, 0, sizeof(o));
    o.object_id = id;
    o.class_code = classCode;
    o.motion_zone = o.presence_zone = o.loop_zone = -1;
    o.x = x;
    o.y = y;
    o.dir_x = dirX;
    o.dir_y = dirY;
    o.speed = speed;
    o.vy = vy;
    o.front_distance = 2.0f;
    o.length = 4.5f;
    o.width = 2.0f;
    return o;
}

// The count only grows: setting k = 2 in an empty list makes it 3, with records 0 and 1 still
// zero.
void setObject(VMR6400_ObjectList_t &list, int k, const tt_ext_track_list_t &o)
{
    swSetFrameRecord(&list, k, o);
    if (swFrameCount(&list) < k + 1)
        swSetFrameCount(&list, k + 1);
}

tt_ext_track_list_t objectAt(const VMR6400_ObjectList_t &list, int k)
{
    return swFrameRecord<tt_ext_track_list_t>(&list, k);
}

void polygon(sw_eventzones_t &z, std::initializer_list<sw_point_t> pts)
{
    z.enable = 1;
    z.nrOfZonePoints = int(pts.size());
    int k = 0;
    for (const sw_point_t &p : pts)
        z.zonePoints[k++] = p;
}

} // namespace sitetest
