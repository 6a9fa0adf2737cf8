// The rules that watch what crosses the data register, kept in QSettings: each
// a pattern, the direction it watches, whether it fires on every match or once,
// and what it does then. A stored rule that cannot be read is kept, off, with
// the reason, so that the user can mend it instead of losing it.
#ifndef TALVOREN_RULE_SET_H
#define TALVOREN_RULE_SET_H

#include "session/rule_matcher.h"
#include "session/rule_pattern.h"
#include "session/send_syntax.h"
#include "session/session_port.h"

#include <QList>
#include <QString>

struct Rule
{
    bool on = true;
    QString name;
    RulePattern::Kind kind = RulePattern::Kind::Text;
    QString source;
    DataDirection watch = DataDirection::Received;
    RuleMatcher::Repeat often = RuleMatcher::Repeat::Every;
    // Send: bytes in the send bar's syntax and a line end, after delayMs.
    bool sends = false;
    QString sendContent;
    SendSyntax::Mode sendMode = SendSyntax::Mode::Text;
    SendSyntax::LineEnd sendLineEnd = SendSyntax::LineEnd::None;
    int delayMs = 0;
    // Quick send 1 to 12; 0 for none.
    int quickSlot = 0;
    // Why a stored rule could not be read; cleared once it is edited.
    QString loadError;

    // The name, or the pattern when it has none.
    QString title() const;
    // Why the rule cannot run as it stands; empty when it can.
    QString problem() const;
    RulePattern::Built pattern() const { return RulePattern::build(kind, source); }
    SendSyntax::Parsed answer() const { return SendSyntax::parse(sendContent, sendMode, sendLineEnd); }
    // What it does, for a table cell.
    QString actionSummary() const;
};

namespace RuleSet {

inline constexpr int kMaxRules = 100;
inline constexpr int kMaxSource = 4096;
inline constexpr int kMaxName = 256;
inline constexpr int kMaxDelayMs = 3'600'000;
inline constexpr int kQuickSlots = 12;

QString kindKey(RulePattern::Kind kind);
QString kindName(RulePattern::Kind kind);

struct Loaded
{
    QList<Rule> rules;
    int leftOut = 0; // stored beyond kMaxRules, not read
};

// The rules kept under `group`; none for an empty group.
Loaded load(const QString &group);
// Replaces what `group` keeps; false if the settings could not be written
// (SettingsWrites has told the user).
bool save(const QString &group, const QList<Rule> &rules);
bool useRules(const QString &group);
bool setUseRules(const QString &group, bool on);

} // namespace RuleSet

#endif
