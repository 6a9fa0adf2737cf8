// What the send bar and the quick sends take: text with escapes (\r \n \t \\ \0
// \xNN), each character the byte of its code, or hex bytes ("0d 0a ff",
// "0D0AFF"), and a line end to add. Input that cannot be read gives no bytes
// at all, and says why.
#ifndef TALVOREN_SEND_SYNTAX_H
#define TALVOREN_SEND_SYNTAX_H

#include <QByteArray>
#include <QString>
#include <QStringView>

namespace SendSyntax {

enum class Mode { Text, Hex };
enum class LineEnd { None, CR, LF, CRLF };

struct Parsed
{
    QByteArray bytes; // empty whenever `error` is set
    QString error;    // for the user; empty when the input reads
    bool ok() const { return error.isEmpty(); }
};

Parsed parse(QStringView input, Mode mode, LineEnd lineEnd);
QByteArray lineEndBytes(LineEnd lineEnd);

// Names kept in settings, so that a stored choice survives a reordering.
QString modeKey(Mode mode);
Mode modeFromKey(const QString &key); // Text for anything unknown
QString lineEndKey(LineEnd lineEnd);
LineEnd lineEndFromKey(const QString &key); // None for anything unknown

} // namespace SendSyntax

#endif
