#include "trafficscene.h"

#include <cmath>

namespace sim {

TrafficScene::TrafficScene(const std::string &name) : name_(name)
{
    if (name == "empty")
        return;
    const bool highway = name == "highway";
    const float fast = highway ? 33.0f : 13.9f;
    // Approaching lane (negative speed) and receding lane.
    for (int i = 0; i < (highway ? 6 : 4); ++i) {
        addMover(i % 3 == 2 ? ObjectClass::Truck : ObjectClass::Car, -1.75f, 20.0f + 32.0f * i, -fast * (1.0f - 0.05f * i),
                 i % 3 == 2 ? 12.0f : 4.5f, i % 3 == 2 ? 2.5f : 1.8f);
        addMover(i % 4 == 3 ? ObjectClass::Motorbike : ObjectClass::Car, 1.75f, 35.0f + 30.0f * i, fast * (0.9f + 0.04f * i),
                 i % 4 == 3 ? 2.2f : 4.5f, i % 4 == 3 ? 0.8f : 1.8f);
    }
    if (!highway) {
        addMover(ObjectClass::Bicycle, 4.2f, 15.0f, 5.0f, 1.8f, 0.6f);
        addMover(ObjectClass::Pedestrian, 6.0f, 12.0f, 1.4f, 0.5f, 0.5f);
        addMover(ObjectClass::Pedestrian, -6.0f, 40.0f, -1.2f, 0.5f, 0.5f);
    }
    if (name == "default" || name == "queue") {
        // A queue standing at a stop line 25 m from the sensor.
        for (int i = 0; i < (name == "queue" ? 8 : 3); ++i) {
            SceneObject o;
            o.id = nextId_++;
            o.cls = ObjectClass::Car;
            o.x = -5.25f;
            o.y = 25.0f + 6.5f * i;
            o.zone = 0;
            objects_.push_back(o);
        }
    }
}

std::vector<std::string> TrafficScene::names()
{
    return {"default", "highway", "queue", "empty"};
}

void TrafficScene::addMover(ObjectClass cls, float laneX, float y, float speed, float length, float width)
{
    SceneObject o;
    o.id = nextId_++;
    o.cls = cls;
    o.x = laneX;
    o.y = y;
    o.vy = speed;
    o.length = length;
    o.width = width;
    objects_.push_back(o);
}

void TrafficScene::advance(double seconds)
{
    time_ += seconds;
    for (SceneObject &o : objects_) {
        if (o.vx == 0 && o.vy == 0)
            continue;
        o.x += float(o.vx * seconds);
        o.y += float(o.vy * seconds);
        // A vehicle leaving the covered road comes back at the other end as a
        // new object, so ids keep changing as they would on a real road.
        if (o.y < roadStart_ || o.y > roadEnd_) {
            o.y = o.vy < 0 ? roadEnd_ : roadStart_;
            o.id = nextId_++;
        }
    }
}

} // namespace sim
