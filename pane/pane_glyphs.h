// How a pane draws its bytes: each code's glyph, found once per font, placed at
// the pane's own character widths, so that drawing a row needs no text layout.
// Codes without a glyph of their own draw as framed marks (pane_marks.h). One
// table serves every pane shown in a font; a code's glyph is looked up the first
// time that code is drawn, so a new pane or font costs only its widths.
#ifndef TALVOREN_PANE_GLYPHS_H
#define TALVOREN_PANE_GLYPHS_H

#include "pane/pane_lines.h"

#include <QFont>
#include <QGlyphRun>
#include <QRawFont>

#include <array>
#include <memory>
#include <vector>

class QPainter;

class PaneGlyphs
{
public:
    // The table for `font`, shared while any pane uses it.
    static std::shared_ptr<const PaneGlyphs> forFont(const QFont &font);

    explicit PaneGlyphs(const QFont &font);

    // Every code's width, marks included (line ends too: a pane that hides their
    // marks gives them no width).
    const PaneLines::Widths &widths() const { return widths_; }
    qreal ascent() const { return ascent_; }
    qreal height() const { return height_; }

    // Draws `n` bytes from `origin`, a point on the baseline, each `widths` wide;
    // a code of no width draws nothing.
    void draw(QPainter &painter, QPointF origin, const char *bytes, qsizetype n,
              const PaneLines::Widths &widths) const;

private:
    void findGlyph(uchar c) const;
    void drawMark(QPainter &painter, QPointF origin, uchar c, qreal width) const;

    QFont font_;
    QFont markFont_;
    PaneLines::Widths widths_{};
    qreal ascent_ = 0;
    qreal height_ = 1;
    // Found as codes first show.
    mutable std::vector<QRawFont> fonts_; // the font and the fallbacks that hold the glyphs
    mutable std::array<int, 256> fontOf_{}; // index into fonts_; -1 no glyph; -2 not looked up
    mutable std::array<quint32, 256> glyphOf_{};
    mutable std::array<QGlyphRun, 256> labels_{};
};

#endif
