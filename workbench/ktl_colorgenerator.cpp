/*
 * Hands out the first free named colour at or after nextIndex, wrapping once round the table, and
 * falls back to computed hues once all are in use.
 */
#include "ktl_colorgenerator.h"

#include <cmath>

namespace {
double g_hue = 0.0;
}

ktl_colorGenerator::ktl_colorGenerator()
    : QWidget(nullptr)
{
    for (const char *name : {"red", "green", "blue", "tomato", "limegreen", "orangered", "magenta",
                             "forestgreen", "lightskyblue", "palevioletred", "gold",
                             "lightseagreen"}) {
        Entry e;
        e.color = QColor(QLatin1String(name));
        colours.append(e);
    }
}

ktl_colorGenerator::~ktl_colorGenerator() = default;

QColor ktl_colorGenerator::getNewColor()
{
    const int n = colours.size();
    int position = nextIndex;
    for (int examined = 0; examined < n; ++examined, ++position) {
        if (position >= n)
            position = 0;
        if (!colours[position].used) {
            colours[position].used = true;
            nextIndex = position + 1;
            return colours[position].color;
        }
    }
    // Stepping from 0.0 gives 0.618 and then 0.236, that is hues 157 and 60. The fraction stays
    // below 1, so the hue never exceeds 254.
    g_hue = std::fmod(g_hue + 0.618033988749895, 1.0);
    return QColor::fromHsv(int(g_hue * 255.0), 229, 178, 255);
}

void ktl_colorGenerator::releaseColor(const QColor &color)
{
    // A computed hue matches no entry, so releasing one changes nothing.
    for (Entry &e : colours) {
        if (e.color == color) {
            e.used = false;
            return;
        }
    }
}

double ktl_colorGenerator::hueFraction()
{
    return g_hue;
}

void ktl_colorGenerator::setHueFraction(double h)
{
    g_hue = h;
}
