// Draws the shell's icons, logos and intro animations into resources/.
// Everything here is our own drawing; run it again after changing a design:
//   g++ -std=c++17 -fPIC makeresources.cpp $(pkg-config --cflags --libs Qt5Gui) -o /tmp/makeresources
//   QT_QPA_PLATFORM=offscreen /tmp/makeresources <resources folder>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QFile>
#include <QDir>
#include <QtMath>
#include <QHash>
#include <functional>
#include <vector>
#include <cstdio>

// The output folder. main sets it before the first drawing, and save() and intro() build their
// paths from it.
static QString root;

static const QColor makerGreen(30, 140, 90);
static const QColor makerDark(35, 60, 70);
static const QColor tesBlue(0, 117, 201);
static const QColor tesGreen(147, 213, 0);
static const QColor pyrOrange(252, 172, 22);
static const QColor pyrGrey(93, 93, 93);

using Glyph = std::function<void(QPainter &, const QColor &fg)>;

// Writes one finished image into the icons folder. The suffix picks the format: .ico gives ICO,
// anything else PNG. A failed write is reported on stderr and the run goes on with the next image.
static void save(const QImage &img, const QString &name)
{
    const QString path = root + "/icons/" + name;
    const bool ico = name.endsWith(".ico");
    if (!img.save(path, ico ? "ICO" : "PNG"))
        fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

// A 64 x 64 icon: a rounded tile in `bg` with a glyph drawn in a 64-unit box.
static void icon(const QString &name, const QColor &bg, const QColor &fg, const Glyph &glyph, int size = 64)
{
    QImage img(size, size, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Glyphs draw in 64 units whatever the real size is: at size 512 the factor is 8, so their
    // centre at 32 lands on pixel 256.
    p.scale(size / 64.0, size / 64.0);
    // An invalid colour, such as main's `none`, means no tile: the glyph then stands on a
    // transparent ground.
    if (bg.isValid()) {
        QLinearGradient g(0, 0, 0, 64);
        g.setColorAt(0, bg.lighter(125));
        g.setColorAt(1, bg);
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(QRectF(3, 3, 58, 58), 12, 12);
    }
    // The tile's pen and brush are still set here, so a glyph has to choose its own before it
    // draws.
    glyph(p, fg);
    // The painter must let go of the image before it is saved.
    p.end();
    save(img, name);
}

static QPen pen(const QColor &c, double w) { QPen pn(c, w); pn.setCapStyle(Qt::RoundCap); pn.setJoinStyle(Qt::RoundJoin); return pn; }

static void gClose(QPainter &p, const QColor &fg) { p.setPen(pen(fg, 7)); p.drawLine(20, 20, 44, 44); p.drawLine(44, 20, 20, 44); }
static void gInfo(QPainter &p, const QColor &fg) { p.setPen(Qt::NoPen); p.setBrush(fg); p.drawEllipse(QPointF(32, 17), 5, 5); p.drawRoundedRect(QRectF(27, 26, 10, 26), 3, 3); }
static void gPlug(QPainter &p, const QColor &fg, bool joined)
{
    p.setPen(pen(fg, 5)); p.setBrush(Qt::NoBrush);
    // Half the gap goes to each side. Joined, the prongs end at 34, where the right half begins;
    // apart, they end at 30 and the right half begins at 38. The cable ends stay at 8 and 56 in
    // both.
    const double gap = joined ? 0 : 8;
    p.drawLine(QPointF(8, 32), QPointF(20 - gap / 2, 32));
    p.setBrush(fg);
    p.drawRoundedRect(QRectF(20 - gap / 2, 22, 10, 20), 3, 3);
    p.drawLine(QPointF(30 - gap / 2, 27), QPointF(34 - gap / 2, 27));
    p.drawLine(QPointF(30 - gap / 2, 37), QPointF(34 - gap / 2, 37));
    p.drawRoundedRect(QRectF(34 + gap / 2, 22, 10, 20), 3, 3);
    p.drawLine(QPointF(44 + gap / 2, 32), QPointF(56, 32));
}
static void gGear(QPainter &p, const QColor &fg)
{
    p.setPen(Qt::NoPen); p.setBrush(fg);
    QPainterPath path;
    for (int i = 0; i < 8; ++i) {
        // Each tooth is turned from the untouched transform; without save and restore the
        // rotations would add up. A tooth reaches from 12 to 24 units off the centre, so the disc
        // of radius 16 overlaps its foot and no seam shows.
        p.save(); p.translate(32, 32); p.rotate(i * 45); p.drawRoundedRect(QRectF(-5, -24, 10, 12), 2, 2); p.restore();
    }
    p.drawEllipse(QPointF(32, 32), 16, 16);
    // Clear mode erases whatever the brush colour is, so the hole goes through the tile as well
    // and shows what lies behind the icon.
    p.setBrush(QColor(255, 255, 255, 0)); p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.drawEllipse(QPointF(32, 32), 6, 6);
    // Back to normal painting, or whatever is drawn next with this painter would erase too.
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}
static void gSave(QPainter &p, const QColor &fg)
{
    p.setPen(pen(fg, 4)); p.setBrush(Qt::NoBrush); p.drawRoundedRect(QRectF(14, 14, 36, 36), 4, 4);
    p.setBrush(fg); p.drawRect(QRectF(22, 14, 20, 10)); p.setBrush(Qt::NoBrush); p.drawRect(QRectF(20, 34, 24, 16));
}
static void gFolder(QPainter &p, const QColor &fg)
{
    p.setPen(pen(fg, 4)); p.setBrush(Qt::NoBrush);
    QPainterPath path; path.moveTo(12, 48); path.lineTo(12, 18); path.lineTo(26, 18); path.lineTo(30, 23); path.lineTo(52, 23); path.lineTo(52, 48); path.closeSubpath();
    p.drawPath(path);
}
static void gArrowsCircle(QPainter &p, const QColor &fg)
{
    p.setPen(pen(fg, 5)); p.setBrush(Qt::NoBrush);
    // Qt counts angles in sixteenths of a degree, counterclockwise from three o'clock. The arcs
    // cover 30 to 180 and 210 to 360 degrees, and the heads below sit on their ends at the left
    // and the right.
    p.drawArc(QRectF(14, 14, 36, 36), 30 * 16, 150 * 16); p.drawArc(QRectF(14, 14, 36, 36), 210 * 16, 150 * 16);
    p.setBrush(fg); p.setPen(Qt::NoPen);
    p.drawPolygon(QPolygonF({QPointF(12, 26), QPointF(20, 36), QPointF(4, 34)}));
    p.drawPolygon(QPolygonF({QPointF(52, 38), QPointF(44, 28), QPointF(60, 30)}));
}
// Takes no notice of the foreground colour: the dot is red on every ground, with a translucent
// highlight.
static void gRecord(QPainter &p, const QColor &) { p.setPen(Qt::NoPen); p.setBrush(QColor(215, 30, 40)); p.drawEllipse(QPointF(32, 32), 20, 20); p.setBrush(QColor(255, 255, 255, 90)); p.drawEllipse(QPointF(26, 25), 7, 5); }
static void gStop(QPainter &p, const QColor &) { p.setPen(Qt::NoPen); p.setBrush(QColor(60, 60, 60)); p.drawRoundedRect(QRectF(14, 14, 36, 36), 4, 4); }
static void gPlay(QPainter &p, const QColor &fg) { p.setPen(pen(fg, 3)); p.setBrush(fg); p.drawPolygon(QPolygonF({QPointF(22, 14), QPointF(50, 32), QPointF(22, 50)})); }
static void gArrow(QPainter &p, const QColor &fg, bool down)
{
    p.setPen(pen(fg, 5)); p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({QPointF(12, 40), QPointF(12, 52), QPointF(52, 52), QPointF(52, 40)}));
    p.setPen(Qt::NoPen); p.setBrush(fg);
    if (down) { p.drawRect(QRectF(28, 10, 8, 20)); p.drawPolygon(QPolygonF({QPointF(18, 28), QPointF(46, 28), QPointF(32, 44)})); }
    else { p.drawRect(QRectF(28, 26, 8, 20)); p.drawPolygon(QPolygonF({QPointF(18, 28), QPointF(46, 28), QPointF(32, 10)})); }
}
static void gNetwork(QPainter &p, const QColor &fg)
{
    p.setPen(pen(fg, 4)); p.drawLine(32, 18, 16, 46); p.drawLine(32, 18, 48, 46); p.drawLine(16, 46, 48, 46);
    p.setPen(Qt::NoPen); p.setBrush(fg);
    p.drawEllipse(QPointF(32, 18), 8, 8); p.drawEllipse(QPointF(16, 46), 8, 8); p.drawEllipse(QPointF(48, 46), 8, 8);
}
// The cells have fixed colours, so the foreground colour is ignored; `remove` adds a red stroke
// across them.
static void gHeat(QPainter &p, const QColor &, bool remove = false)
{
    const QColor c[4][4] = {{"#2b83ba", "#abdda4", "#ffffbf", "#abdda4"}, {"#abdda4", "#fdae61", "#d7191c", "#fdae61"},
                            {"#ffffbf", "#d7191c", "#fdae61", "#ffffbf"}, {"#2b83ba", "#abdda4", "#ffffbf", "#2b83ba"}};
    p.setPen(Qt::NoPen);
    // Row r and column k give a cell of 10 units: r = 1, k = 2 is the red one at (32, 22).
    for (int r = 0; r < 4; ++r) for (int k = 0; k < 4; ++k) { p.setBrush(c[r][k]); p.drawRect(QRectF(12 + k * 10, 12 + r * 10, 10, 10)); }
    if (remove) { p.setPen(pen(QColor(200, 0, 0), 6)); p.drawLine(14, 50, 50, 14); }
}
static void gSine(QPainter &p, const QColor &fg)
{
    QPainterPath path; path.moveTo(8, 32);
    // One full period over 48 units. The minus sign makes the wave rise first, because y grows
    // downwards: at x = 20, a quarter of the way, y is 32 - 14 = 18.
    for (int x = 8; x <= 56; ++x) path.lineTo(x, 32 - 14 * std::sin((x - 8) / 48.0 * 2 * M_PI));
    p.setPen(pen(fg, 5)); p.setBrush(Qt::NoBrush); p.drawPath(path);
}
// The arc starts at 120 degrees and runs 300 on, to 60, which leaves a gap of 60 degrees at the
// top for the upright stroke.
static void gPower(QPainter &p, const QColor &fg) { p.setPen(pen(fg, 6)); p.setBrush(Qt::NoBrush); p.drawArc(QRectF(14, 16, 36, 36), 120 * 16, 300 * 16); p.drawLine(32, 10, 32, 32); }
static void gClock(QPainter &p, const QColor &fg) { p.setPen(pen(fg, 4)); p.setBrush(Qt::NoBrush); p.drawEllipse(QPointF(32, 32), 20, 20); p.drawLine(32, 32, 32, 18); p.drawLine(32, 32, 42, 38); }
static void gSliders(QPainter &p, const QColor &fg)
{
    p.setPen(pen(fg, 4)); for (int i = 0; i < 3; ++i) p.drawLine(14, 18 + i * 14, 50, 18 + i * 14);
    p.setPen(Qt::NoPen); p.setBrush(fg); p.drawEllipse(QPointF(22, 18), 6, 6); p.drawEllipse(QPointF(42, 32), 6, 6); p.drawEllipse(QPointF(28, 46), 6, 6);
}
static void gBook(QPainter &p, const QColor &fg)
{
    p.setPen(pen(fg, 4)); p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(14, 12, 36, 40)); p.drawLine(22, 12, 22, 52); p.drawLine(28, 24, 44, 24); p.drawLine(28, 32, 44, 32);
}
static void gSurface(QPainter &p, const QColor &fg)
{
    p.setPen(pen(fg, 2.5)); p.setBrush(Qt::NoBrush);
    for (int r = 0; r < 5; ++r) {
        QPainterPath path;
        for (int k = 0; k <= 20; ++k) {
            // Each profile lies 4 units right of and 5 above the one before, with a bell-shaped
            // bump in its middle. The bump is 7.2 units high, but 18 in the third row: there r =
            // 2, k = 10 gives x = 34 and y = 46 - 10 - 18 = 18.
            const double x = 10 + k * 1.6 + r * 4, y = 46 - r * 5 - 12 * std::exp(-std::pow((k - 10) / 4.0, 2)) * (r == 2 ? 1.5 : 0.6);
            if (k == 0) path.moveTo(x, y); else path.lineTo(x, y);
        }
        p.drawPath(path);
    }
    p.setPen(pen(fg, 3)); p.drawLine(8, 52, 56, 52); p.drawLine(8, 52, 8, 10);
}
static void gGauge(QPainter &p, const QColor &fg)
{
    // The upper half of a circle around (32, 36), which is also where the needle and its hub are
    // centred.
    p.setPen(pen(fg, 5)); p.setBrush(Qt::NoBrush); p.drawArc(QRectF(10, 14, 44, 44), 0, 180 * 16);
    p.setPen(pen(QColor(220, 40, 40), 4)); p.drawLine(32, 36, 46, 22);
    p.setPen(Qt::NoPen); p.setBrush(fg); p.drawEllipse(QPointF(32, 36), 4, 4);
}
static void gRadar(QPainter &p, const QColor &fg)
{
    p.setPen(Qt::NoPen); p.setBrush(QColor(fg.red(), fg.green(), fg.blue(), 90));
    // The rectangle is centred on (32, 50) with radius 40, so the beam opens upwards from the dot
    // drawn last. The arcs below share that centre and reach 5 degrees past the beam on both
    // sides.
    p.drawPie(QRectF(-8, 10, 80, 80), 60 * 16, 60 * 16);
    p.setPen(pen(fg, 3)); p.setBrush(Qt::NoBrush);
    for (int r = 14; r <= 38; r += 12) p.drawArc(QRectF(32 - r, 50 - r, 2 * r, 2 * r), 55 * 16, 70 * 16);
    p.setPen(Qt::NoPen); p.setBrush(fg); p.drawEllipse(QPointF(32, 50), 5, 5);
}

// Title-bar buttons: 45 x 30, transparent, glyph only.
static void titleButton(const QString &name, const QColor &fg, int kind)
{
    QImage img(45, 30, QImage::Format_ARGB32); img.fill(Qt::transparent);
    QPainter p(&img); p.setRenderHint(QPainter::Antialiasing); p.setPen(pen(fg, 1.4)); p.setBrush(Qt::NoBrush);
    // Kind 0 is a bar, 1 a frame, anything else a cross. The half coordinates of the bar and the
    // frame are pixel centres, which keeps strokes this thin sharp.
    if (kind == 0) p.drawLine(QPointF(17, 15.5), QPointF(28, 15.5));
    else if (kind == 1) p.drawRect(QRectF(17.5, 9.5, 10, 10));
    else { p.drawLine(QPointF(17, 9), QPointF(28, 20)); p.drawLine(QPointF(28, 9), QPointF(17, 20)); }
    p.end(); save(img, name);
}

// Sizes are in pixels, so the layout does not depend on the screen's resolution. Where this family
// is not installed Qt puts another in its place, and the widths change with it.
static QFont font(int px, bool bold = true) { QFont f("DejaVu Sans"); f.setPixelSize(px); f.setBold(bold); return f; }

// A wordmark logo: optional mark drawn left of the text.
static void wordmark(const QString &name, int w, int h, const QString &text, const QColor &fg, const QColor &bg,
                     const QString &sub = QString(), bool mark = true, bool registered = false)
{
    QImage img(w, h, QImage::Format_ARGB32); img.fill(Qt::transparent);
    QPainter p(&img); p.setRenderHint(QPainter::Antialiasing); p.setRenderHint(QPainter::TextAntialiasing);
    if (bg.isValid()) { p.setPen(Qt::NoPen); p.setBrush(bg); p.drawRect(img.rect()); }
    // All measures follow from the height. At 120 the margin is 15, the mark is 96 pixels wide and
    // the text starts at 15 + 108 = 123.
    int x = h / 8;
    if (mark) {
        // The mark is drawn in the icons' 64-unit box, scaled by 1.5 at height 120. Without
        // restore the text would be scaled and shifted too.
        p.save(); p.translate(x, h * 0.1); p.scale(h * 0.8 / 64.0, h * 0.8 / 64.0); gRadar(p, fg); p.restore();
        x += int(h * 0.9);
    }
    p.setPen(fg);
    // With a line below it the word starts smaller: 57 pixels instead of 74 at height 120.
    int textPx = sub.isEmpty() ? int(h * 0.62) : int(h * 0.48);
    // Shrink the word until it fits the logo with a small margin.
    while (textPx > 6 && QFontMetrics(font(textPx)).horizontalAdvance(text) > w - x - h / 8)
        --textPx;
    p.setFont(font(textPx));
    QRect tr(x, 0, w - x, sub.isEmpty() ? h : int(h * 0.66));
    p.drawText(tr, Qt::AlignLeft | Qt::AlignVCenter, text);
    if (registered) {
        // Measured again at the size the loop ended with, so that the sign follows the last
        // letter. The loop does not count the sign's own width: for a word that fills the space it
        // goes into the right margin.
        const int tw = QFontMetrics(font(textPx)).horizontalAdvance(text);
        p.setFont(font(std::max(6, textPx / 3), false)); p.drawText(QPoint(x + tw + 1, int(h * 0.35)), QStringLiteral("\u00AE"));
    }
    if (!sub.isEmpty()) { p.setFont(font(int(h * 0.18), false)); p.drawText(QRect(x, int(h * 0.62), w - x, int(h * 0.34)), Qt::AlignLeft | Qt::AlignTop, sub); }
    p.end(); save(img, name);
}

// ---------------------------------------------------------------- GIF writer
// A minimal GIF89a encoder: global 256-colour palette, one image per frame,
// variable-width LZW.
struct GifWriter {
    // The whole file gathers here in memory. Call begin() once, then frame() for each picture in
    // order, then end(), which alone writes to disk.
    QByteArray out;
    // GIF numbers have the low byte first: 480 is 0x01E0 and goes out as E0 01.
    void u16(int v) { out.append(char(v & 0xff)); out.append(char((v >> 8) & 0xff)); }
    void begin(int w, int h, const QVector<QRgb> &pal)
    {
        out.append("GIF89a"); u16(w); u16(h);
        out.append(char(0xF7)); out.append(char(0)); out.append(char(0));
        // The header promises 256 colours, so a shorter palette is filled up with black; fewer
        // entries would shift all that follows.
        for (int i = 0; i < 256; ++i) { QRgb c = i < pal.size() ? pal[i] : 0; out.append(char(qRed(c))); out.append(char(qGreen(c))); out.append(char(qBlue(c))); }
        // Loop forever: the program plays it once anyway.
        out.append("\x21\xFF\x0B" "NETSCAPE2.0" "\x03\x01", 16); u16(0); out.append(char(0));
    }
    // The image must have one byte per pixel, an index into the palette given to begin(), and the
    // size given there, as it is placed at 0, 0. The delay is in hundredths of a second.
    void frame(const QImage &img, int delayCs)
    {
        out.append("\x21\xF9\x04", 3); out.append(char(0)); u16(delayCs); out.append(char(0)); out.append(char(0));
        out.append(char(0x2C)); u16(0); u16(0); u16(img.width()); u16(img.height()); out.append(char(0));
        // Eight bits per index: codes 0 to 255 stand for single pixels, 256 clears the table and
        // 257 ends the data.
        out.append(char(8));
        // Variable-width LZW (9..12 bits) with a dictionary keyed by
        // (prefix code, next index).
        QByteArray data; quint32 acc = 0; int bits = 0; int width = 9;
        // Packs codes with the low bits first, across byte borders. At width 9, code 256 gives the
        // byte 00 and keeps one bit; code 5 then gives 0B and keeps two. At most 7 bits wait when
        // up to 12 arrive, so 32 are enough.
        auto put = [&](int code) { acc |= quint32(code) << bits; bits += width; while (bits >= 8) { data.append(char(acc & 0xff)); acc >>= 8; bits -= 8; } };
        // Holds runs of two or more pixels; a single pixel is its own code. `next` is the next
        // free code, the first after the two special ones.
        QHash<quint32, int> dict; int next = 258;
        put(256);
        // -1 until the first pixel of the frame is read. It is not reset at a row's end, so runs
        // go on across rows.
        int prefix = -1;
        for (int y = 0; y < img.height(); ++y) {
            const uchar *line = img.constScanLine(y);
            for (int x = 0; x < img.width(); ++x) {
                const int c = line[x];
                if (prefix < 0) { prefix = c; continue; }
                // The index fills the low 8 bits and the prefix the bits above, so no two pairs
                // share a key: prefix 258 with index 7 gives 66055.
                const quint32 key = (quint32(prefix) << 8) | quint32(c);
                auto it = dict.constFind(key);
                // A known run is only made longer; a code goes out when it cannot grow. Four
                // pixels of index 5 become 256, 5, 258, 5, 257, where 258 stands for the pair.
                if (it != dict.constEnd()) { prefix = it.value(); continue; }
                put(prefix);
                if (next < 4096) {
                    dict.insert(key, next++);
                    // The decoder's table is one entry behind this one, so the width may grow only
                    // after code 512 has been handed out and `next` is 513. One step earlier or
                    // later the decoder would split the bits wrongly.
                    if (next > (1 << width) && width < 12) ++width;
                } else {
                    // The table is full at 4096 codes. The clear code has to go out before the
                    // width drops to 9, because the decoder still reads 12 bits at this point.
                    put(256); dict.clear(); next = 258; width = 9;
                }
                prefix = c;
            }
        }
        // The run still open after the last pixel; only an image without pixels has none.
        if (prefix >= 0) put(prefix);
        put(257);
        if (bits > 0) data.append(char(acc & 0xff));
        // The data goes out in blocks of at most 255 bytes, each after its length: 600 bytes make
        // 255, 255 and 90. The zero below is the empty block that ends them.
        for (int i = 0; i < data.size(); i += 255) { const int n = std::min(255, int(data.size()) - i); out.append(char(n)); out.append(data.mid(i, n)); }
        out.append(char(0));
    }
    void end(const QString &path) { out.append(char(0x3B)); QFile f(path); f.open(QIODevice::WriteOnly); f.write(out); }
};

static void intro(const QString &name, const QColor &bg, const QColor &accent, const QString &title, const QString &sub)
{
    const int W = 480, H = 270, N = 36;
    // All frames are kept, because the palette is made from finished ones before the first can be
    // encoded.
    std::vector<QImage> frames;
    for (int i = 0; i < N; ++i) {
        QImage img(W, H, QImage::Format_RGB32);
        QPainter p(&img); p.setRenderHint(QPainter::Antialiasing); p.setRenderHint(QPainter::TextAntialiasing);
        QLinearGradient g(0, 0, 0, H); g.setColorAt(0, bg.lighter(130)); g.setColorAt(1, bg); p.fillRect(img.rect(), g);
        const QPointF o(W / 2.0, H - 30);
        p.setPen(QPen(QColor(255, 255, 255, 60), 1.5)); p.setBrush(Qt::NoBrush);
        for (int r = 50; r <= 200; r += 50) p.drawArc(QRectF(o.x() - r, o.y() - r, 2 * r, 2 * r), 30 * 16, 120 * 16);
        // The sweep turns 6 degrees a frame, from 30 to 150, and stands still from frame 20 on.
        const double sweep = 30 + 120.0 * std::min(1.0, i / 20.0);
        // The glow begins at the sweep's angle and fades out counterclockwise within 0.12 of a
        // turn, about 43 degrees. The pie below cuts it off at the fan's edges.
        QConicalGradient cg(o, sweep); cg.setColorAt(0, QColor(accent.red(), accent.green(), accent.blue(), 170)); cg.setColorAt(0.12, QColor(accent.red(), accent.green(), accent.blue(), 0)); cg.setColorAt(1, QColor(0, 0, 0, 0));
        p.setPen(Qt::NoPen); p.setBrush(cg); p.drawPie(QRectF(o.x() - 200, o.y() - 200, 400, 400), 30 * 16, 120 * 16);
        // targets appearing behind the sweep, all below the title and its
        // line, so that no dot is drawn over the text
        const QPointF t[5] = {{160, 185}, {300, 160}, {250, 200}, {350, 165}, {130, 160}};
        for (int k = 0; k < 5; ++k) {
            // The y difference is turned round because y grows downwards on screen. The dot at
            // (300, 160) lies at about 53 degrees, so it appears in frame 4, when the sweep is at
            // 54.
            const double ang = std::atan2(o.y() - t[k].y(), t[k].x() - o.x()) * 180 / M_PI;
            if (ang <= sweep) { p.setBrush(accent.lighter(140)); p.drawEllipse(t[k], 4, 4); }
        }
        // The text is invisible up to frame 14, then gains 24 a frame and is opaque from frame 25,
        // where 264 is clamped to 255.
        const int alpha = std::clamp((i - 14) * 24, 0, 255);
        p.setPen(QColor(255, 255, 255, alpha)); p.setFont(font(40)); p.drawText(QRect(0, 40, W, 60), Qt::AlignCenter, title);
        p.setFont(font(16, false)); p.drawText(QRect(0, 100, W, 30), Qt::AlignCenter, sub);
        p.end();
        frames.push_back(img);
    }
    // One shared palette from the first and last frames.
    QImage strip(W, 2 * H, QImage::Format_RGB32);
    { QPainter p(&strip); p.drawImage(0, 0, frames[12]); p.drawImage(0, H, frames.back()); }
    // Frame 12 brings the glow, with the sweep at 102 degrees and no text yet; the last frame
    // brings the full title and all the dots. Colours found in neither get the nearest entry
    // later.
    const QImage ref = strip.convertToFormat(QImage::Format_Indexed8, Qt::DiffuseDither);
    QVector<QRgb> pal = ref.colorTable();
    GifWriter gif; gif.begin(W, H, pal);
    for (int i = 0; i < N; ++i) {
        // Converted with the very palette begin() wrote, since a frame has none of its own. Each
        // pixel takes its nearest entry, so still parts do not flicker.
        QImage idx = frames[i].convertToFormat(QImage::Format_Indexed8, pal, Qt::ThresholdDither);
        // 35 frames of 80 ms and a last one of 1.2 s make 4 seconds.
        gif.frame(idx, i == N - 1 ? 120 : 8);
    }
    gif.end(root + "/intro/" + name);
}

int main(int argc, char **argv)
{
    // Fonts need the application object, so it comes before any drawing.
    QGuiApplication app(argc, argv);
    root = argc > 1 ? argv[1] : QStringLiteral(".");
    // Neither the image nor the GIF writer creates folders, so both must exist first.
    QDir().mkpath(root + "/icons"); QDir().mkpath(root + "/intro");
    // `none` is a colour left invalid, which icon() and wordmark() take as no background.
    const QColor white(Qt::white), none;
    auto I = [&](const QString &n, const QColor &bg, const Glyph &g) { icon(n, bg, white, g); };

    I("Close.ico", QColor(200, 45, 45), gClose);
    I("Info.ico", QColor(40, 110, 190), gInfo);
    // Glyphs with a further parameter are wrapped in a lambda, because Glyph passes a painter and
    // a colour only.
    I("Disconnect.ico", QColor(120, 128, 135), [](QPainter &p, const QColor &c) { gPlug(p, c, false); });
    I("Connect.ico", makerGreen, [](QPainter &p, const QColor &c) { gPlug(p, c, true); });
    I("Config.ico", makerDark, gGear);
    I("Save.ico", QColor(40, 110, 190), gSave);
    I("Load.ico", QColor(210, 150, 40), gFolder);
    I("update.ico", makerGreen, gArrowsCircle);
    icon("player_record.png", none, white, gRecord);
    icon("icon-record-stop.png", none, white, gStop);
    I("Start.ico", makerGreen, gPlay);
    I("Download.ico", QColor(40, 110, 190), [](QPainter &p, const QColor &c) { gArrow(p, c, true); });
    I("Upload.ico", QColor(40, 110, 190), [](QPainter &p, const QColor &c) { gArrow(p, c, false); });
    I("Network.ico", makerDark, gNetwork);
    icon("Heatmap.ico", none, white, [](QPainter &p, const QColor &c) { gHeat(p, c); });
    I("simulation.ico", QColor(120, 80, 170), gSine);
    I("Shutdown.ico", QColor(200, 45, 45), gPower);
    I("clock.ico", makerDark, gClock);
    I("settings.ico", makerDark, gSliders);
    I("manual.ico", QColor(40, 110, 190), gBook);
    I("3Dgraph.png", makerDark, gSurface);
    I("speedicon.png", makerDark, gGauge);
    I("verdanta.png", makerGreen, gRadar);

    I("Connect_Tessarine.png", tesGreen, [](QPainter &p, const QColor &c) { gPlug(p, c, true); });
    I("Disconnect_Tessarine.png", tesBlue, [](QPainter &p, const QColor &c) { gPlug(p, c, false); });
    I("Config_Tessarine.png", tesBlue, gGear);
    I("Start_Tessarine.png", tesGreen, gPlay);
    icon("player_record_Tessarine.png", tesBlue, white, gRecord);
    I("Download_Tessarine.png", tesBlue, [](QPainter &p, const QColor &c) { gArrow(p, c, true); });
    icon("Heatmap_Tessarine.png", tesBlue, white, [](QPainter &p, const QColor &c) { gHeat(p, c); });
    icon("HeatmapRemove_Tessarine.png", tesBlue, white, [](QPainter &p, const QColor &c) { gHeat(p, c, true); });

    titleButton("Minimize_White.png", white, 0);
    titleButton("Maximize_White.png", white, 1);
    titleButton("Close_White.png", white, 2);
    const QColor dark(30, 30, 30);
    titleButton("Minimize.png", dark, 0);
    titleButton("Maximize.png", dark, 1);
    titleButton("Close.png", dark, 2);

    wordmark("Logo Qarn cmyk__ohne_Schatten.png", 360, 120, "QARN", makerGreen, none, "traffic radar systems");
    wordmark("Zal-R-Logo-White.png", 120, 60, "ZAL", white, none, QString(), false, true);
    wordmark("Zal-Final-Logo.png", 360, 120, "ZAL", tesBlue, none, "by Tessarine", true, true);
    wordmark("Pyr-Logo-White.png", 120, 60, "PYR", white, none, QString(), false);
    wordmark("Logo_Pyr.png", 360, 120, "PYR", pyrOrange, none, "traffic detection");
    wordmark("Tessarine-BlockLogo.png", 292, 120, "TESSARINE", white, tesBlue, "traffic solutions", false);

    // The site plan's logo box in the Tessarine look is drawn at a ninth of
    // its size, so it is stored large.
    wordmark("Zal_LogoBox.png", 1800, 720, "ZAL", white, tesBlue, "by Tessarine", true, true);

    // Icons the wizard, the playback panel and the recording dialogs name.
    I("Add.ico", makerGreen, [](QPainter &p, const QColor &c) { p.setPen(pen(c, 7)); p.drawLine(32, 16, 32, 48); p.drawLine(16, 32, 48, 32); });
    I("Trash.ico", QColor(200, 45, 45), [](QPainter &p, const QColor &c) {
        p.setPen(pen(c, 4)); p.setBrush(Qt::NoBrush); p.drawLine(16, 18, 48, 18); p.drawLine(27, 12, 37, 12);
        p.drawPolygon(QPolygonF({QPointF(20, 22), QPointF(44, 22), QPointF(41, 52), QPointF(23, 52)}));
        p.drawLine(29, 28, 29, 46); p.drawLine(35, 28, 35, 46); });
    I("edit.ico", makerDark, [](QPainter &p, const QColor &c) {
        p.setPen(pen(c, 6)); p.drawLine(18, 46, 44, 20); p.setPen(Qt::NoPen); p.setBrush(c);
        p.drawPolygon(QPolygonF({QPointF(14, 50), QPointF(16, 42), QPointF(22, 48)})); });
    I("Maps.ico", QColor(40, 110, 190), [](QPainter &p, const QColor &c) {
        p.setPen(pen(c, 4)); p.setBrush(Qt::NoBrush);
        // The fold lines below join the corners at x = 26 and x = 38; move them together.
        p.drawPolygon(QPolygonF({QPointF(12, 18), QPointF(26, 13), QPointF(38, 18), QPointF(52, 13), QPointF(52, 46), QPointF(38, 51), QPointF(26, 46), QPointF(12, 51)}));
        p.drawLine(26, 13, 26, 46); p.drawLine(38, 18, 38, 51); });
    I("balken.ico", makerDark, [](QPainter &p, const QColor &c) {
        // The three bars differ in height but all stand on y = 50.
        p.setPen(Qt::NoPen); p.setBrush(c); p.drawRect(QRectF(14, 34, 8, 16)); p.drawRect(QRectF(28, 22, 8, 28)); p.drawRect(QRectF(42, 14, 8, 36)); });
    I("Stop.ico", QColor(200, 45, 45), [](QPainter &p, const QColor &c) { p.setPen(Qt::NoPen); p.setBrush(c); p.drawRect(QRectF(20, 20, 24, 24)); });
    // Ignores the white it is given: without a tile the folder needs a colour of its own.
    icon("openFileIcon.png", none, white, [](QPainter &p, const QColor &) { gFolder(p, QColor(210, 150, 40)); });
    auto skip = [](QPainter &p, const QColor &c, bool forward, bool bar) {
        p.setPen(Qt::NoPen); p.setBrush(c);
        // Only the forward shape is written out; backward is its mirror image, x becoming 64 - x,
        // so the tip at 48 moves to 16.
        p.save(); if (!forward) { p.translate(64, 0); p.scale(-1, 1); }
        p.drawPolygon(QPolygonF({QPointF(14, 18), QPointF(32, 32), QPointF(14, 46)}));
        p.drawPolygon(QPolygonF({QPointF(30, 18), QPointF(48, 32), QPointF(30, 46)}));
        // The bar touches the tip of the second triangle and is mirrored along with it.
        if (bar) p.drawRect(QRectF(48, 18, 5, 28));
        p.restore(); };
    icon("fast_forward.png", none, makerDark, [&](QPainter &p, const QColor &c) { skip(p, c, true, false); });
    icon("fast_backwrad.png", none, makerDark, [&](QPainter &p, const QColor &c) { skip(p, c, false, false); });
    icon("button_skip_music_play_backward_first-512.png", none, makerDark, [&](QPainter &p, const QColor &c) { skip(p, c, false, true); }, 512);

    intro("logo.gif", makerDark, QColor(60, 200, 130), "Verdanta SE", "traffic radar workstation");
    intro("logo_pyr.gif", pyrGrey, pyrOrange, "PYR", "traffic detection");
    return 0;
}
