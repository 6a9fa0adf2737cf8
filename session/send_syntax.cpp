/*
 * Turns what the user typed into bytes in one of two modes, and names the modes and line ends for
 * settings. Text mode maps each UTF-16 unit up to 0xFF to its own byte and reads backslash
 * escapes; hex mode reads runs of hex digits between whitespace. Either reader stops at the first
 * problem and returns no bytes, with a message that gives a position counted from 1; parse adds
 * the line end only when reading succeeded.
 */
#include "session/send_syntax.h"

#include <QCoreApplication>

#include <algorithm>

namespace SendSyntax {

namespace {

// Free functions have no QObject::tr, so translations are looked up under the context SendSyntax.
QString tr(const char *text)
{
    return QCoreApplication::translate("SendSyntax", text);
}

// -1 marks a character that is no hex digit; callers test for it before using the value.
int hexDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// Position for the user: the first character is 1.
QString at(qsizetype index)
{
    return QString::number(index + 1);
}

Parsed failed(const QString &why)
{
    return Parsed{QByteArray(), why};
}

Parsed parseText(QStringView input)
{
    QByteArray bytes;
    bytes.reserve(input.size());
    const qsizetype n = input.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = input[i].unicode();
        if (c != u'\\') {
            // U+00E9 becomes the byte 0xE9, while U+20AC has no byte and ends the reading.
            if (c > 0xFF) {
                // A pair of surrogates is one character, and has no byte either.
                const bool pair = QChar::isHighSurrogate(c) && i + 1 < n && input[i + 1].isLowSurrogate();
                // For a pair the message names the whole code point, such as 1f600, and not the
                // high surrogate alone.
                const char32_t code = pair ? QChar::surrogateToUcs4(c, input[i + 1].unicode()) : char32_t(c);
                return failed(tr("character %1 (U+%2) has no byte; only U+0000 to U+00FF do")
                                  .arg(at(i))
                                  .arg(uint(code), 4, 16, QLatin1Char('0')));
            }
            bytes += static_cast<char>(c);
            continue;
        }
        // Here `c` is a backslash with nothing after it.
        if (i + 1 >= n)
            return failed(tr("a lone \\ at the end; type \\\\ for a backslash"));
        const char16_t e = input[++i].unicode();
        switch (e) {
        case u'r':
            bytes += '\r';
            break;
        case u'n':
            bytes += '\n';
            break;
        case u't':
            bytes += '\t';
            break;
        case u'\\':
            bytes += '\\';
            break;
        case u'0':
            bytes += '\0';
            break;
        case u'x': {
            // Exactly two digits are needed: "\x0d" gives 13, while "\xd" or "\x" at the end
            // fails. i - 1 is the backslash, so the message points at it.
            const int high = i + 1 < n ? hexDigit(input[i + 1].unicode()) : -1;
            const int low = i + 2 < n ? hexDigit(input[i + 2].unicode()) : -1;
            if (high < 0 || low < 0)
                return failed(tr("\\x at %1 needs two hex digits (\\x0d)").arg(at(i - 1)));
            bytes += static_cast<char>(high * 16 + low);
            // Skips both digits; the loop's ++i then moves past the second.
            i += 2;
            break;
        }
        default:
            return failed(tr("unknown escape \\%1 at %2; known are \\r \\n \\t \\\\ \\0 \\xNN")
                              .arg(QString(QChar(e)), at(i - 1)));
        }
    }
    return Parsed{bytes, QString()};
}

Parsed parseHex(QStringView input)
{
    QByteArray bytes;
    bytes.reserve(input.size() / 2);
    const qsizetype n = input.size();
    qsizetype i = 0;
    while (i < n) {
        if (input[i].isSpace()) {
            ++i;
            continue;
        }
        // A run of digits between spaces is read two digits a byte.
        const qsizetype start = i;
        while (i < n && !input[i].isSpace()) {
            if (hexDigit(input[i].unicode()) < 0)
                return failed(tr("'%1' at %2 is no hex digit").arg(input[i]).arg(at(i)));
            ++i;
        }
        // "0d0a" gives two bytes; "0d0" fails, and the message quotes at most 16 characters of the
        // run.
        if ((i - start) % 2 != 0)
            return failed(tr("'%1' at %2 has an odd number of hex digits")
                              .arg(input.sliced(start, std::min<qsizetype>(i - start, 16)).toString(), at(start)));
        // The run was already checked digit by digit and is even, so each pair is read without a
        // further test.
        for (qsizetype k = start; k < i; k += 2)
            bytes += static_cast<char>(hexDigit(input[k].unicode()) * 16 + hexDigit(input[k + 1].unicode()));
    }
    return Parsed{bytes, QString()};
}

} // namespace

Parsed parse(QStringView input, Mode mode, LineEnd lineEnd)
{
    Parsed parsed = mode == Mode::Hex ? parseHex(input) : parseText(input);
    // A failed reading stays empty, without a line end that would look like a send.
    if (parsed.ok())
        parsed.bytes += lineEndBytes(lineEnd);
    return parsed;
}

QByteArray lineEndBytes(LineEnd lineEnd)
{
    switch (lineEnd) {
    case LineEnd::None:
        break;
    case LineEnd::CR:
        return QByteArrayLiteral("\r");
    case LineEnd::LF:
        return QByteArrayLiteral("\n");
    case LineEnd::CRLF:
        return QByteArrayLiteral("\r\n");
    }
    // LineEnd::None falls through to here and adds nothing.
    return QByteArray();
}

QString modeKey(Mode mode)
{
    return mode == Mode::Hex ? QStringLiteral("hex") : QStringLiteral("text");
}

Mode modeFromKey(const QString &key)
{
    // Anything but exactly "hex", even "Hex", reads as text.
    return key == QLatin1String("hex") ? Mode::Hex : Mode::Text;
}

QString lineEndKey(LineEnd lineEnd)
{
    switch (lineEnd) {
    case LineEnd::None:
        break;
    case LineEnd::CR:
        return QStringLiteral("cr");
    case LineEnd::LF:
        return QStringLiteral("lf");
    case LineEnd::CRLF:
        return QStringLiteral("crlf");
    }
    return QStringLiteral("none");
}

LineEnd lineEndFromKey(const QString &key)
{
    if (key == QLatin1String("cr"))
        return LineEnd::CR;
    if (key == QLatin1String("lf"))
        return LineEnd::LF;
    if (key == QLatin1String("crlf"))
        return LineEnd::CRLF;
    return LineEnd::None;
}

} // namespace SendSyntax
