// What stands for a byte that has no glyph of its own. On screen: a small framed
// mark with the code's standard abbreviation (NUL, SOH, ..., CR, ESC, DEL) or, for
// 0x80 to 0xA0, its hex digits, so that no two codes look alike and each reads at
// the pane's size. For screen readers: the Unicode control pictures (␀, ␍, ␡),
// which readers name, one character for each byte as the pane holds it.
#ifndef TALVOREN_PANE_MARKS_H
#define TALVOREN_PANE_MARKS_H

#include <QChar>
#include <QString>

namespace PaneMarks {
// Whether the code draws as a mark rather than as a glyph of the font.
inline bool isMark(uchar c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0xA0);
}
inline bool isLineEnd(uchar c)
{
    return c == '\r' || c == '\n';
}
// The text inside the mark of a code that draws as one.
QString label(uchar c);
// One QChar per code: the code itself (what text() and copy give).
const QChar *bytes();
// One QChar per code: control codes as their pictures (what readers get).
const QChar *pictures();
} // namespace PaneMarks

#endif
