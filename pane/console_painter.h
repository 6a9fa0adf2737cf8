// Draws a ConsoleScreen's cells in a fixed-width font: runs of one look share a
// background and a pen; the peer's default colours are the pane's own.
#ifndef TALVOREN_CONSOLE_PAINTER_H
#define TALVOREN_CONSOLE_PAINTER_H

#include <QColor>
#include <QFont>
#include <QPoint>

class ConsoleScreen;
class QPainter;
class QRect;

struct ConsoleLook
{
    QFont font;
    qreal cellWidth = 1;
    int cellHeight = 1;
    QColor text;       // the default foreground
    QColor base;       // the default background
    QPoint origin;     // the top left corner of the first row shown
};

// Cells drawn over in a translucent colour (a find's match): columns [from, to) of `row`.
struct ConsoleMark
{
    int row = 0;
    int from = 0;
    int to = 0;
    QColor color;
};

// The cell size of `font`.
ConsoleLook consoleLookFor(const QFont &font);

// Paints the rows from `firstRow` (negative: in the scroll-back) that meet `dirty`,
// the cursor as a block when `cursorShown` and its row is among them, and `mark` over its cells.
void paintConsole(QPainter &painter, const ConsoleScreen &screen, const ConsoleLook &look, int firstRow,
                  const QRect &dirty, bool cursorShown, const ConsoleMark &mark = {});

#endif
