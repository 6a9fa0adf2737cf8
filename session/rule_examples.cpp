#include "session/rule_examples.h"

#include <QCoreApplication>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("RuleExamples", text);
}

Rule named(const QString &name, RulePattern::Kind kind, const QString &pattern)
{
    Rule rule;
    rule.name = name;
    rule.kind = kind;
    rule.source = pattern;
    return rule;
}

} // namespace

namespace RuleExamples {

QList<Example> all()
{
    using Kind = RulePattern::Kind;
    QList<Example> examples;

    Rule autoboot = named(tr("Stop U-Boot's autoboot"), Kind::Text, QStringLiteral("Hit any key to stop autoboot"));
    autoboot.sends = true;
    autoboot.sendContent = QStringLiteral(" ");
    examples << Example{tr("Stop U-Boot's autoboot"), {autoboot}};

    // "Last login:" is no prompt; a host name may stand before "login:".
    Rule login = named(tr("Log in as root"), Kind::RegularExpression,
                       QStringLiteral("^(?!Last )[^ \\r\\n]* ?login: "));
    login.sends = true;
    login.sendContent = QStringLiteral("root");
    login.sendLineEnd = SendSyntax::LineEnd::LF;
    examples << Example{tr("Log in as root on \"login:\""), {login}};

    // The login prompt's row then shows, in the time column's spans, how long
    // the boot took from the kernel's start.
    Rule kernel = named(tr("Boot starts"), Kind::Text, QStringLiteral("Starting kernel"));
    kernel.marks = true;
    Rule prompt = named(tr("Boot ends"), Kind::Text, QStringLiteral("login:"));
    prompt.highlight = QStringLiteral("#2e7d32");
    examples << Example{tr("Time a Linux boot from \"Starting kernel\" to \"login:\""), {kernel, prompt}};

    // In any case: a log says "Failed" and "ERROR" as often as "error".
    Rule errors = named(tr("Errors in red"), Kind::RegularExpression, QStringLiteral("(?i)error|fail|panic|oops"));
    errors.highlight = QStringLiteral("#d32f2f");
    examples << Example{tr("Highlight \"error\", \"fail\", \"panic\", \"Oops\" in red"), {errors}};
    return examples;
}

} // namespace RuleExamples
