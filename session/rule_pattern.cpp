/*
 * Builds a RulePattern from what the user typed, or gives a null pattern with a message that says
 * why. Text and hex sources go through the send bar's parser with no line end, so the bytes it
 * yields are exactly the bytes looked for. A regular expression is checked in order: not empty,
 * only characters U+0000 to U+00FF, compiles, cannot match empty text. Every failure goes through
 * failed(), so a Built that carries an error always holds a null pattern.
 */
#include "session/rule_pattern.h"

#include "session/send_syntax.h"

#include <QCoreApplication>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("RulePattern", text);
}

RulePattern::Built failed(const QString &why)
{
    return RulePattern::Built{RulePattern(), why};
}

// A character above U+00FF is no byte: the expression could never match it.
QString characterWithoutByte(const QString &source)
{
    for (qsizetype i = 0; i < source.size(); ++i) {
        // Positions are counted in UTF-16 units from 1. For "a€", the € (U+20AC) is reported as
        // character 2 with code 20ac.
        const char16_t c = source[i].unicode();
        if (c <= 0xFF)
            continue;
        // A surrogate pair is reported as one code point, so an emoji shows as U+1F600 and not as
        // its high surrogate. The field width of 4 is only a minimum.
        const bool pair = QChar::isHighSurrogate(c) && i + 1 < source.size() && source[i + 1].isLowSurrogate();
        const char32_t code = pair ? QChar::surrogateToUcs4(c, source[i + 1].unicode()) : char32_t(c);
        return tr("character %1 (U+%2) has no byte; only U+0000 to U+00FF do")
            .arg(i + 1)
            .arg(uint(code), 4, 16, QLatin1Char('0'));
    }
    return QString();
}

} // namespace

RulePattern::Built RulePattern::build(Kind kind, const QString &source)
{
    RulePattern pattern;
    // These are set before the checks, but failed() returns a fresh default pattern, so they never
    // leak into an error result.
    pattern.m_null = false;
    pattern.m_kind = kind;
    pattern.m_source = source;

    if (kind != Kind::RegularExpression) {
        const SendSyntax::Parsed parsed = SendSyntax::parse(
            source, kind == Kind::Hex ? SendSyntax::Mode::Hex : SendSyntax::Mode::Text, SendSyntax::LineEnd::None);
        if (!parsed.ok())
            return failed(parsed.error);
        if (parsed.bytes.isEmpty())
            return failed(tr("the pattern is empty"));
        pattern.m_bytes = parsed.bytes;
        return Built{pattern, QString()};
    }

    if (source.isEmpty())
        return failed(tr("the pattern is empty"));
    if (const QString why = characterWithoutByte(source); !why.isEmpty())
        return failed(why);
    // MultilineOption makes ^ and $ match at each \n and not only at the ends of the subject.
    QRegularExpression expression(source, QRegularExpression::MultilineOption);
    if (!expression.isValid())
        return failed(tr("the regular expression does not read at %1: %2")
                          .arg(expression.patternErrorOffset() + 1)
                          .arg(expression.errorString()));
    // Matching nothing at all would mark every position and tell nothing.
    if (expression.match(QString()).hasMatch())
        return failed(tr("the regular expression matches an empty text; it has to match at least one byte"));
    // Compiles the expression now, so the first received block does not pay for it.
    expression.optimize();
    pattern.m_expression = expression;
    return Built{pattern, QString()};
}
