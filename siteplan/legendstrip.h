#pragma once
// The strip below the site plan's drawing surface that explains the plan
// rather than showing the site: the class legend of the objects and, while
// zones are edited, the mouse help. It lies beside the surface, so it never
// hides what the plan draws, and it takes only the height its entries need:
// they stand in one row where the plan is wide and wrap into more rows where
// it is narrow, each whole (a help line wider than the strip goes on in the
// rows below, cut between words).
// Thread contract: GUI thread only.

#include <QColor>
#include <QString>
#include <QVector>
#include <QWidget>

class LegendStrip : public QWidget
{
    Q_OBJECT
public:
    explicit LegendStrip(QWidget *parent = nullptr);

    // The help on mouse editing, shown while zones are edited.
    void setMouseHelp(bool shown);
    bool mouseHelp() const { return help; }
    // A window over the plan (global coordinates; empty for none): the
    // entries stand beside it, in the wider part of the strip it leaves,
    // where that part holds the widest entry.
    void setCovered(const QRect &cover);

    // One entry as the strip lays it out at its width (widget pixels): a
    // class of the legend has its colour square, a help line none.
    struct Entry
    {
        QString text;
        QColor colour; // invalid for a help line
        QRect square; // empty for a help line
        QRect textRect; // where the text is drawn
        int row = 0;
    };
    QVector<Entry> entries() const { return laidOut(width()); }

    // The height its entries take at `width`. The strip keeps itself at
    // that height for its width (not through the layout's height-for-width,
    // which the main window's dock layout does not follow); it gives up
    // width to the plan's layout as far as asked.
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QVector<Entry> laidOut(int width) const;
    // Takes the height the entries need at the strip's width.
    void fitHeight();
    // The columns [first, second] the entries may take at `width`.
    QPair<int, int> span(int width) const;
    bool help = false;
    QRect covered;
};
