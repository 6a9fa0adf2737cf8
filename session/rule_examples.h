// Ready-made rules the Rules dialog adds with one click; the README shows them.
#ifndef TALVOREN_RULE_EXAMPLES_H
#define TALVOREN_RULE_EXAMPLES_H

#include "session/rule_set.h"

#include <QList>
#include <QString>

namespace RuleExamples {

struct Example
{
    QString title; // for the menu
    QList<Rule> rules;
};

QList<Example> all();

} // namespace RuleExamples

#endif
