// The pane's view: its font and rows, scrolling, painting (text rows or the hex
// view's rows of 16 bytes), the caret's blink, and where each character stands.
#include "pane/terminal_pane.h"
#include "pane/clock_text.h"
#include "pane/hex_dump.h"
#include "pane/pane_marks.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVarLengthArray>

#include <algorithm>

namespace {

// Room between the frame and the text, as a Qt text box leaves it.
constexpr int kMargin = 4;
// A marked row's bar in the margin: the purple of the rules' marks.
constexpr QRgb kMarkColour = 0xff6a1b9a;
// kHexColumn and kCharColumn are the cells where byte 0's hex pair and byte 0's character stand in
// a row that HexDump::row builds; byte i then sits at hexColumnOf(i) and at kCharColumn + i, which
// is how the looks array and placeAt address the row.
constexpr int kHexColumn = HexDump::hexColumn(0);
constexpr int kCharColumn = HexDump::characterColumn(0);
constexpr int hexColumnOf(qsizetype i)
{
    return HexDump::hexColumn(i);
}

// The order counts: every value from Highlight up stands for a colour in HighlightLooks, and
// paintHexRows tests look >= Look::Highlight; as a uchar there are at most 251 such looks.
enum class Look : uchar
{
    Plain,
    Sent,
    Received,
    Match,
    Selected,
    Highlight, // and on: the highlight colours of the paint, in order
};

// The highlight colours one paint meets, each a look of its own.
class HighlightLooks
{
public:
    // A linear search of the colours met so far in this paint; a new colour is appended and gets
    // the next look, so the first two colours become Look(5) and Look(6).
    Look lookOf(QRgb colour)
    {
        for (int i = 0; i < colours_.size(); ++i) {
            if (colours_[i] == colour)
                return Look(int(Look::Highlight) + i);
        }
        // More colours in view than looks: the last look's colour serves.
        if (int(Look::Highlight) + colours_.size() > 255)
            return Look(255);
        colours_.append(colour);
        return Look(int(Look::Highlight) + colours_.size() - 1);
    }
    // The look must be one that lookOf gave out on this same object during this paint.
    QRgb colour(Look look) const { return colours_[int(look) - int(Look::Highlight)]; }

    // Each byte's highlight look in [from, from + n), Look::Plain where none.
    void fill(const PaneHighlights &highlights, qsizetype from, qsizetype n, Look *looks)
    {
        // Ranges are clipped to the window and later ones overwrite earlier ones where they
        // overlap; e.g. from 32, n 16 and a range [40, 60) set looks[8] to looks[15].
        std::fill(looks, looks + n, Look::Plain);
        const auto &ranges = highlights.ranges();
        for (qsizetype i = highlights.firstNear(from); i < qsizetype(ranges.size()) && ranges[i].start < from + n; ++i) {
            const auto &r = ranges[i];
            const Look look = lookOf(r.colour);
            for (qsizetype o = std::max(r.start, from); o < std::min(r.end, from + n); ++o)
                looks[o - from] = look;
        }
    }

private:
    QVarLengthArray<QRgb, 8> colours_;
};

// Bytes of any other direction paint with no colour of their own.
Look directionLook(PaneDirection d)
{
    return d == PaneDirection::Sent ? Look::Sent : d == PaneDirection::Received ? Look::Received : Look::Plain;
}

// Draws `n` characters from `x` on the row at `top`, each in its look: runs of
// one look share a background and a pen. Returns the x after them.
qreal paintLooks(QPainter &painter, const PaneGlyphs &glyphs, const PaneLines::Widths &widths, qreal x, int top,
                 int height, const char *chars, const Look *looks, qsizetype n, const QPalette &pal,
                 const HighlightLooks &highlights)
{
    qsizetype i = 0;
    // Each pass takes the longest run of equal looks from i, fills its background once and draws
    // it with one pen. Widths are indexed by unsigned char, so bytes of 0x80 and above read their
    // own entries.
    while (i < n) {
        qsizetype end = i + 1;
        while (end < n && looks[end] == looks[i])
            ++end;
        qreal w = 0;
        for (qsizetype k = i; k < end; ++k)
            w += widths[uchar(chars[k])];
        // Received and Plain keep the theme's text pen and draw no background.
        QColor pen = pal.color(QPalette::Text);
        switch (looks[i]) {
        case Look::Selected:
            painter.fillRect(QRectF(x, top, w, height), pal.brush(QPalette::Highlight));
            pen = pal.color(QPalette::HighlightedText);
            break;
        case Look::Match: {
            QColor mark = pal.color(QPalette::Highlight);
            mark.setAlphaF(0.35f);
            painter.fillRect(QRectF(x, top, w, height), mark);
            break;
        }
        case Look::Sent:
            // The palette's link colour reads on light and dark themes alike.
            pen = pal.color(QPalette::Link);
            break;
        case Look::Received:
        case Look::Plain:
            break;
        // Every look from Highlight up: the range's own colour as background.
        default: {
            const QColor back = QColor::fromRgb(highlights.colour(looks[i]));
            painter.fillRect(QRectF(x, top, w, height), back);
            // Dark or light text, whichever reads on the colour.
            pen = qGray(back.rgb()) < 128 ? QColor(Qt::white) : QColor(Qt::black);
            break;
        }
        }
        painter.setPen(pen);
        // Glyphs draw from the baseline, hence top plus the ascent.
        glyphs.draw(painter, QPointF(x, top + glyphs.ascent()), chars + i, end - i, widths);
        x += w;
        i = end;
    }
    return x;
}

} // namespace

// The glyph tables are rebuilt before the base class passes the change on.
void TerminalPane::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange)
        applyFont();
    QAbstractScrollArea::changeEvent(event);
}

// Both fonts take the shown font's size plus textSizeStep_, in points or, for a pixel-sized font,
// in steps times 4/3 with integer division: step 2 turns 9 pt into 11 pt and 12 px into 14 px,
// never below 4 pt or 5 px. The hex view, console and time column always use the fixed-width font;
// the text uses it only when fixedWidthFont_ is set. applyTimeColumn runs last because it measures
// with hexGlyphs_.
void TerminalPane::applyFont()
{
    QFont shown = font();
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const auto sized = [this](QFont f, const QFont &like) {
        if (like.pointSizeF() > 0)
            f.setPointSizeF(std::max(4.0, like.pointSizeF() + textSizeStep_));
        else
            f.setPixelSize(std::max(5, like.pixelSize() + textSizeStep_ * 4 / 3));
        return f;
    };
    fixed = sized(fixed, shown);
    shown = fixedWidthFont_ ? fixed : sized(shown, shown);
    glyphs_ = PaneGlyphs::forFont(shown);
    hexGlyphs_ = PaneGlyphs::forFont(fixed);
    consoleLook_ = consoleLookFor(fixed);
    layOutConsole();
    applyWidths();
    applyTimeColumn();
}

// After each change of glyphs, line-end display or view, the lines are wrapped again with the new
// widths, then the scroll range and view follow.
void TerminalPane::applyWidths()
{
    widths_ = glyphs_->widths();
    // Line ends end their row; their marks show only when asked for.
    if (!showLineEnds_)
        widths_['\r'] = widths_['\n'] = 0;
    // In the hex view a row is as tall as the fixed-width font; at least one pixel, since rows are
    // divided by it.
    rowHeight_ = std::max(1, qCeil(hexView_ ? hexGlyphs_->height() : glyphs_->height()));
    control_->lines().setWidths(widths_);
    updateScrollRange();
    viewport()->update();
}

// Whether the view was at the bottom and the offset of its top row are read before the wrap width
// changes, because a new wrap renumbers the rows; the bar is then set from that offset's new row.
void TerminalPane::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    placeFindBox();
    placeBottomBar();
    // At the bottom the view stays there; scrolled up, the top row's text stays on top.
    const bool follow = atBottom();
    const PaneLines &lines = control_->lines();
    const qsizetype topRow = verticalScrollBar()->value();
    const PaneLines::Row top = lines.row(topRow);
    const qsizetype topOffset = hexView_ ? topRow * HexDump::BytesPerRow : lines.offset({top.line, top.from});
    updateWrapWidth();
    updateScrollRange();
    QScrollBar *bar = verticalScrollBar();
    bar->setValue(follow ? bar->maximum() : int(viewRowOf(topOffset)));
    viewport()->update();
    layOutConsole();
}

void TerminalPane::updateWrapWidth()
{
    // Never below one pixel, even in a viewport narrower than its margins and time column.
    control_->lines().setWrapWidth(std::max(1, viewport()->width() - 2 * kMargin - timeColumnWidth_));
}

qsizetype TerminalPane::rowCount() const
{
    // The hex view counts one more row than the full rows, so that the caret past the last byte
    // has a row: with 16 bytes a row, 32 bytes make 3 rows.
    return hexView_ ? characterCount() / HexDump::BytesPerRow + 1 : control_->lines().rowCount();
}

void TerminalPane::updateScrollRange()
{
    if (consoleView_) {
        updateConsoleScrollRange();
        return;
    }
    // Only a console of a fixed size scrolls sideways.
    if (horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff) {
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        horizontalScrollBar()->setRange(0, 0);
    }
    const int rows = visibleRows();
    QScrollBar *bar = verticalScrollBar();
    // The bar counts rows: with 100 rows and 30 in view it runs from 0 to 70 and pages by 30.
    bar->setRange(0, int(std::max<qsizetype>(rowCount() - rows, 0)));
    bar->setPageStep(rows);
}

bool TerminalPane::atBottom() const
{
    return verticalScrollBar()->value() >= verticalScrollBar()->maximum();
}

int TerminalPane::visibleRows() const
{
    // Only whole rows count, and at least one, so paging always moves.
    return std::max(1, (viewport()->height() - 2 * kMargin) / rowHeight_);
}

int TerminalPane::textLeft() const
{
    return kMargin + timeColumnWidth_;
}

int TerminalPane::rowTop(qsizetype row) const
{
    // Rows above the top row give negative tops; callers clamp them.
    return kMargin + int(row - verticalScrollBar()->value()) * rowHeight_;
}

qsizetype TerminalPane::viewRowOf(qsizetype offset) const
{
    if (hexView_)
        return std::clamp<qsizetype>(offset, 0, characterCount()) / HexDump::BytesPerRow;
    // An offset where a line wraps ends one row and begins the next; for the caret's offset the
    // control's caret row says which of the two it stands on.
    return offset == caretPosition() ? control_->caretRow() : control_->lines().rowOf(offset);
}

qsizetype TerminalPane::caretViewRow() const
{
    return viewRowOf(caretPosition());
}

// A last row below zero means everything down to the bottom of the view.
void TerminalPane::updateRows(qsizetype first, qsizetype last)
{
    // The console view repaints what its screen reports changed.
    if (consoleView_)
        return;
    // The control counts text rows; the hex view's rows differ, and are few in view.
    if (hexView_) {
        // While appending_ is set, the hex view is not repainted from here.
        if (!appending_)
            viewport()->update();
        return;
    }
    // Rows above the view are clipped to its top; a range starting below the view needs no
    // repaint.
    const int top = std::max(0, rowTop(first));
    if (top >= viewport()->height())
        return;
    const int bottom = last < 0 ? viewport()->height() : std::min(viewport()->height(), rowTop(last) + rowHeight_);
    if (bottom > top)
        viewport()->update(0, top, viewport()->width(), bottom - top);
}

void TerminalPane::scrollContentsBy(int, int)
{
    // The whole viewport is repainted rather than shifted.
    viewport()->update();
    // Readers have the console's rows in view.
    if (consoleView_)
        tellReadersConsole();
}

void TerminalPane::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    if (consoleView_) {
        paintConsoleRows(painter, event->rect());
        return;
    }
    if (hexView_)
        paintHexRows(painter, event->rect());
    else
        paintTextRows(painter, event->rect());
    // The caret is one pixel wide, drawn over the text, and shown only in a blink's on phase while
    // the pane has focus.
    if (caretShown_ && hasFocus()) {
        const QRect caret = characterRect(caretPosition());
        painter.fillRect(QRect(caret.left(), caret.top(), 1, caret.height()), palette().color(QPalette::Text));
    }
}

void TerminalPane::paintTextRows(QPainter &painter, const QRect &dirty)
{
    const PaneLines &lines = control_->lines();
    const PaneDirections &directions = control_->directions();
    const QPalette &pal = palette();
    const qsizetype selFrom = control_->selectionStart();
    const qsizetype selTo = control_->selectionEnd();
    const qsizetype rows = lines.rowCount();
    QVarLengthArray<Look, 512> looks;
    QVarLengthArray<Look, 512> highlighted;
    HighlightLooks highlightLooks;

    // Rows are walked from the top scroll row while they start within the dirty rectangle; rows
    // wholly above it are skipped.
    for (qsizetype r = verticalScrollBar()->value(); r < rows && rowTop(r) <= dirty.bottom(); ++r) {
        const int top = rowTop(r);
        if (top + rowHeight_ <= dirty.top())
            continue;
        const PaneLines::Row row = lines.row(r);
        const qsizetype rowStart = lines.offset({row.line, row.from});
        const qsizetype n = row.to - row.from;
        looks.resize(n);
        highlighted.resize(n);
        highlightLooks.fill(control_->highlights(), rowStart, n, highlighted.data());
        for (qsizetype i = 0; i < n;) {
            // One direction run at a time; selection and match cut across them.
            const qsizetype runEnd = std::min(n, directions.runEnd(rowStart + i, rowStart + n) - rowStart);
            const Look base = directionLook(directions.at(rowStart + i));
            for (; i < runEnd; ++i) {
                const qsizetype o = rowStart + i;
                // Selection comes before a match, a match before a highlight, and a highlight
                // before the direction colour.
                looks[i] = o >= selFrom && o < selTo           ? Look::Selected
                           : o >= matchStart_ && o < matchEnd_   ? Look::Match
                           : highlighted[i] != Look::Plain       ? highlighted[i]
                                                                 : base;
            }
        }
        // The row's bytes are the line's bytes from row.from, drawn after the time column.
        paintLooks(painter, *glyphs_, widths_, textLeft(), top, rowHeight_, lines.line(row.line).constData() + row.from,
                   looks.constData(), n, pal, highlightLooks);
        if (timeColumn_ != TimeColumn::None)
            paintTime(painter, top, r);
    }
}

void TerminalPane::applyTimeColumn()
{
    // Room for "HH:mm:ss.ffff" and a gap, in the fixed-width font; the hex view's
    // rows are not printed rows and take no times.
    timeSeparator_ = ClockText::timeSeparator(QLocale());
    // The column is as wide as the time of stamp 0 in the fixed-width font plus one space;
    // SinceRowBefore spans are right-aligned to that clock width.
    clockWidth_ = textWidth(*hexGlyphs_, ClockText::timeText(PaneTimes::timeOf(0), timeSeparator_));
    timeColumnWidth_ = 0;
    if (timeColumn_ != TimeColumn::None && !hexView_)
        timeColumnWidth_ = qCeil(clockWidth_ + hexGlyphs_->widths()[' ']);
    // A pane never shown has no width to wrap at yet.
    if (control_->lines().wrapWidth() > 0)
        updateWrapWidth();
    updateScrollRange();
    viewport()->update();
}

qreal TerminalPane::textWidth(const PaneGlyphs &glyphs, const QString &text)
{
    qreal width = 0;
    for (const QChar c : text)
        width += glyphs.widths()[uchar(c.unicode() <= 0xFF ? c.unicode() : '0')];
    return width;
}

QString TerminalPane::rowTimeText(qsizetype stamp) const
{
    const PaneTimes &times = control_->times();
    const qint64 micros = times.at(stamp).micros;
    // For example, the first stamp has no stamp before it and shows a span of 0.
    if (timeColumn_ == TimeColumn::SinceRowBefore) {
        // After a marked row the spans count from it, so that one reads how long
        // the board took from the mark, not from its last line.
        qsizetype from = stamp - 1;
        const qsizetype mark = control_->highlights().markBefore(times.at(stamp).offset);
        // firstFrom(mark + 1) is the first stamp starting after the mark, so the one before it is
        // the stamp whose row holds the mark.
        if (mark >= 0 && times.firstFrom(mark + 1) > 0)
            from = times.firstFrom(mark + 1) - 1; // the marked row's stamp
        return ClockText::spanText(std::chrono::microseconds(from >= 0 ? micros - times.at(from).micros : 0));
    }
    return ClockText::timeText(PaneTimes::timeOf(micros), timeSeparator_);
}

bool TerminalPane::stampMarked(qsizetype stamp) const
{
    const PaneTimes &times = control_->times();
    // A stamp's bytes run up to the next stamp's offset, or to the end of the text for the last
    // one.
    const qsizetype end = stamp + 1 < times.size() ? times.at(stamp + 1).offset : characterCount();
    return control_->highlights().markWithin(times.at(stamp).offset, end);
}

void TerminalPane::highlight(qsizetype start, qsizetype end, const QColor &colour)
{
    highlight({Highlight{start, end, colour}});
}

void TerminalPane::highlight(const QList<Highlight> &ranges)
{
    // first and last cover all ranges added, so one repaint spans them.
    qsizetype first = -1;
    qsizetype last = -1;
    for (const Highlight &h : ranges) {
        const qsizetype start = std::clamp<qsizetype>(h.start, 0, characterCount());
        const qsizetype end = std::clamp<qsizetype>(h.end, start, characterCount());
        // Each range is clamped into the text; empty ones and invalid colours are dropped.
        if (start == end || !h.colour.isValid())
            continue;
        control_->highlights().add(start, end, h.colour.rgb());
        first = first < 0 ? start : std::min(first, start);
        last = std::max(last, end - 1);
    }
    if (first >= 0)
        updateRows(control_->lines().rowOf(first), control_->lines().rowOf(last));
}

QColor TerminalPane::highlightAt(qsizetype offset) const
{
    // colourAt writes colour only when some highlight covers the offset.
    QRgb colour = 0;
    return control_->highlights().colourAt(offset, &colour) ? QColor::fromRgb(colour) : QColor();
}

void TerminalPane::markTimes(qsizetype offset)
{
    // Only an offset inside the text can be marked; the end offset is refused.
    if (offset < 0 || offset >= characterCount())
        return;
    control_->highlights().addMark(offset);
    // Every row after it may show another span now.
    if (timeColumn_ != TimeColumn::None)
        updateRows(control_->lines().rowOf(offset), -1);
}

bool TerminalPane::rowMarked(qsizetype offset) const
{
    // Unlike markTimes, the end offset is accepted here; it reads the last stamp starting at or
    // before the offset.
    if (offset < 0 || offset > characterCount())
        return false;
    const qsizetype stamp = control_->times().firstFrom(offset + 1) - 1;
    return stamp >= 0 && stampMarked(stamp);
}

qsizetype TerminalPane::rowStamp(qsizetype r) const
{
    // A stamp below zero means no stamp starts within the row.
    const auto [from, to] = control_->lines().rowSpan(r);
    return control_->times().within(from, to);
}

QString TerminalPane::rowTime(qsizetype offset) const
{
    // The hex view's rows carry no times.
    if (timeColumn_ == TimeColumn::None || hexView_)
        return QString();
    const qsizetype stamp = rowStamp(control_->lines().rowOf(offset));
    return stamp < 0 ? QString() : rowTimeText(stamp);
}

void TerminalPane::paintTime(QPainter &painter, int top, qsizetype row)
{
    const qsizetype stamp = rowStamp(row);
    if (stamp < 0)
        return;
    const QString shown = rowTimeText(stamp);
    // Spans line up on their decimal point: right-aligned to the clock's width.
    qreal x = kMargin;
    if (timeColumn_ == TimeColumn::SinceRowBefore)
        x = std::max<qreal>(kMargin, kMargin + clockWidth_ - textWidth(*hexGlyphs_, shown));
    if (stampMarked(stamp))
        painter.fillRect(QRect(0, top, kMargin - 1, rowHeight_), QColor(kMarkColour));
    painter.setPen(palette().color(QPalette::PlaceholderText));
    // The glyph tables draw bytes, and the clock text is Latin-1.
    const QByteArray bytes = shown.toLatin1();
    hexGlyphs_->draw(painter, QPointF(x, top + hexGlyphs_->ascent()), bytes.constData(), bytes.size(),
                     hexGlyphs_->widths());
}

qreal TerminalPane::hexCellX(int column) const
{
    // Every hex cell is as wide as '0' in the fixed-width font.
    return kMargin + column * hexGlyphs_->widths()['0'];
}

void TerminalPane::paintHexRows(QPainter &painter, const QRect &dirty)
{
    const PaneLines &lines = control_->lines();
    const PaneDirections &directions = control_->directions();
    const QPalette &pal = palette();
    const qsizetype selFrom = control_->selectionStart();
    const qsizetype selTo = control_->selectionEnd();
    const qsizetype size = characterCount();
    const qsizetype rows = rowCount();
    const PaneLines::Widths &widths = hexGlyphs_->widths();
    QVarLengthArray<Look, 80> looks;
    // One look per byte of a row, each spread below over its hex pair, the gap after it and its
    // character.
    Look highlighted[HexDump::BytesPerRow];
    HighlightLooks highlightLooks;

    for (qsizetype r = verticalScrollBar()->value(); r < rows && rowTop(r) <= dirty.bottom(); ++r) {
        const int top = rowTop(r);
        if (top + rowHeight_ <= dirty.top())
            continue;
        const qsizetype from = r * HexDump::BytesPerRow;
        // A row past the text's end (the caret's row after a full last row) has no bytes and draws
        // nothing.
        const QByteArray bytes = lines.bytes(from, std::min(size, from + HexDump::BytesPerRow));
        if (bytes.isEmpty())
            continue;
        const QByteArray shown = HexDump::row(from, bytes);
        looks.resize(shown.size());
        std::fill(looks.begin(), looks.end(), Look::Plain);
        highlightLooks.fill(control_->highlights(), from, bytes.size(), highlighted);
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            const qsizetype o = from + i;
            const Look look = o >= selFrom && o < selTo           ? Look::Selected
                              : o >= matchStart_ && o < matchEnd_   ? Look::Match
                              : highlighted[i] != Look::Plain       ? highlighted[i]
                                                                    : directionLook(directions.at(o));
            // Both hex digits of byte i share its look; any cell not set stays Plain.
            looks[hexColumnOf(i)] = looks[hexColumnOf(i) + 1] = look;
            // The gap between two selected or matched bytes is part of the run; a
            // highlight's only inside it, so that it shows where the match ends.
            if (i + 1 < bytes.size()
                && (look == Look::Selected || look == Look::Match
                    || (look >= Look::Highlight && highlighted[i + 1] == look)))
                looks[hexColumnOf(i) + 2] = look;
            looks[kCharColumn + i] = look;
        }
        paintLooks(painter, *hexGlyphs_, widths, kMargin, top, rowHeight_, shown.constData(), looks.constData(),
                   shown.size(), pal, highlightLooks);
    }
}

QRect TerminalPane::characterRect(qsizetype offset) const
{
    // In the hex view the rectangle covers the byte's two hex digits; at the end offset it falls
    // on the cell after the last byte.
    offset = std::clamp<qsizetype>(offset, 0, characterCount());
    if (hexView_) {
        const qsizetype r = offset / HexDump::BytesPerRow;
        const int column = hexColumnOf(offset % HexDump::BytesPerRow);
        const qreal x = hexCellX(column);
        return QRectF(x, rowTop(r), hexCellX(column + 2) - x, rowHeight_).toAlignedRect();
    }
    const PaneLines &lines = control_->lines();
    const qsizetype r = viewRowOf(offset);
    const PaneLines::Row row = lines.row(r);
    const qsizetype column = lines.place(offset).column;
    qreal x = textLeft() + lines.x(row, column);
    // At a row's end there is no character, so the caret gets one pixel.
    qreal w = column < row.to ? widths_[uchar(lines.line(row.line)[column])] : 1;
    // Line ends without their marks take no room; a reader still finds each of
    // them, one space wide, behind the row's text.
    if (w == 0 && column >= row.textTo && column < row.to) {
        w = std::max<qreal>(1, widths_[' ']);
        x += w * qreal(column - row.textTo);
    }
    return QRectF(x, rowTop(r), w, rowHeight_).toAlignedRect();
}

qsizetype TerminalPane::placeAt(const QPoint &point, bool *afterRow) const
{
    const int dy = point.y() - kMargin;
    // Rows round down, also above the text: dy of -1 with 16-pixel rows gives -(1 + 15) / 16 = -1,
    // the row above.
    const qsizetype rowsDown = dy >= 0 ? dy / rowHeight_ : -((-dy + rowHeight_ - 1) / rowHeight_);
    const qsizetype r = std::clamp<qsizetype>(verticalScrollBar()->value() + rowsDown, 0, rowCount() - 1);
    if (hexView_) {
        if (afterRow)
            *afterRow = false;
        const qreal cell = hexGlyphs_->widths()['0'];
        const qreal column = (point.x() - kMargin) / cell;
        qsizetype i = 0;
        // From one cell before the character column, the click picks the nearest boundary between
        // characters.
        if (column >= kCharColumn - 1)
            i = qsizetype(column - kCharColumn + 0.5);
        else
            i = qsizetype((column - kHexColumn - (column >= hexColumnOf(8) ? 1 : 0) + 1.5) / 3);
        // The index may be BytesPerRow, the end of the row, but never beyond the text's end.
        return std::min(characterCount(), r * HexDump::BytesPerRow + std::clamp<qsizetype>(i, 0, HexDump::BytesPerRow));
    }
    const PaneLines &lines = control_->lines();
    const PaneLines::Row row = lines.row(r);
    const qsizetype column = lines.columnAt(row, point.x() - textLeft());
    if (afterRow)
        *afterRow = column == row.to && row.to < lines.line(row.line).size();
    return lines.offset({row.line, column});
}

qsizetype TerminalPane::offsetAt(const QPoint &point) const
{
    const qsizetype at = placeAt(point, nullptr);
    if (hexView_)
        return at;
    // Behind a row's text: the hidden line ends, one space wide each, as characterRect puts them.
    const PaneLines &lines = control_->lines();
    const PaneLines::Row row = lines.row(viewRowOf(at));
    // Only a click at the end of a row's text, with line ends after it that take no width, is
    // spread over them.
    if (lines.offset({row.line, row.textTo}) != at || row.to == row.textTo || widths_['\r'] > 0)
        return at;
    const qreal w = std::max<qreal>(1, widths_[' ']);
    const qreal past = point.x() - textLeft() - lines.x(row, row.textTo);
    // With spaces 8 pixels wide and "\r\n" hidden, a click 13 pixels past the text gives 13 / 8 +
    // 0.5 = 2, clamped to 1: the '\n'.
    const qsizetype cells = std::clamp<qsizetype>(qsizetype(past / w + 0.5), 0, row.to - row.textTo - 1);
    return at + cells;
}

void TerminalPane::ensureVisible(qsizetype offset)
{
    const qsizetype row = viewRowOf(offset);
    QScrollBar *bar = verticalScrollBar();
    // The view scrolls only as far as needed: the row goes to the top when above the view and to
    // the bottom when below.
    if (row < bar->value())
        bar->setValue(int(row));
    else if (row >= bar->value() + visibleRows())
        bar->setValue(int(row - visibleRows() + 1));
}

void TerminalPane::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    restartBlink();
}

void TerminalPane::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    // The caret stays hidden until focus returns and restarts the blink.
    blink_.stop();
    caretShown_ = false;
    viewport()->update(characterRect(caretPosition()));
}

void TerminalPane::timerEvent(QTimerEvent *event)
{
    // Timers other than the blink pass to the base class.
    if (event->timerId() != blink_.timerId()) {
        QAbstractScrollArea::timerEvent(event);
        return;
    }
    caretShown_ = !caretShown_;
    // Only the caret's rectangle is repainted.
    viewport()->update(characterRect(caretPosition()));
}

void TerminalPane::restartBlink()
{
    if (!hasFocus())
        return;
    caretShown_ = true;
    const int flash = QApplication::cursorFlashTime();
    // A blink toggles every half flash time; a flash time below 2, as when blinking is turned off,
    // leaves the caret shown without blinking.
    if (flash >= 2)
        blink_.start(flash / 2, this);
    else
        blink_.stop();
}
