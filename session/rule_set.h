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
#include <QMap>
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
    // Draws the match on this colour ("#rrggbb") in the panes; empty for none.
    QString highlight;
    // The time column's spans count from the match's row on.
    bool marks = false;
    // A desktop notification while the window is not the active one.
    bool notifies = false;
    // Stops the recording, or starts one to recordFile (a timeline for a
    // name ending .txt, the received bytes raw otherwise) unless one runs.
    enum class Recording { None, Stop, Start };
    Recording recording = Recording::None;
    QString recordFile;
    // Sends transferFile with a file-transfer protocol, as the Transfer
    // submenu does, unless a transfer or a send runs.
    enum class Transfer { None, Xmodem, Ymodem, Zmodem };
    Transfer transfer = Transfer::None;
    QString transferFile;
    // For `talvoren-board watch`: ends it with this code. The window runs no exit.
    bool exits = false;
    int exitCode = 0;
    // Why a stored rule could not be read; cleared once it is edited.
    QString loadError;
    // Stored values that were not understood, by key, written back as they were
    // so that a newer program's rule survives this one.
    QMap<QString, QString> keptAsStored;
    // Which rule this is while the program runs (not kept): a dialog's copy and
    // the engine's rule are the same rule when their ids are.
    quint64 id = 0;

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
inline constexpr int kMaxExitCode = 255;

QString kindKey(RulePattern::Kind kind);
QString kindName(RulePattern::Kind kind);
QString directionKey(DataDirection direction);
QString oftenKey(RuleMatcher::Repeat often);
QString recordingKey(Rule::Recording recording);
QString transferKey(Rule::Transfer transfer);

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
