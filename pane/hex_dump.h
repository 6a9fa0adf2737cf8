// Bytes as engineers read a dump: rows of 16 with the offset in front and the
// characters beside them, as `hexdump -C` prints them:
//   00000000  48 65 6c 6c 6f 0d 0a 00  41 42 43 44 45 46 47 48  |Hello...ABCDEFGH|
// The hex view draws these rows and "Save As..." writes them, so both agree.
#ifndef TALVOREN_HEX_DUMP_H
#define TALVOREN_HEX_DUMP_H

#include <QByteArray>
#include <QByteArrayView>

namespace HexDump {
inline constexpr qsizetype BytesPerRow = 16;

// One row for up to 16 bytes that start at `offset`; a short last row keeps the
// character column where full rows have it. No line end.
QByteArray row(qsizetype offset, QByteArrayView bytes);
// Every row of `bytes`, each ended by '\n'; nothing for no bytes.
QByteArray dump(QByteArrayView bytes);
// The character the dump shows for a byte: printable ASCII as itself, anything else as '.'.
char shownCharacter(unsigned char byte);
} // namespace HexDump

#endif
