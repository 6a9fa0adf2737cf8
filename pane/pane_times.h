// When each row of a pane started: the time the first byte of a row crossed the
// link (received or sent), kept at that byte's offset. One stamp a row, not a
// byte, so that times cost a pane of printed lines a fraction of a byte a
// character. Rows here are a board's printed rows (a line end or the box's own
// line break starts one), not the rows a narrow pane wraps them into: a stamp
// stays with its byte whatever the width.
#ifndef TALVOREN_PANE_TIMES_H
#define TALVOREN_PANE_TIMES_H

#include <QList>
#include <QtGlobal>

#include <chrono>

class PaneTimes
{
public:
    using Clock = std::chrono::system_clock;

    struct Stamp
    {
        qsizetype offset = 0;
        qint64 micros = 0; // since the epoch
    };

    static qint64 microsOf(Clock::time_point t)
    {
        return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
    }
    static Clock::time_point timeOf(qint64 micros)
    {
        return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::microseconds(micros)));
    }

    void clear() { stamps_.clear(); }
    qsizetype size() const { return qsizetype(stamps_.size()); }
    const Stamp &at(qsizetype index) const { return stamps_[index]; }

    // [from, to) replaced by `inserted` characters: stamps inside go, later ones move.
    void replace(qsizetype from, qsizetype to, qsizetype inserted);
    // Stamps the byte at `offset`, in order among the others.
    void add(qsizetype offset, qint64 micros);
    // The index of the first stamp at or after `offset` (size() if none).
    qsizetype firstFrom(qsizetype offset) const;
    // The stamp in [from, to), the first if several; -1 if none.
    qsizetype within(qsizetype from, qsizetype to) const;

private:
    // A QList, not a vector: a long stream's stamps grow in place (realloc)
    // instead of being copied each time they outgrow their room.
    QList<Stamp> stamps_;
};

#endif
