/*
 * Searches the rows as one text joined by line ends, with each row's start offset kept, so a match
 * found anywhere maps back to a row and column by a binary search of those starts.
 */
#include "pane/console_find.h"

#include <algorithm>

ConsoleFind::ConsoleFind(const QStringList &rows)
{
    starts_.reserve(std::size_t(rows.size()));
    for (const QString &row : rows) {
        if (!starts_.empty())
            text_ += u'\n';
        starts_.push_back(text_.size());
        text_ += row;
    }
}

ConsoleFind::Match ConsoleFind::find(const QString &needle, int fromRow, int fromColumn, Direction direction,
                                     Qt::CaseSensitivity cs) const
{
    if (needle.isEmpty() || starts_.empty())
        return {};
    // A row past the last starts the search at the text's end, and a negative row at its start.
    qsizetype from = text_.size();
    if (fromRow < 0) {
        from = 0;
    } else if (std::size_t(fromRow) < starts_.size()) {
        const qsizetype rowEnd = std::size_t(fromRow) + 1 < starts_.size() ? starts_[std::size_t(fromRow) + 1] - 1
                                                                           : text_.size();
        from = std::min(starts_[std::size_t(fromRow)] + std::max(0, fromColumn), rowEnd);
    }
    qsizetype at = -1;
    if (direction == Direction::Forward) {
        at = text_.indexOf(needle, from, cs);
        if (at < 0)
            at = text_.indexOf(needle, 0, cs);
    } else {
        // lastIndexOf takes a start of -1 for the end: before the text's start is round it.
        if (from > 0)
            at = text_.lastIndexOf(needle, from - 1, cs);
        if (at < 0)
            at = text_.lastIndexOf(needle, cs);
    }
    if (at < 0)
        return {};
    // The match's row is the last one starting at or before it: with starts 0, 4 and 9 and a match
    // at 6, upper_bound finds 9 and one step back gives row 1, column 2.
    const auto row = std::upper_bound(starts_.cbegin(), starts_.cend(), at) - starts_.cbegin() - 1;
    return {int(row), int(at - starts_[std::size_t(row)]), int(needle.size())};
}
