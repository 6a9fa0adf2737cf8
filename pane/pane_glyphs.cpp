#include "pane/pane_glyphs.h"
#include "pane/pane_marks.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QTextLayout>
#include <QVarLengthArray>

#include <algorithm>

namespace {
constexpr int kNotLookedUp = -2;
constexpr int kNoGlyph = -1;
// Room around a mark's label, in pixels: frame, padding and a gap to its neighbours.
constexpr qreal kMarkRoom = 6;

// The first glyph run of `text` laid out in `font`, fallback fonts included.
QGlyphRun layOut(const QString &text, const QFont &font)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    return runs.isEmpty() ? QGlyphRun() : runs.front();
}
} // namespace

std::shared_ptr<const PaneGlyphs> PaneGlyphs::forFont(const QFont &font)
{
    // Weak, so that a table goes with its last pane and none outlives the application.
    static QHash<QString, std::weak_ptr<const PaneGlyphs>> tables;
    const QString key = font.key();
    if (std::shared_ptr<const PaneGlyphs> known = tables.value(key).lock())
        return known;
    auto table = std::make_shared<const PaneGlyphs>(font);
    tables.insert(key, table);
    return table;
}

PaneGlyphs::PaneGlyphs(const QFont &font)
    : font_(font)
    , markFont_(font)
{
    const QFontMetricsF metrics(font);
    ascent_ = metrics.ascent();
    height_ = metrics.height();
    // Labels a little smaller than the text, so that a box around them fits the row
    // and still stands taller than a lower-case letter.
    if (font.pointSizeF() > 0)
        markFont_.setPointSizeF(font.pointSizeF() * 0.72);
    else
        markFont_.setPixelSize(std::max(1, font.pixelSize() * 72 / 100));
    const QFontMetricsF markMetrics(markFont_);
    fontOf_.fill(kNotLookedUp);
    for (int c = 0; c < 256; ++c) {
        widths_[c] = PaneMarks::isMark(uchar(c)) ? markMetrics.horizontalAdvance(PaneMarks::label(uchar(c))) + kMarkRoom
                                                 : metrics.horizontalAdvance(QChar(char16_t(c)));
    }
}

void PaneGlyphs::findGlyph(uchar c) const
{
    fontOf_[c] = kNoGlyph;
    if (PaneMarks::isMark(c)) {
        labels_[c] = layOut(PaneMarks::label(c), markFont_);
        return;
    }
    // The layout finds the glyph, in a fallback font if the font has none.
    const QGlyphRun run = layOut(QString(QChar(char16_t(c))), font_);
    if (run.glyphIndexes().isEmpty())
        return;
    const QRawFont raw = run.rawFont();
    auto known = std::find(fonts_.begin(), fonts_.end(), raw);
    if (known == fonts_.end())
        known = fonts_.insert(fonts_.end(), raw);
    fontOf_[c] = int(known - fonts_.begin());
    glyphOf_[c] = run.glyphIndexes().front();
}

void PaneGlyphs::draw(QPainter &painter, QPointF origin, const char *bytes, qsizetype n,
                      const PaneLines::Widths &widths) const
{
    bool anyMark = false;
    for (qsizetype i = 0; i < n; ++i) {
        const auto c = uchar(bytes[i]);
        if (fontOf_[c] == kNotLookedUp)
            findGlyph(c);
        anyMark = anyMark || PaneMarks::isMark(c);
    }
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
            x += widths[c];
        }
        if (glyphs.isEmpty())
            continue;
        QGlyphRun run;
        run.setRawFont(fonts_[f]);
        run.setRawData(glyphs.constData(), positions.constData(), int(glyphs.size()));
        painter.drawGlyphRun(QPointF(0, 0), run);
    }
    if (!anyMark)
        return;
    qreal x = origin.x();
    for (qsizetype i = 0; i < n; ++i) {
        const auto c = uchar(bytes[i]);
        if (PaneMarks::isMark(c) && widths[c] > 0)
            drawMark(painter, QPointF(x, origin.y()), c, widths[c]);
        x += widths[c];
    }
}

void PaneGlyphs::drawMark(QPainter &painter, QPointF origin, uchar c, qreal width) const
{
    const QRectF box(origin.x() + 1, origin.y() - ascent_ + 1, width - 2, height_ - 2);
    painter.save();
    QColor shade = painter.pen().color();
    shade.setAlphaF(0.12f);
    painter.fillRect(box, shade);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(box.adjusted(0.5, 0.5, -0.5, -0.5));
    const QGlyphRun &label = labels_[c];
    if (!label.glyphIndexes().isEmpty()) {
        const QRectF bounds = label.boundingRect();
        // The label's ink centred in the box.
        const QPointF at(box.center().x() - bounds.center().x(), box.center().y() - bounds.center().y());
        painter.drawGlyphRun(at, label);
    }
    painter.restore();
}
