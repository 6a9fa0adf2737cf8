/*
 * Builds two 256-entry tables once, on first use, that map each byte code to a QChar, and gives
 * the text drawn inside a code's mark. The bytes table maps each code to itself. The pictures
 * table swaps codes below 0x20, and 0x7F, for control pictures and keeps all other codes. Both
 * tables live in one function-local static, so the pointers handed out stay valid until the
 * program exits.
 */
#include "pane/pane_marks.h"

#include <array>

namespace {

constexpr const char *kAbbreviations[32] = {
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS", "HT", "LF", "VT", "FF", "CR", "SO", "SI",
    "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB", "CAN", "EM", "SUB", "ESC", "FS", "GS", "RS", "US",
};

// Control codes show to readers as their Unicode control pictures (U+2400 block).
constexpr char16_t kPictures = 0x2400;
constexpr char16_t kDeletePicture = 0x2421;

struct Maps
{
    std::array<QChar, 256> bytes;
    std::array<QChar, 256> pictures;

    Maps()
    {
        for (char16_t c = 0; c < 256; ++c) {
            bytes[c] = QChar(c);
            pictures[c] = c < 0x20 ? QChar(char16_t(kPictures + c)) : c == 0x7F ? QChar(kDeletePicture) : QChar(c);
        }
    }
};

const Maps &maps()
{
    static const Maps m;
    return m;
}

} // namespace

namespace PaneMarks {

QString label(uchar c)
{
    if (c < 0x20)
        return QLatin1String(kAbbreviations[c]);
    if (c == 0x7F)
        return QStringLiteral("DEL");
    // Codes 0x80 to 0xA0 are the other codes that isMark() draws as marks; they read as upper-case
    // hex, so 0x9B gives "9B".
    return QString::number(c, 16).toUpper();
}

const QChar *bytes()
{
    return maps().bytes.data();
}

const QChar *pictures()
{
    return maps().pictures.data();
}

} // namespace PaneMarks
