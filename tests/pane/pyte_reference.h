// A console screen beside pyte's (the reference emulator, python3-pyte) fed the
// same bytes at the same size, cell by cell: text, colours, bold, underline,
// inverse, and the cursor. PYTE_SCREEN names pyte_screen.py.
#ifndef TALVOREN_PYTE_REFERENCE_H
#define TALVOREN_PYTE_REFERENCE_H

#include "pane/console_screen.h"

#include <QFile>
#include <QProcess>
#include <QStringList>

namespace PyteReference {

inline const QString kPython = QStringLiteral("/usr/bin/python3");

inline bool installed()
{
    static const bool is = QFile::exists(kPython)
                           && QProcess::execute(kPython, {QStringLiteral("-c"), QStringLiteral("import pyte")}) == 0;
    return is;
}

// A colour in pyte's terms: names for the eight (and their bright forms, which
// pyte names alike), hex digits for the others.
inline QString color(quint32 c)
{
    static const char *const names[] = {"black", "red", "green", "brown", "blue", "magenta", "cyan", "white"};
    switch (ConsoleScreen::kindOf(c)) {
    case ConsoleScreen::ColorKind::Default:
        return QStringLiteral("default");
    case ConsoleScreen::ColorKind::Indexed:
        if ((c & 0xFF) < 16)
            return QLatin1String(names[(c & 0xFF) % 8]);
        break;
    case ConsoleScreen::ColorKind::Rgb:
        break;
    }
    return QStringLiteral("%1").arg(ConsoleScreen::rgbOf(c), 6, 16, QLatin1Char('0'));
}

inline QString cell(const ConsoleScreen::Cell &c)
{
    // pyte draws the bright foregrounds (90 to 97) as their colour in bold.
    const bool brightFg = ConsoleScreen::kindOf(c.fg) == ConsoleScreen::ColorKind::Indexed && (c.fg & 0xFF) >= 8
                          && (c.fg & 0xFF) < 16;
    return QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6")
        .arg(c.ch == 0 ? 32 : int(c.ch))
        .arg(color(c.fg), color(c.bg))
        .arg(int((c.attrs & ConsoleScreen::Bold) != 0 || brightFg))
        .arg(int((c.attrs & ConsoleScreen::Underline) != 0))
        .arg(int((c.attrs & ConsoleScreen::Inverse) != 0));
}

// Where `screen` differs from pyte fed `bytes` at its size: the first cell that
// does, or the cursor; empty where they agree. Errors of pyte's run are told too.
inline QString difference(const ConsoleScreen &screen, const QByteArray &bytes)
{
    const int rows = screen.rows();
    const int columns = screen.columns();
    QProcess pyte;
    pyte.start(kPython, {QStringLiteral(PYTE_SCREEN), QString::number(rows), QString::number(columns), QStringLiteral("-")});
    pyte.write(bytes);
    pyte.closeWriteChannel();
    if (!pyte.waitForFinished(60000) || pyte.exitCode() != 0)
        return QStringLiteral("pyte failed: ") + QString::fromLocal8Bit(pyte.readAllStandardError());
    const QStringList lines = QString::fromUtf8(pyte.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    if (lines.size() != 1 + rows * columns)
        return QStringLiteral("pyte printed %1 lines").arg(lines.size());
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const QString ours = cell(screen.cell(r, c));
            const QString theirs = lines[1 + r * columns + c];
            if (ours != theirs)
                return QStringLiteral("row %1 column %2: ours %3, pyte %4 (row: \"%5\")")
                    .arg(r)
                    .arg(c)
                    .arg(ours, theirs, screen.rowText(r));
        }
    }
    const QString cursor = QStringLiteral("%1 %2").arg(screen.cursorRow()).arg(screen.cursorColumn());
    if (cursor != lines[0])
        return QStringLiteral("cursor: ours %1, pyte %2").arg(cursor, lines[0]);
    return {};
}

} // namespace PyteReference

#endif
