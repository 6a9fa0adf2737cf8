#include "pane/console_painter.h"
#include "pane/console_screen.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QRect>

#include <cmath>
#include <utility>
#include <vector>

namespace {

QColor colorOf(quint32 color, const QColor &fallback)
{
    if (ConsoleScreen::kindOf(color) == ConsoleScreen::ColorKind::Default)
        return fallback;
    return QColor::fromRgb(QRgb(0xFF000000u | ConsoleScreen::rgbOf(color)));
}

struct Pens
{
    QColor fg;
    QColor bg;
    bool fillBg;
};

Pens pensOf(const ConsoleScreen::Cell &cell, const ConsoleLook &look, bool cursor)
{
    // Bold in one of the eight colours is drawn in its bright form, as xterm draws
    // it: curses programs draw light edges so on a background of the same colour.
    quint32 fg = cell.fg;
    if ((cell.attrs & ConsoleScreen::Bold) && ConsoleScreen::kindOf(fg) == ConsoleScreen::ColorKind::Indexed
        && (fg & 0xFF) < 8)
        fg += 8;
    Pens p{colorOf(fg, look.text), colorOf(cell.bg, look.base),
           ConsoleScreen::kindOf(cell.bg) != ConsoleScreen::ColorKind::Default};
    const bool inverse = ((cell.attrs & ConsoleScreen::Inverse) != 0) != cursor;
    if (inverse) {
        std::swap(p.fg, p.bg);
        p.fillBg = true;
    }
    return p;
}

} // namespace

ConsoleLook consoleLookFor(const QFont &font)
{
    ConsoleLook look;
    look.font = font;
    const QFontMetricsF metrics(font);
    look.cellWidth = std::max<qreal>(1, metrics.horizontalAdvance(QLatin1Char('M')));
    look.cellHeight = std::max(1, int(std::ceil(metrics.height())));
    return look;
}

void paintConsole(QPainter &painter, const ConsoleScreen &screen, const ConsoleLook &look, int firstRow,
                  const QRect &dirty, bool cursorShown, const ConsoleMark &mark)
{
    const int columns = screen.columns();
    const QFontMetricsF metrics(look.font);
    const qreal ascent = metrics.ascent();
    // A font for each mix of the attributes that change it, made once a paint.
    constexpr quint16 kFontAttrs = ConsoleScreen::Bold | ConsoleScreen::Italic | ConsoleScreen::Underline
                                   | ConsoleScreen::Strike;
    QFont fonts[kFontAttrs + 1];
    bool made[kFontAttrs + 1] = {};
    const auto fontFor = [&](quint16 attrs) -> const QFont & {
        const quint16 key = attrs & kFontAttrs;
        if (!made[key]) {
            QFont font = look.font;
            font.setBold((key & ConsoleScreen::Bold) != 0);
            font.setItalic((key & ConsoleScreen::Italic) != 0);
            font.setUnderline((key & ConsoleScreen::Underline) != 0);
            font.setStrikeOut((key & ConsoleScreen::Strike) != 0);
            fonts[key] = font;
            made[key] = true;
        }
        return fonts[key];
    };
    int fontSet = -1;
    const int cursorRow = screen.cursorRow();
    const int cursorColumn = screen.cursorColumn();
    std::vector<std::pair<int, char32_t>> run; // column and character of each cell
    // As many rows as the screen has: scrolled up, the screen's bottom rows are out of view.
    for (int row = firstRow; row < std::min(screen.rows(), firstRow + screen.rows()); ++row) {
        const int top = look.origin.y() + (row - firstRow) * look.cellHeight;
        if (top > dirty.bottom())
            break;
        if (top + look.cellHeight <= dirty.top())
            continue;
        int column = 0;
        while (column < columns) {
            const bool cursorHere = cursorShown && row == cursorRow;
            const ConsoleScreen::Cell first = screen.cell(row, column);
            const bool firstIsCursor = cursorHere && column == cursorColumn;
            // A run: cells of one look, the cursor's cell a run of its own.
            int end = column + 1;
            run.clear();
            bool plain = true; // ASCII alone: the run draws as one string
            const auto addCell = [&](int at, const ConsoleScreen::Cell &c) {
                run.emplace_back(at, c.ch == 0 ? U' ' : c.ch);
                plain = plain && c.ch < 0x80 && !c.wide;
            };
            addCell(column, first);
            if (first.wide)
                ++end;
            while (!firstIsCursor && end < columns && !(cursorHere && end == cursorColumn)) {
                const ConsoleScreen::Cell next = screen.cell(row, end);
                if (next.fg != first.fg || next.bg != first.bg || next.attrs != first.attrs)
                    break;
                addCell(end, next);
                end += next.wide ? 2 : 1;
            }
            end = std::min(end, columns);
            const Pens pens = pensOf(first, look, firstIsCursor);
            const QRectF box(look.origin.x() + column * look.cellWidth, top, (end - column) * look.cellWidth,
                             look.cellHeight);
            if (pens.fillBg)
                painter.fillRect(box, pens.bg);
            painter.setPen(pens.fg);
            if (fontSet != (first.attrs & kFontAttrs)) {
                fontSet = first.attrs & kFontAttrs;
                painter.setFont(fontFor(first.attrs));
            }
            if (plain) {
                QString text(qsizetype(run.size()), Qt::Uninitialized);
                for (std::size_t i = 0; i < run.size(); ++i)
                    text[qsizetype(i)] = QChar(char16_t(run[i].second));
                painter.drawText(QPointF(box.left(), top + ascent), text);
            } else {
                // Each cell at its own column, so that a glyph of another width
                // (a fallback font's) moves none after it.
                for (const auto &[at, ch] : run)
                    painter.drawText(QPointF(look.origin.x() + at * look.cellWidth, top + ascent),
                                     QString::fromUcs4(&ch, 1));
            }
            column = end;
        }
        // Over the cells, so that it shows on a coloured background too.
        if (row == mark.row && mark.to > mark.from)
            painter.fillRect(QRectF(look.origin.x() + mark.from * look.cellWidth, top,
                                    (mark.to - mark.from) * look.cellWidth, look.cellHeight),
                             mark.color);
    }
}
