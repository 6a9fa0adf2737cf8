#include "session/rule_matcher.h"

#include <algorithm>

#include <string.h>

RuleMatcher::RuleMatcher(const RulePattern &pattern, Repeat repeat)
    : m_pattern(pattern)
    , m_repeat(repeat)
{
}

qsizetype RuleMatcher::indexIn(QByteArrayView buffer, qsizetype from) const
{
    // The C library's search skips further on a board's text than QByteArrayMatcher.
    const QByteArray &needle = m_pattern.bytes();
    if (from < 0 || from > buffer.size())
        return -1;
    const void *at = memmem(buffer.data() + from, size_t(buffer.size() - from), needle.constData(), size_t(needle.size()));
    return at ? static_cast<const char *>(at) - buffer.data() : -1;
}

void RuleMatcher::reset()
{
    m_kept.clear();
    m_keptStart = 0;
    m_next = -1;
    m_resume = 0;
    // Offsets of a new stream say nothing about when the matcher was re-armed.
    m_armedAfter = -1;
}

void RuleMatcher::rearm()
{
    if (m_armed)
        return;
    m_armed = true;
    m_armedAfter = m_next;
}

QList<RuleMatch> RuleMatcher::feed(QByteArrayView block, qint64 streamOffset, const RuleText *text)
{
    QList<RuleMatch> found;
    if (m_pattern.isNull())
        return found;
    if (streamOffset != m_next) {
        reset();
        m_keptStart = m_resume = streamOffset;
    }
    m_next = streamOffset + block.size();
    if (block.isEmpty())
        return found;

    if (m_pattern.kind() == RulePattern::Kind::RegularExpression) {
        findExpression(block, text, found);
        return found;
    }
    // Text and hex keep fewer bytes than they are long: the seam is searched
    // apart, so that the block itself is never copied.
    const qsizetype length = m_pattern.bytes().size();
    if (!m_kept.isEmpty() && block.size() >= length - 1) {
        const qsizetype keptSize = m_kept.size();
        QByteArray seam = m_kept;
        seam.append(block.first(length - 1));
        // Only matches that begin in the kept bytes: the others are the block's.
        qsizetype from = m_resume - m_keptStart;
        for (;;) {
            const qsizetype at = indexIn(seam, from);
            if (at < 0 || at >= keptSize)
                break;
            report(m_keptStart + at, m_keptStart + at + length, found);
            from = at + length;
        }
        m_resume = std::max(m_resume, streamOffset + std::max<qsizetype>(0, from - keptSize));
        m_kept.clear();
        m_keptStart = streamOffset;
    }
    if (m_kept.isEmpty()) {
        findBytes(block, m_keptStart, found);
    } else {
        QByteArray joined = m_kept;
        joined.append(block);
        findBytes(joined, m_keptStart, found);
    }
    return found;
}

void RuleMatcher::report(qint64 start, qint64 end, QList<RuleMatch> &found)
{
    if (!m_armed || end <= m_armedAfter)
        return;
    found.append(RuleMatch{start, end});
    if (m_repeat == Repeat::Once)
        m_armed = false;
}

void RuleMatcher::findBytes(QByteArrayView buffer, qint64 bufferStart, QList<RuleMatch> &found)
{
    const qsizetype length = m_pattern.bytes().size();
    qsizetype from = m_resume - bufferStart;
    for (;;) {
        const qsizetype at = indexIn(buffer, from);
        if (at < 0)
            break;
        report(bufferStart + at, bufferStart + at + length, found);
        from = at + length;
    }
    // Only a match's beginning can be in the buffer yet: its last length - 1 bytes.
    const qsizetype keep = std::max(from, buffer.size() - (length - 1));
    m_kept = buffer.sliced(keep).toByteArray();
    m_keptStart = m_resume = bufferStart + keep;
}

void RuleMatcher::findExpression(QByteArrayView block, const RuleText *shared, QList<RuleMatch> &found)
{
    const QRegularExpression &expression = m_pattern.regularExpression();
    const qsizetype keptSize = m_kept.size();
    const qint64 keptStart = m_keptStart;
    const qint64 end = keptStart + keptSize + block.size();
    // The kept bytes and the block, one character a byte: the shared text where
    // it holds them, else made here in one go.
    QString own;
    const QString *subject = &own;
    qint64 bufferStart = keptStart;
    if (shared && shared->start <= keptStart && shared->start + shared->text.size() == end) {
        subject = &shared->text;
        bufferStart = shared->start;
    } else {
        own.reserve(keptSize + block.size());
        own.append(QLatin1StringView(m_kept)).append(QLatin1StringView(block.data(), block.size()));
    }
    qint64 from = m_resume;
    while (from < end) {
        // A hard partial match stops at the first start whose outcome the next
        // bytes could change, before any complete match after it.
        const QRegularExpressionMatch match =
            expression.match(*subject, from - bufferStart, QRegularExpression::PartialPreferFirstMatch,
                             QRegularExpression::DontCheckSubjectStringMatchOption);
        if (match.hasMatch()) {
            const qint64 start = bufferStart + match.capturedStart();
            const qint64 stop = bufferStart + match.capturedEnd();
            if (start == stop) {
                // An empty match marks nothing; look again one byte on.
                from = start + 1;
                continue;
            }
            report(start, stop, found);
            from = stop;
            continue;
        }
        if (match.hasPartialMatch()) {
            // Qt puts a partial match's start before the real one by the
            // pattern's longest lookbehind: even before the buffer, or inside
            // the match just reported.
            const qint64 start = std::max(from, bufferStart + match.capturedStart());
            if (end - start <= kRegexWindow) {
                from = start;
                break;
            }
            // Undecided for too long: give up the starts before the window.
            from = end - kRegexWindow;
            continue;
        }
        from = end;
    }
    m_resume = from;
    const qint64 keepFrom = std::max(keptStart, std::min(from, end) - kRegexContext);
    // Taken from the block where it can be: the kept bytes go before it.
    const qsizetype keepAt = keepFrom - keptStart;
    if (keepAt >= keptSize) {
        m_kept = block.sliced(keepAt - keptSize).toByteArray();
    } else {
        m_kept.remove(0, keepAt);
        m_kept.append(block);
    }
    m_keptStart = keepFrom;
}
