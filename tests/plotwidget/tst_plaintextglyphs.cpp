// Glyphs copied from tiles leave exactly the pixels the painter's own glyph
// drawing leaves on the same background: for several fonts, positions within
// a pixel, pens and backgrounds (opaque and translucent over a base), under a
// clip that cuts the text, and when two glyphs' pixels overlap (drawn by the
// painter then). A full tile cache is emptied and fills again.

// test-options: FONTSETS

#include <QtTest>

#include <QFontDatabase>
#include <QPainter>

#include "plaintextglyphs.h"

namespace {

const QString kAlphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789;.:_-+/, ");

QImage background(QImage::Format format, const QColor &base, const QColor &over)
{
    QImage image(200, 40, format);
    QPainter p(&image);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(image.rect(), base);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (over.isValid())
        p.fillRect(image.rect(), over);
    return image;
}

struct Case {
    QFont font;
    QPointF at;
    QColor pen, base, over;
    QRect clip;  // none when null
    QImage::Format format = QImage::Format_RGB32;
};

// Draws `text` onto `image`: with the tiles when `tiles`, else as the
// painter draws glyphs.
void drawOn(QImage &image, PlainTextGlyphs &glyphs, const QString &text, const Case &c, bool tiles)
{
    QPainter p(&image);
    p.translate(3, 2);  // the view's offset in its window
    if (!c.clip.isNull())
        p.setClipRect(c.clip);
    p.setPen(c.pen);
    const bool drawn = tiles ? glyphs.draw(&p, c.at, text.constData(), text.size(), c.font, c.base, c.over)
                             : glyphs.draw(&p, c.at, text.constData(), text.size(), c.font);
    QVERIFY(drawn);
}

QFont appFont(int pixelSize = 0, bool bold = false)
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    if (pixelSize > 0)
        f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

// Makes and checks the tiles of `text`'s glyphs: each glyph drawn alone
// where the text puts it, unclipped, as other cells would.
void learn(PlainTextGlyphs &glyphs, const QString &text, const Case &c)
{
    Case one = c;
    one.clip = QRect();
    for (int i = 0; i < text.size(); ++i) {
        QImage image = background(c.format, c.base, c.over);
        drawOn(image, glyphs, text.mid(i, 1), one, true);
        one.at.rx() += glyphs.advance(text.at(i).unicode(), c.font);
    }
}

// The tiled drawing (after the tiles were made and checked) against the
// painter's own; `tiled` tells whether the text came from tiles.
void compare(const QString &text, const Case &c, bool *tiled)
{
    PlainTextGlyphs glyphs(kAlphabet);
    QImage theirs = background(c.format, c.base, c.over);
    drawOn(theirs, glyphs, text, c, false);
    QImage first = background(c.format, c.base, c.over);
    drawOn(first, glyphs, text, c, true);
    QCOMPARE(first, theirs);  // made the tiles, or drew from them
    learn(glyphs, text, c);
    const quint64 before = PlainTextGlyphs::tileStats().tiledRuns;
    QImage ours = background(c.format, c.base, c.over);
    drawOn(ours, glyphs, text, c, true);
    *tiled = PlainTextGlyphs::tileStats().tiledRuns > before;
    QVERIFY(!PlainTextGlyphs::tileStats().mismatch);
    if (ours != theirs) {
        for (int y = 0; y < ours.height(); ++y)
            for (int x = 0; x < ours.width(); ++x)
                if (ours.pixel(x, y) != theirs.pixel(x, y))
                    QFAIL(qPrintable(QStringLiteral("pixel %1,%2: %3 instead of %4")
                                         .arg(x).arg(y).arg(ours.pixel(x, y), 8, 16)
                                         .arg(theirs.pixel(x, y), 8, 16)));
    }
}

} // namespace

class TestPlainTextGlyphs : public QObject
{
    Q_OBJECT

private slots:
    void init() { PlainTextGlyphs::resetTiles(); }

    void sameAsPainter_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QFont>("font");
        QTest::addColumn<QPointF>("at");
        QTest::addColumn<QColor>("pen");
        QTest::addColumn<QColor>("base");
        QTest::addColumn<QColor>("over");
        QTest::addColumn<QRect>("clip");
        QTest::addColumn<int>("format");
        const QColor black(Qt::black), white(Qt::white);
        const int rgb32 = QImage::Format_RGB32;
        // Every eighth of a pixel across, and a few odd offsets.
        for (int k = 0; k < 8; ++k)
            QTest::addRow("x +%d/8", k) << "12.5 / -3" << appFont() << QPointF(4 + k / 8.0, 6)
                                        << black << white << QColor() << QRect() << rgb32;
        QTest::newRow("x and y odd") << "-0.007" << appFont() << QPointF(7.3183, 5.61) << black
                                     << white << QColor() << QRect() << rgb32;
        QTest::newRow("y half") << "4096" << appFont() << QPointF(2, 9.5) << black << white
                                << QColor() << QRect() << rgb32;
        QTest::newRow("bold") << "1,25 : 7" << appFont(0, true) << QPointF(5.25, 6.4) << black
                              << white << QColor() << QRect() << rgb32;
        QTest::newRow("larger") << "3/5" << appFont(24) << QPointF(4.6, 2.2) << black << white
                                << QColor() << QRect() << rgb32;
        QTest::newRow("light on dark") << "-42.75" << appFont() << QPointF(4.4, 6)
                                       << QColor(250, 250, 245) << QColor(30, 30, 40) << QColor()
                                       << QRect() << rgb32;
        QTest::newRow("coloured") << "99.9" << appFont() << QPointF(4.125, 6) << QColor(200, 0, 0)
                                  << QColor(200, 200, 200) << QColor() << QRect() << rgb32;
        QTest::newRow("translucent cell") << "17 / 3" << appFont() << QPointF(4.7, 6.5) << black
                                          << white << QColor(255, 255, 0, 150) << QRect() << rgb32;
        QTest::newRow("translucent on grey") << "0.25" << appFont() << QPointF(4.2, 6) << black
                                             << QColor(239, 239, 239) << QColor(230, 210, 210, 180)
                                             << QRect() << rgb32;
        QTest::newRow("clipped") << "123456.789" << appFont() << QPointF(4.3, 6) << black << white
                                 << QColor() << QRect(20, 9, 30, 6) << rgb32;
        QTest::newRow("premultiplied") << "42;0.5:17" << appFont() << QPointF(3.6, 6) << black
                                       << white << QColor() << QRect()
                                       << int(QImage::Format_ARGB32_Premultiplied);
        QTest::newRow("line letters") << "SENSOR 2;MODE 12" << appFont() << QPointF(2.45, 6)
                                      << black << white << QColor() << QRect() << rgb32;
    }
    void sameAsPainter()
    {
        QFETCH(QString, text);
        QFETCH(QFont, font);
        QFETCH(QPointF, at);
        QFETCH(QColor, pen);
        QFETCH(QColor, base);
        QFETCH(QColor, over);
        QFETCH(QRect, clip);
        QFETCH(int, format);
        Case c{font, at, pen, base, over, clip, QImage::Format(format)};
        bool tiled = false;
        compare(text, c, &tiled);
        if (QTest::currentTestFailed())
            return;
        const PlainTextGlyphs::TileStats s = PlainTextGlyphs::tileStats();
        // Either the text came from tiles, or two of its glyphs overlap.
        QVERIFY2(tiled || s.overlaps > 0, "drawn by the painter although its tiles were checked");
    }

    // Glyphs whose pixels run into each other are drawn by the painter,
    // even when each glyph's tile has been checked on its own.
    void overlappingGlyphs()
    {
        PlainTextGlyphs glyphs(kAlphabet);
        const QFont font = appFont(0, true);
        const QString text = QStringLiteral("____");
        Case c{font, QPointF(4.3, 6), Qt::black, Qt::white, QColor(), QRect()};
        learn(glyphs, text, c);
        QImage theirs = background(c.format, c.base, c.over);
        drawOn(theirs, glyphs, text, c, false);
        QImage ours = background(c.format, c.base, c.over);
        const quint64 overlaps = PlainTextGlyphs::tileStats().overlaps;
        drawOn(ours, glyphs, text, c, true);
        QCOMPARE(ours, theirs);
        QVERIFY(PlainTextGlyphs::tileStats().overlaps > overlaps);
    }

    // More keys than the cache holds: it is emptied, fills again, and what
    // it draws stays right.
    void cacheEmptiedWhenFull()
    {
        PlainTextGlyphs glyphs(kAlphabet);
        const QString text = QStringLiteral("0123456789");
        Case c{appFont(), QPointF(4.3, 6), Qt::black, Qt::white, QColor(), QRect()};
        int pen = 0;
        while (PlainTextGlyphs::tileStats().emptied == 0 && pen < 2 * PlainTextGlyphs::kMaxTiles) {
            c.pen = QColor::fromRgb(pen % 256, pen / 256, 0);
            QImage image = background(c.format, c.base, c.over);
            drawOn(image, glyphs, text, c, true);
            ++pen;
        }
        QCOMPARE(PlainTextGlyphs::tileStats().emptied, quint64(1));
        QVERIFY(PlainTextGlyphs::tileStats().tiles <= PlainTextGlyphs::kMaxTiles);
        c.pen = Qt::black;
        bool tiled = false;
        compare(text, c, &tiled);
        QVERIFY(tiled);
    }
};

QTEST_MAIN(TestPlainTextGlyphs)
#include "tst_plaintextglyphs.moc"
