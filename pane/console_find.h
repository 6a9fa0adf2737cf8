// Find in the console view: the rows of the scroll-back and the screen searched as
// one text, rows joined by line ends, so that no match spans two rows. The screen
// is small and the scroll-back bounded: one search at once, with no slices.
#ifndef TALVOREN_CONSOLE_FIND_H
#define TALVOREN_CONSOLE_FIND_H

#include <QString>
#include <QStringList>

#include <vector>

class ConsoleFind
{
public:
    enum class Direction
    {
        Forward,  // the first match that starts at `from` or after, round the end
        Backward, // the last match that starts before `from`, round the start
    };

    // A match: `row` an index into the rows (-1 for none), `column` and `length`
    // characters of that row's text.
    struct Match
    {
        int row = -1;
        int column = 0;
        int length = 0;
        bool found() const { return row >= 0; }
    };

    explicit ConsoleFind(const QStringList &rows);

    // `from` is a place in the rows: row `fromRow`, character `fromColumn` (past a
    // row's end, its end). An empty needle finds nothing.
    Match find(const QString &needle, int fromRow, int fromColumn, Direction direction,
               Qt::CaseSensitivity cs = Qt::CaseSensitive) const;

private:
    QString text_;
    std::vector<qsizetype> starts_; // where each row starts in text_
};

#endif
