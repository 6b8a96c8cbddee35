#pragma once
// ktl_colorGenerator: hands out the workbench's track colours: first twelve
// named colours in a fixed order, then golden-ratio hues.
//
// Thread contract: GUI thread only. The hue fraction is shared by every
// generator of the process (a new generator continues the sequence), so that
// a rebuilt debugging panel does not repeat the hues of the old one.

#include <QColor>
#include <QVector>
#include <QWidget>

class ktl_colorGenerator : public QWidget
{
    Q_OBJECT
public:
    ktl_colorGenerator();
    ~ktl_colorGenerator() override;

    QColor getNewColor();
    // Spelling used by the debugging panel; the same as getNewColor.
    QColor nextColor() { return getNewColor(); }
    void releaseColor(const QColor &color);

    // The shared hue fraction (tests).
    static double hueFraction();
    static void setHueFraction(double h);

private:
    struct Entry {
        QColor color;
        bool used = false;
    };
    QVector<Entry> colours;
    int nextIndex = 0;
};
