/*
 * Measures a font once into two pixel bases and scales dialog units by them, with each conversion
 * going through MulDiv so that all of them round alike.
 */
#include "gui/CQtDialogUnits.h"

#include <QFontMetrics>

#include <cstdlib>

namespace {

constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

int AverageCharWidth(const QFontMetrics& metrics)
{
    const int width = metrics.horizontalAdvance(QString::fromLatin1(kLetters));
    // Divides by 52 in two steps, rounding a half up: a total width of 390 gives 15, then (15 + 1)
    // / 2 = 8.
    return (width / 26 + 1) / 2;
}

}  // namespace

int MulDiv(int a, int b, int c)
{
    if (c == 0)
        return -1;
    const long long product = static_cast<long long>(a) * b;
    const long long divisor = std::llabs(static_cast<long long>(c));
    // The magnitude is rounded and the sign put back afterwards: 7 * 6 / 4 is (42 + 2) / 4 = 11,
    // and -7 * 6 / 4 is -11.
    const long long magnitude = (std::llabs(product) + divisor / 2) / divisor;
    return static_cast<int>((product < 0) != (c < 0) ? -magnitude : magnitude);
}

CQtDialogUnits::CQtDialogUnits(const QFont& font)
{
    const QFontMetrics metrics(font);
    m_baseX = AverageCharWidth(metrics);
    m_baseY = metrics.height();
}

int CQtDialogUnits::ToPixelsX(int units) const { return MulDiv(units, m_baseX, 4); }

int CQtDialogUnits::ToPixelsY(int units) const { return MulDiv(units, m_baseY, 8); }

QRect CQtDialogUnits::ToPixels(const QRect& units) const
{
    // Windows maps the edges, not the size, so adjacent controls never overlap by rounding.
    const int left = ToPixelsX(units.x());
    const int top = ToPixelsY(units.y());
    // With a base of 6, x 1 and width 1 span pixels 2 to 3, one pixel, though the width alone
    // converts to 2.
    const int right = ToPixelsX(units.x() + units.width());
    const int bottom = ToPixelsY(units.y() + units.height());
    return QRect(left, top, right - left, bottom - top);
}

QSize CQtDialogUnits::ToPixels(const QSize& units) const
{
    return QSize(ToPixelsX(units.width()), ToPixelsY(units.height()));
}
