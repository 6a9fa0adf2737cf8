#include "pane/pane_find.h"

#include <QTimer>

#include <algorithm>
#include <iterator>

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
    searcher_.reset();
    backSearcher_.reset();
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
    // Built once a find: the tables cost time and room linear in the pattern.
    const CountedEqual equal{&comparisons_};
    if (direction == Direction::Forward) {
        searcher_ = std::make_unique<Searcher>(needle_.cbegin(), needle_.cend(), std::hash<char>(), equal);
    } else {
        backSearcher_ = std::make_unique<BackSearcher>(needle_.crbegin(), needle_.crend(), std::hash<char>(), equal);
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
    comparisons_ = 0;
    const auto turnDone = [this] { costliestTurn_ = std::max(costliestTurn_, comparisons_); };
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
        const QByteArray window = lines_.bytes(lo, hi);
        qsizetype i = -1;
        if (forward) {
            const char *at = std::search(window.cbegin(), window.cend(), *searcher_);
            if (at != window.cend())
                i = at - window.cbegin();
        } else {
            // The last match is the first one met reading backwards.
            const auto at = std::search(window.crbegin(), window.crend(), *backSearcher_);
            if (at != window.crend())
                i = (window.crend() - at) - m;
        }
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
