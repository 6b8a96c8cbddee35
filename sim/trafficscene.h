// A small moving traffic scene in the sensor's coordinates (x across, y
// along the road, metres): vehicles of several classes along lanes, a few
// pedestrians on the pavement, and a queue standing at a stop line.
// Deterministic: the same scene name and steps give the same objects.
// Not thread-safe: used on the sensor's thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

enum class ObjectClass : int32_t { Unknown = 0, Car = 1, Truck = 2, Bicycle = 3, Pedestrian = 4, Motorbike = 5 };

struct SceneObject {
    uint32_t id = 0;
    ObjectClass cls = ObjectClass::Car;
    float x = 0, y = 0;       // metres
    float vx = 0, vy = 0;     // m/s
    float length = 4.5f, width = 1.8f;
    int16_t zone = -1;
};

class TrafficScene
{
public:
    // Names: "default" (mixed traffic with a queue), "highway", "queue", "empty".
    explicit TrafficScene(const std::string &name = "default");
    static std::vector<std::string> names();

    void advance(double seconds);
    const std::vector<SceneObject> &objects() const { return objects_; }
    double time() const { return time_; }
    const std::string &name() const { return name_; }

private:
    void addMover(ObjectClass cls, float laneX, float y, float speed, float length, float width);

    std::string name_;
    std::vector<SceneObject> objects_;
    double time_ = 0;
    uint32_t nextId_ = 1;
    float roadStart_ = 5.0f, roadEnd_ = 150.0f;
};

} // namespace sim
