// Watches the received bytes for one pattern, block by block as they come, and
// reports each match once with its place in the stream: a match split between
// blocks at any byte is found as if the stream had come in one block. Matches
// do not overlap: after a match, looking goes on at its end.
//
// Only a tail of the stream is kept. Text and hex keep at most their length
// less one byte. A regular expression keeps what is still undecided (a match
// begun, or one that the next bytes could make longer, as \d+ at the end of a
// block) plus kRegexContext bytes before it for lookbehinds, \b and ^. What
// stays undecided for more than kRegexWindow bytes is given up: such a long
// match may be missed, or a shorter one inside it reported instead, depending
// on how the bytes were split. A lookbehind is sure to see kRegexContext bytes.
#ifndef TALVOREN_RULE_MATCHER_H
#define TALVOREN_RULE_MATCHER_H

#include "session/rule_pattern.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

// The stream's bytes as Latin-1 text from `start` to the end of a block: made
// once a block for all the expressions that watch that stream.
struct RuleText
{
    QString text;
    qint64 start = 0;
};

struct RuleMatch
{
    qint64 start = 0; // stream offset of the first byte
    qint64 end = 0;   // stream offset past the last byte
    friend bool operator==(const RuleMatch &a, const RuleMatch &b) { return a.start == b.start && a.end == b.end; }
    friend bool operator!=(const RuleMatch &a, const RuleMatch &b) { return !(a == b); }
};

class RuleMatcher
{
public:
    // Once: the first match only, then nothing until rearm().
    enum class Repeat { Every, Once };

    static constexpr qsizetype kRegexWindow = 4096;
    static constexpr qsizetype kRegexContext = 256;
    static constexpr qsizetype kMaxKept = kRegexWindow + kRegexContext;

    explicit RuleMatcher(const RulePattern &pattern, Repeat repeat = Repeat::Every);

    // `streamOffset` is the offset of the block's first byte. A block that does
    // not follow on the last one (bytes lost, a new connection counting from 0)
    // starts afresh: nothing matches across the gap, and what was undecided is
    // dropped.
    // `text`, if given, is used in place of a text of its own where it reaches
    // back to the kept bytes and ends with the block.
    QList<RuleMatch> feed(QByteArrayView block, qint64 streamOffset, const RuleText *text = nullptr);

    // A Once matcher that has reported reports again the next match that ends
    // after the bytes fed so far, even one begun before. No-op when armed.
    void rearm();
    bool isArmed() const { return m_armed; }

    // Forgets the stream; the armed state stays.
    void reset();

    const RulePattern &pattern() const { return m_pattern; }
    Repeat repeat() const { return m_repeat; }
    qsizetype keptSize() const { return m_kept.size(); }
    // The kept bytes, from keptStart() in the stream, when `streamOffset` follows them.
    bool follows(qint64 streamOffset) const { return m_next == streamOffset; }
    const QByteArray &kept() const { return m_kept; }
    qint64 keptStart() const { return m_keptStart; }

private:
    void findBytes(QByteArrayView buffer, qint64 bufferStart, QList<RuleMatch> &found);
    void findExpression(QByteArrayView block, const RuleText *shared, QList<RuleMatch> &found);
    void report(qint64 start, qint64 end, QList<RuleMatch> &found);
    qsizetype indexIn(QByteArrayView buffer, qsizetype from) const;

    RulePattern m_pattern;
    Repeat m_repeat;
    QByteArray m_kept;       // the stream's last bytes, from m_keptStart
    qint64 m_keptStart = 0;
    qint64 m_next = -1;      // where the next block should start; -1 before the first
    qint64 m_resume = 0;     // no match starts before this
    bool m_armed = true;
    qint64 m_armedAfter = -1; // a match reported ends after this
};

#endif
