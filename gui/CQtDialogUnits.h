#pragma once
#include <QFont>
#include <QRect>
#include <QSize>

// Dialog units of a font, measured the way the Windows dialog manager measures them:
// the horizontal base is the average width of the 52 Latin letters, the vertical base
// the character height; a horizontal unit is a quarter of the first, a vertical unit an
// eighth of the second, rounded to the nearest pixel.
class CQtDialogUnits {
public:
    explicit CQtDialogUnits(const QFont& font);
    CQtDialogUnits(int baseX, int baseY) : m_baseX(baseX), m_baseY(baseY) {}

    int BaseX() const { return m_baseX; }
    int BaseY() const { return m_baseY; }

    int ToPixelsX(int units) const;
    int ToPixelsY(int units) const;
    QRect ToPixels(const QRect& units) const;
    QSize ToPixels(const QSize& units) const;

private:
    int m_baseX;
    int m_baseY;
};

// a * b / c rounded half away from zero, as Windows' MulDiv rounds.
int MulDiv(int a, int b, int c);
