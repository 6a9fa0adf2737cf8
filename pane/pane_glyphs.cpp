#include "pane/pane_glyphs.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QTextLayout>
#include <QVarLengthArray>

#include <algorithm>

void PaneGlyphs::setFont(const QFont &font, const std::array<QChar, 256> &shown)
{
    fonts_.clear();
    const QFontMetricsF metrics(font);
    ascent_ = metrics.ascent();
    height_ = metrics.height();
    hexFont_ = font;
    hexFont_.setPointSizeF(font.pointSizeF() > 0 ? font.pointSizeF() * 0.75 : font.pointSizeF());
    if (font.pointSizeF() <= 0)
        hexFont_.setPixelSize(std::max(1, font.pixelSize() * 3 / 4));
    const QFontMetricsF hexMetrics(hexFont_);
    hexAscent_ = hexMetrics.ascent();
    const qreal hexWidth = hexMetrics.horizontalAdvance(QStringLiteral("8F")) + 5;
    for (std::size_t c = 0; c < shown.size(); ++c) {
        fontOf_[c] = -1;
        if (isHexBoxed(uchar(c))) {
            widths_[c] = hexWidth;
            continue;
        }
        widths_[c] = metrics.horizontalAdvance(shown[c]);
        // The layout finds the glyph, in a fallback font if the font has none.
        QTextLayout layout(QString(shown[c]), font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        if (runs.isEmpty() || runs.front().glyphIndexes().isEmpty())
            continue;
        const QRawFont raw = runs.front().rawFont();
        auto known = std::find(fonts_.begin(), fonts_.end(), raw);
        if (known == fonts_.end())
            known = fonts_.insert(fonts_.end(), raw);
        fontOf_[c] = int(known - fonts_.begin());
        glyphOf_[c] = runs.front().glyphIndexes().front();
    }
}

void PaneGlyphs::draw(QPainter &painter, QPointF origin, const char *bytes, qsizetype n) const
{
    QVarLengthArray<quint32, 256> glyphs;
    QVarLengthArray<QPointF, 256> positions;
    for (std::size_t f = 0; f < fonts_.size(); ++f) {
        glyphs.clear();
        positions.clear();
        qreal x = origin.x();
        for (qsizetype i = 0; i < n; ++i) {
            const auto c = uchar(bytes[i]);
            if (fontOf_[c] == int(f)) {
                glyphs.append(glyphOf_[c]);
                positions.append(QPointF(x, origin.y()));
            }
            x += widths_[c];
        }
        if (glyphs.isEmpty())
            continue;
        QGlyphRun run;
        run.setRawFont(fonts_[f]);
        run.setRawData(glyphs.constData(), positions.constData(), int(glyphs.size()));
        painter.drawGlyphRun(QPointF(0, 0), run);
    }
    qreal x = origin.x();
    for (qsizetype i = 0; i < n; ++i) {
        const auto c = uchar(bytes[i]);
        if (isHexBoxed(c))
            drawHexBox(painter, QPointF(x, origin.y()), c);
        x += widths_[c];
    }
}

void PaneGlyphs::drawHexBox(QPainter &painter, QPointF origin, uchar c) const
{
    const QRectF box(origin.x() + 1, origin.y() - ascent_ + 1, widths_[c] - 2, height_ - 2);
    const QFont font = painter.font();
    painter.setFont(hexFont_);
    painter.drawRect(box.adjusted(0, 0, -1, -1));
    painter.drawText(QPointF(box.left() + 1.5, box.center().y() + hexAscent_ / 2 - 1),
                     QString::number(c, 16).toUpper());
    painter.setFont(font);
}
