/*
 * Splits a line in one pass with a three-state quote mode. inWord is kept apart from the word's
 * text, so a quoted empty string such as '' still gives an empty word. Spaces outside quotes end a
 * word, and a run of them gives no empty words. An unclosed quote makes the whole result empty.
 */
#include "session/command_line.h"

#include <QCoreApplication>

namespace CommandLine {

QStringList split(const QString &line, QString *problem)
{
    QStringList words;
    QString word;
    bool inWord = false;
    enum class Quote { None, Single, Double } quote = Quote::None;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quote == Quote::Single) {
            // Inside single quotes every character, a backslash too, is taken as it stands until
            // the closing quote.
            if (c == u'\'')
                quote = Quote::None;
            else
                word += c;
            continue;
        }
        if (quote == Quote::Double) {
            if (c == u'"') {
                quote = Quote::None;
            } else if (c == u'\\' && i + 1 < line.size()
                       && QStringView(u"\"\\$`").contains(line[i + 1])) {
                // Within double quotes a backslash quotes only these.
                word += line[++i];
            } else {
                // Any other backslash stays along with the character after it, so "a\n" keeps both
                // the backslash and the n.
                word += c;
            }
            continue;
        }
        if (c.isSpace()) {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
            continue;
        }
        // Quotes join with what is next to them: echo "a b"'c' gives two words, echo and a bc.
        inWord = true;
        if (c == u'\'') {
            quote = Quote::Single;
        } else if (c == u'"') {
            quote = Quote::Double;
        } else if (c == u'\\') {
            if (i + 1 < line.size())
                word += line[++i];
        } else {
            word += c;
        }
    }
    if (quote != Quote::None) {
        *problem = QCoreApplication::translate("CommandLine", "a %1 quote is not closed")
                       .arg(quote == Quote::Single ? QStringLiteral("'") : QStringLiteral("\""));
        // problem is written only here; on success it is left as the caller had it.
        return {};
    }
    if (inWord)
        words << word;
    return words;
}

} // namespace CommandLine
