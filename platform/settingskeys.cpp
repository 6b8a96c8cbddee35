#include "settingskeys.h"

#include <deque>

namespace platform {

namespace {
// Filled while the program starts (the entries are constants made before
// main), read only after: no lock.
std::deque<Setting> &registry()
{
    static std::deque<Setting> all;
    return all;
}
} // namespace

const Setting &registerSetting(Setting s)
{
    registry().push_back(std::move(s));
    return registry().back();
}

QVector<const Setting *> allSettings()
{
    QVector<const Setting *> all;
    for (const Setting &s : registry())
        all.append(&s);
    return all;
}

} // namespace platform
