// Bytes as engineers read a dump: rows of 16 with the offset in front and the
// characters beside them, as `hexdump -C` prints them:
//   00000000  48 65 6c 6c 6f 0d 0a 00  41 42 43 44 45 46 47 48  |Hello...ABCDEFGH|
// The hex view draws these rows, every one of them; "Save As..." writes the
// file `hexdump -C` would, byte for byte, with its `*` and its closing offset.
#ifndef TALVOREN_HEX_DUMP_H
#define TALVOREN_HEX_DUMP_H

#include <QByteArray>
#include <QByteArrayView>

namespace HexDump {
inline constexpr qsizetype BytesPerRow = 16;

// One row for up to 16 bytes that start at `offset`; a short last row keeps the
// character column where full rows have it. No line end.
QByteArray row(qsizetype offset, QByteArrayView bytes);
// Every row of `bytes`, each ended by '\n'; nothing for no bytes. What the hex view
// shows and screen readers get.
QByteArray rows(QByteArrayView bytes);
// What `hexdump -C` prints: a row that repeats the one before it is left out, a
// run of them marked by a line "*"; the last line is the offset after the end.
QByteArray dump(QByteArrayView bytes);
// The character the dump shows for a byte: printable ASCII as itself, anything else as '.'.
char shownCharacter(unsigned char byte);

// Where byte `i` (0 to 15) of a row stands, in characters from the row's start:
// its first hex digit, and its character between the bars.
inline constexpr int hexColumn(qsizetype i)
{
    return 10 + 3 * int(i) + (i >= 8 ? 1 : 0);
}
inline constexpr int characterColumn(qsizetype i)
{
    return 61 + int(i);
}
// The length of rows(bytes) for `size` bytes, line ends included.
inline constexpr qsizetype rowsSize(qsizetype size)
{
    const qsizetype rest = size % BytesPerRow;
    return size / BytesPerRow * (characterColumn(BytesPerRow) + 2) + (rest > 0 ? characterColumn(rest) + 2 : 0);
}
} // namespace HexDump

#endif
