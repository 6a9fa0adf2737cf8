/*
 * Keeps coloured ranges sorted by start and marks as sorted offsets without duplicates, each
 * trimmed from the front past its bound; replace shifts or drops both as the text is edited.
 * longest_ only grows until clear, which lets firstNear binary-search back from an offset by that
 * length.
 */
#include "pane/pane_highlights.h"

#include <algorithm>

void PaneHighlights::clear()
{
    ranges_.clear();
    marks_.clear();
    longest_ = 0;
}

void PaneHighlights::replace(qsizetype from, qsizetype to, qsizetype inserted)
{
    // Shift for everything at or after `to`: replacing [4, 6) by 5 characters moves later entries
    // by 3.
    const qsizetype moved = inserted - (to - from);
    // An append touches nothing: the common case costs nothing.
    const bool rangesAfter = !ranges_.empty() && ranges_.back().end > from;
    const bool marksAfter = !marks_.empty() && marks_.back() >= from;
    if (rangesAfter) {
        // A range that the edit reaches into no longer covers what was matched.
        std::deque<Range> kept;
        for (const Range &r : ranges_) {
            // A range ending at `from` stays and one starting at `to` moves; any other touching
            // [from, to) goes, so an insert at 5 drops [3, 7) but moves [5, 8).
            if (r.end <= from)
                kept.push_back(r);
            else if (r.start >= to)
                kept.push_back({r.start + moved, r.end + moved, r.colour});
        }
        ranges_.swap(kept);
    }
    if (marksAfter) {
        std::deque<qsizetype> kept;
        for (const qsizetype m : marks_) {
            // A mark at `from` survives only an insert (from equals to), moving with the inserted
            // text.
            if (m < from)
                kept.push_back(m);
            else if (m >= to)
                kept.push_back(m + moved);
        }
        marks_.swap(kept);
    }
}

void PaneHighlights::add(qsizetype start, qsizetype end, QRgb colour)
{
    if (end <= start)
        return;
    const Range range{start, end, colour};
    // Matches come in order; one out of order takes its place by start.
    if (ranges_.empty() || ranges_.back().start <= start) {
        ranges_.push_back(range);
    } else {
        const auto at = std::upper_bound(ranges_.begin(), ranges_.end(), start,
                                         [](qsizetype s, const Range &r) { return s < r.start; });
        ranges_.insert(at, range);
    }
    longest_ = std::max(longest_, end - start);
    while (qsizetype(ranges_.size()) > kMaxRanges)
        ranges_.pop_front();
}

void PaneHighlights::addMark(qsizetype offset)
{
    const auto at = std::lower_bound(marks_.begin(), marks_.end(), offset);
    if (at != marks_.end() && *at == offset)
        return;
    marks_.insert(at, offset);
    while (qsizetype(marks_.size()) > kMaxMarks)
        marks_.pop_front();
}

qsizetype PaneHighlights::firstNear(qsizetype from) const
{
    // A range starting before this ends before `from`: with longest_ 10 and from 25, the search
    // begins at the first start of 15 or more.
    const qsizetype earliest = from - longest_;
    return std::partition_point(ranges_.begin(), ranges_.end(), [earliest](const Range &r) { return r.start < earliest; })
        - ranges_.begin();
}

bool PaneHighlights::colourAt(qsizetype offset, QRgb *colour) const
{
    bool found = false;
    for (qsizetype i = firstNear(offset); i < qsizetype(ranges_.size()) && ranges_[i].start <= offset; ++i) {
        if (ranges_[i].end > offset) {
            *colour = ranges_[i].colour;
            found = true;
        }
    }
    return found;
}

qsizetype PaneHighlights::markBefore(qsizetype offset) const
{
    const auto at = std::lower_bound(marks_.begin(), marks_.end(), offset);
    return at == marks_.begin() ? -1 : *(at - 1);
}

bool PaneHighlights::markWithin(qsizetype from, qsizetype to) const
{
    const auto at = std::lower_bound(marks_.begin(), marks_.end(), from);
    return at != marks_.end() && *at < to;
}
