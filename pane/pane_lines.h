// The text of a terminal pane and its wrap into rows. One byte per character
// (codes 0 to 255); lines are split only by the box's own line breaks. Inside a
// line, a line feed, a carriage return with its line feed, and a lone carriage
// return each end a row, as a board's printed lines read; the bytes stay in the
// text. Each line keeps where its rows start, so a change re-wraps from the
// changed row on and an append to the last line costs the same however long the
// text is.
#ifndef TALVOREN_PANE_LINES_H
#define TALVOREN_PANE_LINES_H

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>
#include <utility>
#include <vector>

class PaneLines
{
public:
    // Width of each character code, in pixels.
    using Widths = std::array<qreal, 256>;

    struct Place
    {
        qsizetype line = 0;
        qsizetype column = 0;
    };

    // One visual row: columns [from, to) of a line; [textTo, to) are the line-end
    // bytes that end it (none at a wrap or at the end of a line).
    struct Row
    {
        qsizetype line = 0;
        qsizetype from = 0;
        qsizetype to = 0;
        qsizetype textTo = 0;
    };

    PaneLines();

    void setWidths(const Widths &widths);
    // Rows get at most `width` pixels of characters, and at least one character.
    void setWrapWidth(qreal width);
    qreal wrapWidth() const { return wrapWidth_; }
    qreal width(uchar c) const { return widths_[c]; }

    // Characters, the line breaks between lines counting one each.
    qsizetype size() const;
    qsizetype lineCount() const { return qsizetype(lines_.size()); }
    qsizetype rowCount() const;
    const QByteArray &line(qsizetype index) const { return lines_[std::size_t(index)].bytes; }

    // Replaces [from, to) by `pieces`, the text between line breaks (at least one).
    void replace(qsizetype from, qsizetype to, const std::vector<QByteArray> &pieces);
    void clear();

    Place place(qsizetype offset) const;
    qsizetype offset(Place place) const;
    qsizetype rowOf(qsizetype offset) const;
    Row row(qsizetype index) const;
    // The offsets [first, second) of row `index`: its characters and, after a line's
    // last row, the box's own line break that ends it.
    std::pair<qsizetype, qsizetype> rowSpan(qsizetype index) const;
    // Pixels from the start of the row to `column`.
    qreal x(const Row &row, qsizetype column) const;
    // The column of `row` nearest to `x` pixels from its start, before its line end.
    qsizetype columnAt(const Row &row, qreal x) const;
    // Whether a row ends after byte `i` of `bytes` (n of them): a line feed, or a
    // carriage return not followed by one.
    static bool endsRow(const char *bytes, qsizetype i, qsizetype n);

    // Characters [from, to) through `map` (one QChar per code), line breaks as '\n'.
    QString text(qsizetype from, qsizetype to, const QChar *map) const;
    // The bytes of [from, to), line breaks as '\n'.
    QByteArray bytes(qsizetype from, qsizetype to) const;

private:
    struct Line
    {
        QByteArray bytes;
        // Column where each row after the first starts. A QList, not a vector: it
        // grows in place (realloc), where a vector copies every row it holds.
        QList<qsizetype> breaks;
        qsizetype start = 0;
        qsizetype firstRow = 0;
        qsizetype rows() const { return qsizetype(breaks.size()) + 1; }
    };

    void wrapFrom(Line &line, qsizetype column) const;
    void wrapAll();
    void reindexFrom(qsizetype index);

    std::vector<Line> lines_;
    Widths widths_{};
    qreal wrapWidth_ = 0;
};

#endif
