// The object list in feet and miles per hour.
#include "apiimplementation.h"
#include "commandset.h"

#include <algorithm>

int VMR6400_getObjectListImperial(APIHandle_t handle, VMR6400_ObjectList_t *list)
{
    using namespace commandset;
    if (!list)
        return VMR6400_NULL_POINTER;
    return sensorapi::withApiLock([&](sensorapi::ApiImplementation &api) {
        const int status = api.copyObjectList(handle, list);
        // Converted whatever the status: a cleared or marked list has no
        // objects in use, so nothing changes then. The count comes from the
        // sensor and is bounded by the records the list holds.
        const int count = std::min<int>(list->header.count, int(VMR6400_MAX_OBJECTS));
        for (int i = 0; i < count; ++i) {
            VMR6400_Object_t &o = list->objects[i];
            o.x *= FeetPerMetre;
            o.y *= FeetPerMetre;
            o.vx *= MphPerMetrePerSecond;
            o.vy *= MphPerMetrePerSecond;
            o.speed *= MphPerMetrePerSecond;
            for (float &l : o.length)
                l *= FeetPerMetre;
        }
        return status;
    });
}
