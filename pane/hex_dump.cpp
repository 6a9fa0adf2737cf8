/*
 * Formats bytes as hexdump -C does: row() lays out one line at fixed columns, rows() joins all
 * lines into a buffer reserved to their exact size, and dump() folds repeated rows and adds the
 * closing offset.
 */
#include "pane/hex_dump.h"

namespace HexDump {

char shownCharacter(unsigned char byte)
{
    return byte >= 0x20 && byte < 0x7f ? char(byte) : '.';
}

QByteArray row(qsizetype offset, QByteArrayView bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    const qsizetype count = qMin(bytes.size(), BytesPerRow);
    QByteArray out = QByteArray::number(qulonglong(offset), 16).rightJustified(8, '0');
    out += ' ';
    for (qsizetype i = 0; i < BytesPerRow; ++i) {
        // The extra space before bytes 0 and 8 puts their hex digits at columns 10 and 35, where
        // hexColumn() expects them.
        if (i % 8 == 0)
            out += ' ';
        if (i < count) {
            const auto b = static_cast<unsigned char>(bytes[i]);
            out += digits[b >> 4];
            out += digits[b & 0xf];
            out += ' ';
        } else {
            // A short row's missing bytes keep their width, so its bars stay at column 61.
            out += "   ";
        }
    }
    out += " |";
    for (qsizetype i = 0; i < count; ++i)
        out += shownCharacter(static_cast<unsigned char>(bytes[i]));
    out += '|';
    return out;
}

QByteArray rows(QByteArrayView bytes)
{
    QByteArray out;
    out.reserve(rowsSize(bytes.size()));
    for (qsizetype at = 0; at < bytes.size(); at += BytesPerRow) {
        out += row(at, bytes.sliced(at, qMin(BytesPerRow, bytes.size() - at)));
        out += '\n';
    }
    return out;
}

QByteArray dump(QByteArrayView bytes)
{
    QByteArray out;
    if (bytes.isEmpty())
        return out;
    bool starred = false;
    for (qsizetype at = 0; at < bytes.size(); at += BytesPerRow) {
        const QByteArrayView piece = bytes.sliced(at, qMin(BytesPerRow, bytes.size() - at));
        // Only full rows are compared, with the 16 input bytes before them: for 48 zero bytes, row
        // 0 prints, row 16 becomes "*", row 32 adds nothing, then 00000030 closes the dump.
        if (at > 0 && piece.size() == BytesPerRow && piece == bytes.sliced(at - BytesPerRow, BytesPerRow)) {
            if (!starred)
                out += "*\n";
            starred = true;
            continue;
        }
        starred = false;
        out += row(at, piece);
        out += '\n';
    }
    out += QByteArray::number(qulonglong(bytes.size()), 16).rightJustified(8, '0');
    out += '\n';
    return out;
}

} // namespace HexDump
