// Finding bytes in a pane's text without holding the window: the text is searched
// a slice at a time, each slice on its own turn of the event loop, so that a pane
// of ten million characters stays responsive while it is searched. The search
// takes time linear in the slice and the pattern (Knuth-Morris-Pratt), so that a
// long pattern on repetitive text costs no more per turn than a short one. Neither
// Qt's matcher nor the standard searchers promise that: Horspool's rule (and
// QByteArrayMatcher) compares slice times pattern at worst, and libstdc++'s
// boyer_moore_searcher builds its tables in time quadratic in such a pattern.
#ifndef TALVOREN_PANE_FIND_H
#define TALVOREN_PANE_FIND_H

#include "pane/pane_lines.h"

#include <QObject>

#include <vector>

class PaneFind : public QObject
{
    Q_OBJECT

public:
    // Characters searched per turn of the event loop: a few milliseconds' work.
    static constexpr qsizetype kSlice = qsizetype(1) << 18;

    enum class Direction
    {
        Forward,  // the first match that starts at `from` or after, round the end
        Backward, // the last match that ends at `from` or before, round the start
    };

    explicit PaneFind(const PaneLines &lines, QObject *parent = nullptr);

    void start(const QByteArray &needle, qsizetype from, Direction direction);
    void cancel();
    bool isRunning() const { return running_; }
    // Character comparisons made in the costliest turn of the last find: what
    // bounds how long the window waits on it.
    qint64 costliestTurn() const { return costliestTurn_; }

    // Hex bytes as typed ("0d 0a", "0D0A"): the bytes, or nothing if it is not hex.
    static QByteArray parseHex(const QString &text);

signals:
    void found(qsizetype start, qsizetype end);
    void notFound();

private:
    struct Segment
    {
        qsizetype from;
        qsizetype to;
    };
    void step();
    // Where pattern_ first occurs in `text`, or -1; counts its comparisons.
    qsizetype firstMatch(const char *text, qsizetype n);

    const PaneLines &lines_;
    QByteArray needle_;
    QByteArray pattern_;             // the needle, read from its end when searching backward
    std::vector<qsizetype> border_;  // border_[k]: longest proper border of pattern_[0, k]
    qint64 comparisons_ = 0;
    qint64 costliestTurn_ = 0;
    Direction direction_ = Direction::Forward;
    std::vector<Segment> segments_;
    std::size_t segment_ = 0;
    qsizetype at_ = 0; // forward: where the next window starts; backward: where it ends
    bool running_ = false;
    quint64 generation_ = 0;
};

#endif
