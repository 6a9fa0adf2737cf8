/*
 * Keeps the row-start stamps sorted by offset, so that firstFrom() can binary-search them. add()
 * and replace() both keep that order, and an append goes straight to the back.
 */
#include "pane/pane_times.h"

#include <algorithm>

void PaneTimes::replace(qsizetype from, qsizetype to, qsizetype inserted)
{
    // An append moves nothing: the common case costs nothing.
    if (stamps_.empty() || (from == to && stamps_.back().offset < from))
        return;
    // Stamps in [from, to) are dropped and later ones shift by the change in length. Replacing
    // 5..8 with 1 character moves a stamp at 10 to 10 + 1 - 3 = 8.
    const auto first = stamps_.begin() + firstFrom(from);
    const auto last = stamps_.begin() + firstFrom(to);
    const auto kept = stamps_.erase(first, last);
    for (auto s = kept; s != stamps_.end(); ++s)
        s->offset += inserted - (to - from);
}

void PaneTimes::add(qsizetype offset, qint64 micros)
{
    // A stamp at or before the last stamp's offset is inserted ahead of the first one at or after
    // it, so equal offsets stay in arrival order.
    if (stamps_.empty() || stamps_.back().offset < offset)
        stamps_.push_back({offset, micros});
    else
        stamps_.insert(stamps_.begin() + firstFrom(offset), {offset, micros});
}

qsizetype PaneTimes::firstFrom(qsizetype offset) const
{
    return std::partition_point(stamps_.begin(), stamps_.end(), [offset](const Stamp &s) { return s.offset < offset; })
        - stamps_.begin();
}

qsizetype PaneTimes::within(qsizetype from, qsizetype to) const
{
    const qsizetype i = firstFrom(from);
    return i < size() && stamps_[i].offset < to ? i : -1;
}
