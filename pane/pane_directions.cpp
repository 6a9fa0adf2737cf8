/*
 * Records each character's direction only while keeping is on: replace mirrors every text edit so
 * offsets stay in step, and runEnd finds where a run of one direction stops. Off, edits are
 * ignored and reads give Unmarked.
 */
#include "pane/pane_directions.h"

#include <algorithm>

void PaneDirections::setKept(bool kept, qsizetype size)
{
    kept_ = kept;
    of_ = kept ? QByteArray(size, char(PaneDirection::Unmarked)) : QByteArray();
}

void PaneDirections::replace(qsizetype from, qsizetype to, qsizetype inserted, PaneDirection direction)
{
    if (!kept_)
        return;
    from = std::clamp<qsizetype>(from, 0, of_.size());
    to = std::clamp<qsizetype>(to, from, of_.size());
    if (from == of_.size() && to == from) {
        of_.append(inserted, char(direction));
        return;
    }
    of_.replace(from, to - from, QByteArray(inserted, char(direction)));
}

PaneDirection PaneDirections::at(qsizetype offset) const
{
    if (!kept_ || offset < 0 || offset >= of_.size())
        return PaneDirection::Unmarked;
    return PaneDirection(of_[offset]);
}

qsizetype PaneDirections::runEnd(qsizetype from, qsizetype to) const
{
    const qsizetype end = std::min(to, of_.size());
    if (!kept_ || from >= end)
        return to;
    const char d = of_[from];
    qsizetype i = from + 1;
    while (i < end && of_[i] == d)
        ++i;
    // A run reaching the stored end reports `to`: with bytes SSR, runEnd(0, 5) gives 2 and
    // runEnd(2, 5) gives 5.
    return i == end ? to : i;
}
