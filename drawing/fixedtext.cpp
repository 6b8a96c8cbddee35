#include "fixedtext.h"

#include "drawingpath.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace drawing {
namespace {

// The decimal digits of `n`, written backwards so that they end just before
// `end`; returns where they begin.
QChar *digitsBefore(QChar *end, qulonglong n)
{
    do {
        *--end = QLatin1Char(char('0' + n % 10));
        n /= 10;
    } while (n);
    return end;
}

} // namespace

int integerText(qlonglong v, QChar *out)
{
    // The magnitude as unsigned, so that the most negative value works too.
    const qulonglong n = v < 0 ? 0 - qulonglong(v) : qulonglong(v);
    QChar text[kIntegerChars];
    QChar *const end = text + kIntegerChars;
    QChar *at = digitsBefore(end, n);
    if (v < 0)
        *--at = QLatin1Char('-');
    std::copy(at, end, out);
    return int(end - at);
}

int fixed2(float v, QChar *out)
{
    if (stockDrawing()) {
        const QString text = QString::number(double(v), 'f', 2);
        const int n = std::min<int>(text.size(), kFixed2Chars);
        std::copy(text.constData(), text.constData() + n, out);
        return n;
    }
    const double d = double(v);
    const double hundredths = std::floor(std::fabs(d) * 100.0 + 0.5);
    if (hundredths == 0.0) {
        // Rounds to zero: Qt's text, which depends on the sign only (zero,
        // negative zero, a little above or below zero), worked out once per
        // case. Such cells are common (a flat sensor's heights and
        // elevations) and Qt's own formatting of them is slow.
        static const QString zeroTexts[4] = {
            QString::number(0.0, 'f', 2), QString::number(-0.0, 'f', 2),
            QString::number(0.001, 'f', 2), QString::number(-0.001, 'f', 2)};
        const QString &text = zeroTexts[d == 0.0 ? (std::signbit(d) ? 1 : 0) : (d > 0.0 ? 2 : 3)];
        std::copy(text.constData(), text.constData() + text.size(), out);
        return text.size();
    }
    if (!(std::fabs(d) < 1e9) && std::isfinite(d)) {
        // From 1e9 on every float is a whole number (their spacing there is
        // 64 and more), so the text is its exact digits and ".00". Qt's own
        // formatting of such values goes through big-number arithmetic, and
        // the target table shows FLT_MAX ("no alternative velocity") in three
        // columns of nearly every row. The magnitude, a 24-bit mantissa
        // shifted left by at most 104, fits in 128 bits.
        int exponent = 0;
        const float fraction = std::frexp(std::fabs(v), &exponent);
        const auto mantissa = static_cast<unsigned __int128>(std::ldexp(fraction, 24));
        unsigned __int128 n = mantissa << (exponent - 24);
        QChar text[48];
        QChar *const end = text + 48;
        QChar *at = end;
        *--at = QLatin1Char('0');
        *--at = QLatin1Char('0');
        *--at = QLatin1Char('.');
        constexpr qulonglong kChunk = 10000000000000000000ULL;  // 10^19
        while (n > std::numeric_limits<qulonglong>::max()) {
            qulonglong low = qulonglong(n % kChunk);
            n /= kChunk;
            for (int k = 0; k < 19; ++k, low /= 10)
                *--at = QLatin1Char(char('0' + low % 10));
        }
        at = digitsBefore(at, qulonglong(n));
        if (d < 0)
            *--at = QLatin1Char('-');
        std::copy(at, end, out);
        return int(end - at);
    }
    // Not finite: Qt's text.
    if (!std::isfinite(d)) {
        const QString text = QString::number(d, 'f', 2);
        const int n = std::min<int>(text.size(), kFixed2Chars);
        std::copy(text.constData(), text.constData() + n, out);
        return n;
    }
    const qulonglong n = qulonglong(hundredths);
    QChar text[24];
    QChar *const end = text + 24;
    QChar *at = digitsBefore(end, n % 100);
    if (at == end - 1)
        *--at = QLatin1Char('0');
    *--at = QLatin1Char('.');
    at = digitsBefore(at, n / 100);
    if (d < 0)
        *--at = QLatin1Char('-');
    std::copy(at, end, out);
    return int(end - at);
}

QString fixed2(float v)
{
    QChar text[kFixed2Chars];
    return QString(text, fixed2(v, text));
}

} // namespace drawing
