#include "pane/pane_find.h"

#include <QTimer>

#include <algorithm>

PaneFind::PaneFind(const PaneLines &lines, QObject *parent)
    : QObject(parent)
    , lines_(lines)
{
}

void PaneFind::start(const QByteArray &needle, qsizetype from, Direction direction)
{
    cancel();
    needle_ = needle;
    direction_ = direction;
    costliestTurn_ = 0;
    comparisons_ = 0;
    const qsizetype size = lines_.size();
    const qsizetype m = needle.size();
    from = std::clamp<qsizetype>(from, 0, size);
    if (needle.isEmpty() || m > size) {
        emit notFound();
        return;
    }
    // Round the end: the rest of the text, then the part before `from` (with the
    // matches that reach across it).
    if (direction == Direction::Forward)
        segments_ = {{from, size}, {0, std::min(size, from + m - 1)}};
    else
        segments_ = {{0, from}, {std::max<qsizetype>(0, from - m + 1), size}};
    segment_ = 0;
    at_ = direction == Direction::Forward ? segments_[0].from : segments_[0].to;
    // Backward, the last match is the first one met reading both texts from their ends.
    pattern_ = needle_;
    if (direction == Direction::Backward)
        std::reverse(pattern_.begin(), pattern_.end());
    // The border table, built once a find in time linear in the pattern (counted
    // with the first turn).
    border_.assign(std::size_t(m), 0);
    qsizetype k = 0;
    for (qsizetype i = 1; i < m; ++i) {
        for (;;) {
            ++comparisons_;
            if (pattern_[i] == pattern_[k]) {
                ++k;
                break;
            }
            if (k == 0)
                break;
            k = border_[std::size_t(k - 1)];
        }
        border_[std::size_t(i)] = k;
    }
    running_ = true;
    // The first slice now: most finds end in it.
    step();
}

void PaneFind::cancel()
{
    ++generation_;
    running_ = false;
}

void PaneFind::step()
{
    if (!running_)
        return;
    const qsizetype m = needle_.size();
    const auto turnDone = [this] {
        costliestTurn_ = std::max(costliestTurn_, comparisons_);
        comparisons_ = 0;
    };
    while (segment_ < segments_.size()) {
        const Segment s = segments_[segment_];
        const bool forward = direction_ == Direction::Forward;
        if (s.to - s.from < m) {
            ++segment_;
            if (segment_ < segments_.size())
                at_ = forward ? segments_[segment_].from : segments_[segment_].to;
            continue;
        }
        qsizetype lo = 0;
        qsizetype hi = 0;
        if (forward) {
            lo = at_;
            hi = std::min(s.to, lo + kSlice + m - 1);
        } else {
            hi = at_;
            lo = std::max(s.from, hi - kSlice - m + 1);
        }
        QByteArray window = lines_.bytes(lo, hi);
        if (!forward)
            std::reverse(window.begin(), window.end());
        qsizetype i = firstMatch(window.constData(), window.size());
        if (i >= 0 && !forward)
            i = window.size() - i - m;
        if (i >= 0) {
            turnDone();
            running_ = false;
            emit found(lo + i, lo + i + m);
            return;
        }
        const bool segmentDone = forward ? hi >= s.to : lo <= s.from;
        if (segmentDone) {
            ++segment_;
            if (segment_ < segments_.size())
                at_ = forward ? segments_[segment_].from : segments_[segment_].to;
        } else {
            at_ = forward ? hi - m + 1 : lo + m - 1;
        }
        // One slice per turn: the rest waits for the event loop.
        if (segment_ < segments_.size()) {
            turnDone();
            QTimer::singleShot(0, this, [this, g = generation_] {
                if (g == generation_)
                    step();
            });
            return;
        }
    }
    turnDone();
    running_ = false;
    emit notFound();
}

qsizetype PaneFind::firstMatch(const char *text, qsizetype n)
{
    const qsizetype m = pattern_.size();
    const char *pattern = pattern_.constData();
    qsizetype k = 0; // pattern characters matched so far
    // Each step either moves on in the text or falls back in the pattern, which
    // it can do no more often than it moved on: at most 2n comparisons.
    for (qsizetype i = 0; i < n; ++i) {
        for (;;) {
            ++comparisons_;
            if (text[i] == pattern[k]) {
                ++k;
                break;
            }
            if (k == 0)
                break;
            k = border_[std::size_t(k - 1)];
        }
        if (k == m)
            return i + 1 - m;
    }
    return -1;
}

QByteArray PaneFind::parseHex(const QString &text)
{
    QString digits;
    for (const QChar c : text) {
        if (c.isSpace() || c == u',')
            continue;
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F')))
            return {};
        digits += c;
    }
    if (digits.size() % 2 != 0)
        return {};
    return QByteArray::fromHex(digits.toLatin1());
}
