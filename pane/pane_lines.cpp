#include "pane/pane_lines.h"

#include <algorithm>

namespace {

// QByteArray's own append moves the whole array to a new block each time it
// outgrows its room; at millions of characters that move held the window for
// hundreds of milliseconds. Growing through reserve() lets the allocator extend
// the block where it lies (a large block is remapped, not copied).
void appendGrowing(QByteArray &bytes, const QByteArray &more)
{
    const qsizetype needed = bytes.size() + more.size();
    if (needed > bytes.capacity())
        bytes.reserve(std::max(needed, bytes.capacity() + bytes.capacity() / 2));
    bytes.append(more);
}

} // namespace

PaneLines::PaneLines()
{
    clear();
}

void PaneLines::setWidths(const Widths &widths)
{
    widths_ = widths;
    wrapAll();
}

void PaneLines::setWrapWidth(qreal width)
{
    if (width == wrapWidth_)
        return;
    wrapWidth_ = width;
    wrapAll();
}

void PaneLines::wrapAll()
{
    for (Line &line : lines_)
        wrapFrom(line, 0);
    reindexFrom(0);
}

qsizetype PaneLines::size() const
{
    const Line &last = lines_.back();
    return last.start + last.bytes.size();
}

qsizetype PaneLines::rowCount() const
{
    const Line &last = lines_.back();
    return last.firstRow + last.rows();
}

void PaneLines::clear()
{
    lines_.assign(1, Line{});
}

void PaneLines::replace(qsizetype from, qsizetype to, const std::vector<QByteArray> &pieces)
{
    const Place first = place(from);
    const Place last = place(to);
    const auto at = std::size_t(first.line);
    const QByteArray tail = lines_[std::size_t(last.line)].bytes.mid(last.column);

    // The common case, text added to the end, copies nothing but the new text.
    if (pieces.size() == 1 && first.line == last.line) {
        Line &line = lines_[at];
        const qsizetype oldRows = line.rows();
        line.bytes.truncate(first.column);
        appendGrowing(line.bytes, pieces.front());
        appendGrowing(line.bytes, tail);
        wrapFrom(line, first.column);
        if (at + 1 < lines_.size() && (oldRows != line.rows() || to - from != pieces.front().size()))
            reindexFrom(qsizetype(at) + 1);
        return;
    }

    lines_[at].bytes.truncate(first.column);
    lines_[at].bytes += pieces.front();
    lines_.erase(lines_.begin() + qsizetype(at) + 1, lines_.begin() + last.line + 1);
    std::vector<Line> added(pieces.size() - 1);
    for (std::size_t i = 1; i < pieces.size(); ++i)
        added[i - 1].bytes = pieces[i];
    lines_.insert(lines_.begin() + qsizetype(at) + 1, added.begin(), added.end());
    lines_[at + pieces.size() - 1].bytes += tail;

    wrapFrom(lines_[at], first.column);
    for (std::size_t i = at + 1; i < at + pieces.size(); ++i)
        wrapFrom(lines_[i], 0);
    reindexFrom(qsizetype(at) + 1);
}

PaneLines::Place PaneLines::place(qsizetype offset) const
{
    offset = std::clamp<qsizetype>(offset, 0, size());
    const auto after = std::upper_bound(lines_.begin(), lines_.end(), offset,
                                        [](qsizetype o, const Line &line) { return o < line.start; });
    const auto index = qsizetype(after - lines_.begin()) - 1;
    return {index, offset - lines_[std::size_t(index)].start};
}

qsizetype PaneLines::offset(Place place) const
{
    const Line &line = lines_[std::size_t(std::clamp<qsizetype>(place.line, 0, lineCount() - 1))];
    return line.start + std::clamp<qsizetype>(place.column, 0, line.bytes.size());
}

qsizetype PaneLines::rowOf(qsizetype offset) const
{
    const Place p = place(offset);
    const Line &line = lines_[std::size_t(p.line)];
    const auto later = std::upper_bound(line.breaks.begin(), line.breaks.end(), p.column);
    return line.firstRow + qsizetype(later - line.breaks.begin());
}

std::pair<qsizetype, qsizetype> PaneLines::rowSpan(qsizetype index) const
{
    const Row r = row(index);
    const bool lastOfLine = r.to == line(r.line).size();
    return {offset({r.line, r.from}), std::min(size(), offset({r.line, r.to}) + (lastOfLine ? 1 : 0))};
}

PaneLines::Row PaneLines::row(qsizetype index) const
{
    index = std::clamp<qsizetype>(index, 0, rowCount() - 1);
    const auto after = std::upper_bound(lines_.begin(), lines_.end(), index,
                                        [](qsizetype r, const Line &line) { return r < line.firstRow; });
    const auto lineIndex = qsizetype(after - lines_.begin()) - 1;
    const Line &line = lines_[std::size_t(lineIndex)];
    const qsizetype k = index - line.firstRow;
    const qsizetype from = k == 0 ? 0 : line.breaks[k - 1];
    const qsizetype to = k < line.breaks.size() ? line.breaks[k] : line.bytes.size();
    qsizetype textTo = to;
    const char *bytes = line.bytes.constData();
    if (to > from && endsRow(bytes, to - 1, line.bytes.size())) {
        --textTo;
        if (bytes[textTo] == '\n' && textTo > from && bytes[textTo - 1] == '\r')
            --textTo;
    }
    return {lineIndex, from, to, textTo};
}

bool PaneLines::endsRow(const char *bytes, qsizetype i, qsizetype n)
{
    return bytes[i] == '\n' || (bytes[i] == '\r' && (i + 1 == n || bytes[i + 1] != '\n'));
}

qreal PaneLines::x(const Row &row, qsizetype column) const
{
    const QByteArray &bytes = lines_[std::size_t(row.line)].bytes;
    qreal x = 0;
    for (qsizetype i = row.from; i < std::min(column, row.to); ++i)
        x += widths_[uchar(bytes[i])];
    return x;
}

qsizetype PaneLines::columnAt(const Row &row, qreal x) const
{
    const QByteArray &bytes = lines_[std::size_t(row.line)].bytes;
    qreal left = 0;
    for (qsizetype i = row.from; i < row.textTo; ++i) {
        const qreal w = widths_[uchar(bytes[i])];
        if (x < left + w / 2)
            return i;
        left += w;
    }
    return row.textTo;
}

QString PaneLines::text(qsizetype from, qsizetype to, const QChar *map) const
{
    from = std::clamp<qsizetype>(from, 0, size());
    to = std::clamp<qsizetype>(to, from, size());
    QString text(to - from, Qt::Uninitialized);
    const Place first = place(from);
    qsizetype out = 0;
    for (auto l = std::size_t(first.line); out < text.size(); ++l) {
        const QByteArray &bytes = lines_[l].bytes;
        for (qsizetype i = l == std::size_t(first.line) ? first.column : 0; i < bytes.size() && out < text.size(); ++i)
            text[out++] = map[uchar(bytes[i])];
        if (out < text.size())
            text[out++] = QLatin1Char('\n');
    }
    return text;
}

QByteArray PaneLines::bytes(qsizetype from, qsizetype to) const
{
    from = std::clamp<qsizetype>(from, 0, size());
    to = std::clamp<qsizetype>(to, from, size());
    QByteArray out;
    out.reserve(to - from);
    const Place first = place(from);
    for (auto l = std::size_t(first.line); out.size() < to - from; ++l) {
        const QByteArray &bytes = lines_[l].bytes;
        const qsizetype start = l == std::size_t(first.line) ? first.column : 0;
        out += QByteArrayView(bytes).sliced(start, std::min(bytes.size() - start, to - from - out.size()));
        if (out.size() < to - from)
            out += '\n';
    }
    return out;
}

void PaneLines::wrapFrom(Line &line, qsizetype column) const
{
    const qsizetype n = line.bytes.size();
    const char *bytes = line.bytes.constData();
    // Without a width yet (a pane never shown) only line ends break rows, and a
    // change reaches back one byte only (a CR that an LF now follows); the rest
    // waits until the pane shows, so that a long line costs a hidden pane nothing.
    if (wrapWidth_ <= 0) {
        line.breaks.erase(std::lower_bound(line.breaks.begin(), line.breaks.end(), column), line.breaks.end());
        for (qsizetype i = std::max<qsizetype>(column - 1, 0); i < n; ++i) {
            if ((bytes[i] == '\r' || bytes[i] == '\n') && endsRow(bytes, i, n))
                line.breaks.push_back(i + 1);
        }
        return;
    }

    // Rows before the one above `column` stay: a change can pull a word back into
    // the row above, never further.
    auto later = std::upper_bound(line.breaks.begin(), line.breaks.end(), column);
    if (later != line.breaks.begin())
        --later;
    qsizetype rowStart = later == line.breaks.begin() ? 0 : *(later - 1);
    line.breaks.erase(later, line.breaks.end());

    // Rows break after the last space that fits, as a text box wraps words, or
    // inside a word that has no room. Spaces and line ends may hang past the edge.
    // Widths are sums of fractions: a row that fits exactly must not lose its last
    // character to rounding.
    const qreal limit = wrapWidth_ + 1.0 / 64;
    qreal used = 0;
    qreal sinceSpace = 0;
    qsizetype breakable = rowStart;
    for (qsizetype i = rowStart; i < n; ++i) {
        const bool space = bytes[i] == ' ';
        const bool lineEnd = bytes[i] == '\r' || bytes[i] == '\n';
        const qreal w = widths_[uchar(bytes[i])];
        if (!space && !lineEnd && used + w > limit && i > rowStart) {
            rowStart = breakable > rowStart ? breakable : i;
            line.breaks.push_back(rowStart);
            used = rowStart == i ? 0 : sinceSpace;
            sinceSpace = used;
            breakable = rowStart;
        }
        used += w;
        if (space) {
            breakable = i + 1;
            sinceSpace = 0;
        } else {
            sinceSpace += w;
        }
        if (lineEnd && endsRow(bytes, i, n)) {
            rowStart = i + 1;
            line.breaks.push_back(rowStart);
            used = 0;
            sinceSpace = 0;
            breakable = rowStart;
        }
    }
}

void PaneLines::reindexFrom(qsizetype index)
{
    for (auto i = std::size_t(std::max<qsizetype>(index, 1)); i < lines_.size(); ++i) {
        const Line &before = lines_[i - 1];
        lines_[i].start = before.start + before.bytes.size() + 1;
        lines_[i].firstRow = before.firstRow + before.rows();
    }
}
