// How a pane draws its bytes: each code's glyph, found once per font, placed at
// the pane's own character widths. Drawing a row then needs no text layout.
#ifndef TALVOREN_PANE_GLYPHS_H
#define TALVOREN_PANE_GLYPHS_H

#include "window/pane_lines.h"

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

private:
    std::vector<QRawFont> fonts_; // the font and the fallbacks that hold the glyphs
    std::array<int, 256> fontOf_{};   // index into fonts_, -1 for no glyph
    std::array<quint32, 256> glyphOf_{};
    PaneLines::Widths widths_{};
    qreal ascent_ = 0;
    qreal height_ = 1;
};

#endif
