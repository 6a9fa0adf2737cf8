// Which way each character of a pane went: sent to the board or received from
// it. Kept only by a pane that tells the two apart (the combined pane), one byte
// per character, so that typing in the middle and every edit stay in step.
#ifndef TALVOREN_PANE_DIRECTIONS_H
#define TALVOREN_PANE_DIRECTIONS_H

#include <QByteArray>

enum class PaneDirection : char
{
    Unmarked, // the program's own text (start text), pasted text
    Sent,
    Received,
};

class PaneDirections
{
public:
    bool isKept() const { return kept_; }
    // Starts keeping directions for a text of `size` characters (all unmarked), or stops.
    void setKept(bool kept, qsizetype size);
    // [from, to) replaced by `inserted` characters that went `direction`.
    void replace(qsizetype from, qsizetype to, qsizetype inserted, PaneDirection direction);
    PaneDirection at(qsizetype offset) const;
    // Where the run of one direction that holds `from` ends, at most at `to`.
    qsizetype runEnd(qsizetype from, qsizetype to) const;

private:
    bool kept_ = false;
    QByteArray of_;
};

#endif
