// What a rule watches the received bytes for: text with the send bar's escapes,
// hex bytes, or a regular expression over the bytes, each byte one character
// (Latin-1), so that every byte value can be matched and nothing is decoded as
// UTF-8. A pattern that cannot be read is never built, and says why.
#ifndef TALVOREN_RULE_PATTERN_H
#define TALVOREN_RULE_PATTERN_H

#include <QByteArray>
#include <QRegularExpression>
#include <QString>

class RulePattern
{
public:
    enum class Kind { Text, Hex, RegularExpression };

    struct Built;
    // `source` as the user typed it. A regular expression reads ^ and $ at the
    // starts and ends of lines (after and before \n), and . as any byte but \n.
    static Built build(Kind kind, const QString &source);

    RulePattern() = default; // matches nothing
    bool isNull() const { return m_null; }
    Kind kind() const { return m_kind; }
    const QString &source() const { return m_source; }
    // The bytes a Text or Hex pattern looks for; empty for a regular expression.
    const QByteArray &bytes() const { return m_bytes; }
    // Valid for a RegularExpression pattern only.
    const QRegularExpression &regularExpression() const { return m_expression; }

private:
    bool m_null = true;
    Kind m_kind = Kind::Text;
    QString m_source;
    QByteArray m_bytes;
    QRegularExpression m_expression;
};

struct RulePattern::Built
{
    RulePattern pattern; // null whenever `error` is set
    QString error;       // for the user; empty when the pattern reads
    bool ok() const { return error.isEmpty(); }
};

#endif
