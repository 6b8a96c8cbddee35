// Texts drawn as one glyph run leave the pixels Qt's own text drawing leaves
// (QPainter::drawText with the line's top at the same point): for several
// fonts, positions within a pixel, pens and a clip that cuts the text. Texts
// the glyph run cannot draw exactly are refused and leave the image as it
// was: another character, a painter that scales, and everything while stock
// drawing is on.

// test-options: FONTSETS

#include <QtTest>

#include <QFontDatabase>
#include <QPainter>

#include "drawingpath.h"
#include "plaintextglyphs.h"

namespace {

const QString kAlphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789;.:_-+/, ");

QFont appFont(int pixelSize = 0, bool bold = false)
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    if (pixelSize > 0)
        f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

QImage blank(const QColor &base)
{
    QImage image(240, 44, QImage::Format_RGB32);
    image.fill(base);
    return image;
}

void preparePainter(QPainter &p, const QColor &pen, const QRect &clip)
{
    p.translate(3, 2);  // the view's offset in its window
    if (!clip.isNull())
        p.setClipRect(clip);
    p.setPen(pen);
}

} // namespace

class TestPlainTextGlyphs : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { drawing::setStockDrawing(false); }

    void sameAsDrawText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QFont>("font");
        QTest::addColumn<QPointF>("at");
        QTest::addColumn<QColor>("pen");
        QTest::addColumn<QColor>("base");
        QTest::addColumn<QRect>("clip");
        QTest::addColumn<bool>("kerned");
        const QColor black(Qt::black), white(Qt::white);
        for (int k = 0; k < 8; ++k)
            QTest::addRow("x +%d/8", k) << "12.5 / -3" << appFont() << QPointF(4 + k / 8.0, 6)
                                        << black << white << QRect() << false;
        QTest::newRow("x and y odd") << "-0.007" << appFont() << QPointF(7.3183, 5.61) << black
                                     << white << QRect() << false;
        QTest::newRow("bold") << "1,25 : 7" << appFont(0, true) << QPointF(5.25, 6.4) << black
                              << white << QRect() << false;
        QTest::newRow("larger") << "3/5" << appFont(24) << QPointF(4.6, 2.2) << black << white
                                << QRect() << false;
        QTest::newRow("light on dark") << "-42.75" << appFont() << QPointF(4.4, 6)
                                       << QColor(250, 250, 245) << QColor(30, 30, 40) << QRect() << false;
        QTest::newRow("clipped") << "123456.789" << appFont() << QPointF(4.3, 6) << black << white
                                 << QRect(20, 9, 30, 6) << false;
        QTest::newRow("line letters") << "SENSOR 2;MODE 12;ZONE 3" << appFont()
                                      << QPointF(2.45, 6) << black << white << QRect() << false;
        QTest::newRow("underscores meet") << "____" << appFont(0, true) << QPointF(4.3, 6) << black
                                          << white << QRect() << false;
        // Pairs that fonts kern: drawing them glyph by glyph would put them
        // apart where laid-out text moves them together.
        QTest::newRow("kerned AV") << "AVAV" << appFont() << QPointF(4.3, 6) << black << white
                                   << QRect() << true;
        QTest::newRow("kerned TA LT") << "TAL 7LT" << appFont() << QPointF(4.6, 6) << black
                                      << white << QRect() << true;
        QTest::newRow("kerned larger") << "WAY P." << appFont(24) << QPointF(4.2, 2.2) << black
                                       << white << QRect() << true;
    }
    void sameAsDrawText()
    {
        QFETCH(QString, text);
        QFETCH(QFont, font);
        QFETCH(QPointF, at);
        QFETCH(QColor, pen);
        QFETCH(QColor, base);
        QFETCH(QRect, clip);
        QFETCH(bool, kerned);
        if (kerned) {
            const QFontMetricsF fm(font);
            qreal apart = 0;
            for (const QChar c : text)
                apart += fm.horizontalAdvance(c);
            if (qFuzzyCompare(fm.horizontalAdvance(text), apart))
                QSKIP("this font does not kern these pairs");
        }
        PlainTextGlyphs glyphs(kAlphabet);
        QImage ours = blank(base);
        bool drawn = false;
        {
            QPainter p(&ours);
            preparePainter(p, pen, clip);
            drawn = glyphs.draw(&p, at, text.constData(), text.size(), font);
        }
        QCOMPARE(drawn, glyphs.isPlain(text.constData(), text.size(), font));
        if (!drawn) {
            // Refused: the caller lays the text out; nothing was drawn.
            QCOMPARE(ours, blank(base));
            if (!kerned)
                QSKIP("the font substitutes within this text: it is laid out instead");
            return;
        }
        QImage theirs = blank(base);
        {
            QPainter p(&theirs);
            preparePainter(p, pen, clip);
            p.setFont(font);
            p.drawText(QRectF(at, QSizeF(1000, 1000)), Qt::AlignLeft | Qt::AlignTop, text);
        }
        QVERIFY(ours != blank(base));
        QCOMPARE(ours, theirs);
    }

    // What draw() refuses leaves the image untouched, so that the caller's
    // own drawing is the only one.
    void refused_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<bool>("stock");
        QTest::newRow("lower case") << "abc" << 1.0 << false;
        QTest::newRow("beyond ASCII") << QString::fromUtf8("12\u00b0") << 1.0 << false;
        QTest::newRow("scaled painter") << "12.5" << 1.5 << false;
        QTest::newRow("stock drawing") << "12.5" << 1.0 << true;
    }
    void refused()
    {
        QFETCH(QString, text);
        QFETCH(qreal, scale);
        QFETCH(bool, stock);
        drawing::setStockDrawing(stock);
        PlainTextGlyphs glyphs(kAlphabet);
        QImage image = blank(Qt::white);
        QPainter p(&image);
        p.scale(scale, scale);
        QVERIFY(!glyphs.draw(&p, QPointF(4, 6), text.constData(), text.size(), appFont()));
        p.end();
        QCOMPARE(image, blank(Qt::white));
    }

    // A text's width is the sum of its advances, never narrower than what
    // laying it out gives (the rows are sized by it), and for a line without
    // kerned pairs no more than the pixel to spare wider.
    void widthCoversLayout_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("kerned");
        QTest::newRow("line") << "MZ;2024.01.02_03.06.48.416;50;87.25;60;2;0;0;1;9076;8.44" << false;
        QTest::newRow("kerned pairs") << "AVAVAV WA.TA LY" << true;
        QTest::newRow("Latin-1") << QString::fromUtf8("\u00c4\u00d6 12") << true;
        QTest::newRow("other script") << QString::fromUtf8("HB;\u4e2d\u6587") << true;
    }
    void widthCoversLayout()
    {
        QFETCH(QString, text);
        QFETCH(bool, kerned);
        PlainTextGlyphs glyphs(kAlphabet);
        const QFont font = appFont();
        const qreal laid = QFontMetricsF(font).horizontalAdvance(text);
        const int width = glyphs.textWidth(text, font);
        QVERIFY2(width >= laid, qPrintable(QStringLiteral("%1 < %2").arg(width).arg(laid)));
        if (!kerned && glyphs.isPlain(text.constData(), text.size(), font))
            QVERIFY2(width <= laid + 2, qPrintable(QStringLiteral("%1 > %2 + 2").arg(width).arg(laid)));
    }
};

QTEST_MAIN(TestPlainTextGlyphs)
#include "tst_plaintextglyphs.moc"
