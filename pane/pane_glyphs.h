// How a pane draws its bytes: each code's glyph, found once per font, placed at
// the pane's own character widths. Drawing a row then needs no text layout.
// Codes 0x80 to 0x9F have no picture of their own: they show as their two hex
// digits in a small box, so that no two of them look alike.
#ifndef TALVOREN_PANE_GLYPHS_H
#define TALVOREN_PANE_GLYPHS_H

#include "pane/pane_lines.h"

#include <QFont>
#include <QRawFont>

#include <array>
#include <vector>

class QPainter;

class PaneGlyphs
{
public:
    // `shown` gives the character that stands for each code on screen.
    void setFont(const QFont &font, const std::array<QChar, 256> &shown);

    const PaneLines::Widths &widths() const { return widths_; }
    qreal ascent() const { return ascent_; }
    qreal height() const { return height_; }

    // Draws `n` bytes from `origin`, a point on the baseline.
    void draw(QPainter &painter, QPointF origin, const char *bytes, qsizetype n) const;

    static bool isHexBoxed(uchar c) { return c >= 0x80 && c < 0xA0; }

private:
    void drawHexBox(QPainter &painter, QPointF origin, uchar c) const;

    std::vector<QRawFont> fonts_; // the font and the fallbacks that hold the glyphs
    std::array<int, 256> fontOf_{};   // index into fonts_, -1 for no glyph
    std::array<quint32, 256> glyphOf_{};
    PaneLines::Widths widths_{};
    QFont hexFont_;
    qreal hexAscent_ = 0;
    qreal ascent_ = 0;
    qreal height_ = 1;
};

#endif
