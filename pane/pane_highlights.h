// Ranges of a pane's bytes that its owner asked to be drawn in a colour (what a
// rule matched), and rows from which the time column's spans count (a rule's
// mark). Kept at byte offsets, they follow the text as the pane grows or is
// edited, and go with the text they cover. Both are bounded: past the bound the
// oldest go, so a pane that runs for days keeps the recent ones.
#ifndef TALVOREN_PANE_HIGHLIGHTS_H
#define TALVOREN_PANE_HIGHLIGHTS_H

#include <QRgb>
#include <QtGlobal>

#include <deque>

class PaneHighlights
{
public:
    static constexpr qsizetype kMaxRanges = 100'000;
    static constexpr qsizetype kMaxMarks = 10'000;

    struct Range
    {
        qsizetype start = 0;
        qsizetype end = 0;
        QRgb colour = 0;
    };

    void clear();
    // [from, to) replaced by `inserted` characters: ranges and marks inside go,
    // later ones move.
    void replace(qsizetype from, qsizetype to, qsizetype inserted);
    void add(qsizetype start, qsizetype end, QRgb colour);
    void addMark(qsizetype offset);

    const std::deque<Range> &ranges() const { return ranges_; }
    const std::deque<qsizetype> &marks() const { return marks_; }
    // The colour of the last range added that covers `offset`, if any.
    bool colourAt(qsizetype offset, QRgb *colour) const;
    // The index of the first range that may cover [from, ...): ranges are kept by
    // start, and none is longer than the longest added.
    qsizetype firstNear(qsizetype from) const;
    // The last mark before `offset`, or -1.
    qsizetype markBefore(qsizetype offset) const;
    // Whether a mark lies in [from, to).
    bool markWithin(qsizetype from, qsizetype to) const;

private:
    std::deque<Range> ranges_;
    std::deque<qsizetype> marks_;
    qsizetype longest_ = 0;
};

#endif
