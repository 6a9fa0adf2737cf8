/*
 * Describes and checks rules, and stores a list of them in QSettings under a caller's group as the
 * array "list", next to a "use" flag. The key functions give the strings that save writes and load
 * compares against, so changing one leaves stored rules unreadable. load caps the list at
 * kMaxRules and counts what it left out. It keeps any value it does not understand so that save
 * writes it back unchanged, and it turns off every rule with an error. problem() is the single
 * check that load, title-free summaries and callers share.
 */
#include "session/rule_set.h"
#include "pane/settings_writes.h"

#include <QColor>
#include <QCoreApplication>
#include <QSettings>

#include <algorithm>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("RuleSet", text);
}

const QString kList = QStringLiteral("list");
const QString kUse = QStringLiteral("use");

} // namespace

QString Rule::title() const
{
    // The name wins when it has more than spaces. Otherwise the source is shown, cut when longer
    // than 24 characters: a 30-character source shows its first 23 characters and an ellipsis, 24
    // in all. A 24-character source shows whole.
    if (!name.trimmed().isEmpty())
        return name.trimmed();
    return source.size() > 24 ? source.left(23) + QChar(0x2026) : source;
}

QString Rule::problem() const
{
    // A value that load could not read is reported before anything else, since the other fields
    // may then hold defaults and not what was stored.
    if (!loadError.isEmpty())
        return loadError;
    if (source.size() > RuleSet::kMaxSource)
        return tr("the pattern is longer than %1 characters").arg(RuleSet::kMaxSource);
    const RulePattern::Built built = pattern();
    if (!built.ok())
        return built.error;
    // The send content, line end and delay are checked only when the rule sends. A rule that does
    // not send may keep a bad delay or content.
    if (sends) {
        const SendSyntax::Parsed parsed = answer();
        if (!parsed.ok())
            return tr("what it sends: %1").arg(parsed.error);
        if (parsed.bytes.isEmpty())
            return tr("what it sends gives no bytes");
        if (delayMs < 0 || delayMs > RuleSet::kMaxDelayMs)
            return tr("the delay is not between 0 and %1 ms").arg(RuleSet::kMaxDelayMs);
    }
    // Slot 0 means no quick send, so the range is 0 to kQuickSlots.
    if (quickSlot < 0 || quickSlot > RuleSet::kQuickSlots)
        return tr("there is no quick send %1").arg(quickSlot);
    // An empty highlight means none. Anything else must be a name that QColor accepts.
    if (!highlight.isEmpty() && !QColor::isValidColorName(highlight))
        return tr("\"%1\" is not a colour").arg(highlight);
    if (recording == Recording::Start && recordFile.trimmed().isEmpty())
        return tr("it starts a recording but names no file");
    if (transfer != Transfer::None && transferFile.trimmed().isEmpty())
        return tr("it starts a transfer but names no file");
    if (exits && (exitCode < 0 || exitCode > RuleSet::kMaxExitCode))
        return tr("the exit code is not between 0 and %1").arg(RuleSet::kMaxExitCode);
    // This is checked last, so a rule with a broken action reports that action and not this.
    if (!sends && quickSlot == 0 && highlight.isEmpty() && !marks && !notifies && recording == Recording::None
        && transfer == Transfer::None && !exits)
        return tr("it does nothing: choose what it does");
    return QString();
}

QString Rule::actionSummary() const
{
    QStringList parts;
    if (sends) {
        // Quoted, so that a space or an empty content shows.
        QString send = tr("send \"%1\"").arg(sendContent);
        // A line end is shown after the quoted content as the uppercase form of its stored key.
        if (sendLineEnd != SendSyntax::LineEnd::None)
            send += QStringLiteral(" + ") + SendSyntax::lineEndKey(sendLineEnd).toUpper();
        if (delayMs > 0)
            send += tr(" after %1 ms").arg(delayMs);
        parts << send;
    }
    if (quickSlot > 0)
        parts << tr("quick send Shift+F%1").arg(quickSlot);
    if (!highlight.isEmpty())
        parts << tr("highlight %1").arg(highlight);
    if (marks)
        parts << tr("mark the time");
    if (notifies)
        parts << tr("notify");
    if (recording == Recording::Stop)
        parts << tr("stop recording");
    else if (recording == Recording::Start)
        parts << tr("record to %1").arg(recordFile);
    if (transfer != Transfer::None)
        parts << tr("send %1 with %2").arg(transferFile, RuleSet::transferKey(transfer).toUpper());
    if (exits)
        parts << tr("exit %1 (watch only)").arg(exitCode);
    // Parts follow a fixed order, send first and exit last, whatever order they were set in.
    return parts.join(QStringLiteral(", "));
}

namespace RuleSet {

// These strings are what settings and rule files hold. The return after the switch covers a value
// outside the enum.
QString kindKey(RulePattern::Kind kind)
{
    switch (kind) {
    case RulePattern::Kind::Text:
        return QStringLiteral("text");
    case RulePattern::Kind::Hex:
        return QStringLiteral("hex");
    case RulePattern::Kind::RegularExpression:
        return QStringLiteral("regex");
    }
    return QString();
}

QString directionKey(DataDirection direction)
{
    return direction == DataDirection::Sent ? QStringLiteral("sent") : QStringLiteral("received");
}

QString oftenKey(RuleMatcher::Repeat often)
{
    return often == RuleMatcher::Repeat::Once ? QStringLiteral("once") : QStringLiteral("every");
}

// None maps to the empty string, which load reads back as no recording.
QString recordingKey(Rule::Recording recording)
{
    switch (recording) {
    case Rule::Recording::None:
        break;
    case Rule::Recording::Stop:
        return QStringLiteral("stop");
    case Rule::Recording::Start:
        return QStringLiteral("start");
    }
    return QString();
}

// As with recording, None is the empty string, and load treats an empty transfer as none.
QString transferKey(Rule::Transfer transfer)
{
    switch (transfer) {
    case Rule::Transfer::None:
        break;
    case Rule::Transfer::Xmodem:
        return QStringLiteral("xmodem");
    case Rule::Transfer::Ymodem:
        return QStringLiteral("ymodem");
    case Rule::Transfer::Zmodem:
        return QStringLiteral("zmodem");
    }
    return QString();
}

// A translated name for display. Unlike kindKey, it is never stored or compared on load.
QString kindName(RulePattern::Kind kind)
{
    switch (kind) {
    case RulePattern::Kind::Text:
        return tr("Text");
    case RulePattern::Kind::Hex:
        return tr("Hex");
    case RulePattern::Kind::RegularExpression:
        return tr("Regular expression");
    }
    return QString();
}

Loaded load(const QString &group)
{
    Loaded loaded;
    // No group means nothing is stored, so the result holds no rules and leftOut stays 0.
    if (group.isEmpty())
        return loaded;
    QSettings settings;
    settings.beginGroup(group);
    const int stored = settings.beginReadArray(kList);
    // A stored size above kMaxRules loads only the first kMaxRules. leftOut counts the rest:
    // kMaxRules + 3 stored leaves 3 out. A negative size loads none.
    const int size = std::clamp(stored, 0, kMaxRules);
    loaded.leftOut = std::max(0, stored - kMaxRules);
    for (int i = 0; i < size; ++i) {
        settings.setArrayIndex(i);
        Rule rule;
        const auto text = [&settings](const QString &key) { return settings.value(key).toString(); };
        rule.name = text(QStringLiteral("name")).left(kMaxName);
        rule.source = text(QStringLiteral("pattern"));
        rule.sendContent = text(QStringLiteral("send"));
        rule.sendMode = SendSyntax::modeFromKey(text(QStringLiteral("sendMode")));
        rule.sendLineEnd = SendSyntax::lineEndFromKey(text(QStringLiteral("lineEnd")));
        rule.sends = settings.value(QStringLiteral("sends")).toBool();
        rule.on = settings.value(QStringLiteral("on")).toBool();
        QStringList unreadable;
        bool number = false;
        // A missing key falls back to 0 and counts as a number. Only a stored value that does not
        // convert makes `number` false.
        rule.delayMs = settings.value(QStringLiteral("delayMs"), 0).toInt(&number);
        if (!number)
            unreadable << tr("delay");
        rule.quickSlot = settings.value(QStringLiteral("quickSlot"), 0).toInt(&number);
        if (!number)
            unreadable << tr("quick send");
        rule.highlight = text(QStringLiteral("highlight")).left(kMaxName);
        rule.marks = settings.value(QStringLiteral("mark")).toBool();
        rule.notifies = settings.value(QStringLiteral("notify")).toBool();
        rule.recordFile = text(QStringLiteral("recordFile"));
        rule.transferFile = text(QStringLiteral("transferFile"));
        // The presence of the key decides whether the rule exits, which is why save writes "exit"
        // only for a rule that exits.
        rule.exits = settings.contains(QStringLiteral("exit"));
        if (rule.exits) {
            rule.exitCode = settings.value(QStringLiteral("exit")).toInt(&number);
            if (!number)
                unreadable << tr("exit code");
        }
        // What is not understood is kept as stored, to be written back so.
        const auto unknown = [&](const QString &key, const QString &what, const QString &value) {
            rule.keptAsStored.insert(key, value);
            unreadable << tr("%1 \"%2\"").arg(what, value);
        };
        // Kind, watch and often must each be one of their keys. An empty value is reported as
        // unknown.
        const QString kind = text(QStringLiteral("kind"));
        if (kind == kindKey(RulePattern::Kind::Hex))
            rule.kind = RulePattern::Kind::Hex;
        else if (kind == kindKey(RulePattern::Kind::RegularExpression))
            rule.kind = RulePattern::Kind::RegularExpression;
        else if (kind != kindKey(RulePattern::Kind::Text))
            unknown(QStringLiteral("kind"), tr("kind"), kind);
        const QString watch = text(QStringLiteral("watch"));
        if (watch == directionKey(DataDirection::Sent))
            rule.watch = DataDirection::Sent;
        else if (watch != directionKey(DataDirection::Received))
            unknown(QStringLiteral("watch"), tr("direction"), watch);
        const QString often = text(QStringLiteral("often"));
        if (often == oftenKey(RuleMatcher::Repeat::Once))
            rule.often = RuleMatcher::Repeat::Once;
        else if (often != oftenKey(RuleMatcher::Repeat::Every))
            unknown(QStringLiteral("often"), tr("how often"), often);
        // Unlike kind, watch and often, an empty recording or transfer is accepted and means none.
        const QString recording = text(QStringLiteral("record"));
        if (recording == recordingKey(Rule::Recording::Stop))
            rule.recording = Rule::Recording::Stop;
        else if (recording == recordingKey(Rule::Recording::Start))
            rule.recording = Rule::Recording::Start;
        else if (!recording.isEmpty())
            unknown(QStringLiteral("record"), tr("recording"), recording);
        const QString transfer = text(QStringLiteral("transfer"));
        // The last matching key wins. The keys differ, so at most one matches.
        for (const auto known : {Rule::Transfer::Xmodem, Rule::Transfer::Ymodem, Rule::Transfer::Zmodem})
            if (transfer == transferKey(known))
                rule.transfer = known;
        // A transfer still None here means the stored text matched no key. Only non-empty text is
        // reported.
        if (rule.transfer == Rule::Transfer::None && !transfer.isEmpty())
            unknown(QStringLiteral("transfer"), tr("transfer"), transfer);
        // An unreadable value outranks problem(), which runs only when every value was read.
        if (!unreadable.isEmpty())
            rule.loadError = tr("stored with an unknown %1").arg(unreadable.join(QStringLiteral(", ")));
        else
            rule.loadError = rule.problem();
        // Any error turns the rule off, so a rule with a problem is never loaded active.
        if (!rule.loadError.isEmpty())
            rule.on = false;
        loaded.rules << rule;
    }
    settings.endArray();
    settings.endGroup();
    return loaded;
}

bool save(const QString &group, const QList<Rule> &rules)
{
    // No group means nothing to store. This counts as success, matching load's empty result.
    if (group.isEmpty())
        return true;
    QSettings settings;
    settings.beginGroup(group);
    // The whole array is removed first, so a shorter list leaves no entries at old indexes to be
    // read back.
    settings.remove(kList);
    // The same cap as load. Rules past kMaxRules are not written.
    settings.beginWriteArray(kList, int(std::min<qsizetype>(rules.size(), kMaxRules)));
    for (int i = 0; i < rules.size() && i < kMaxRules; ++i) {
        const Rule &rule = rules[i];
        settings.setArrayIndex(i);
        settings.setValue(QStringLiteral("on"), rule.on);
        settings.setValue(QStringLiteral("name"), rule.name);
        settings.setValue(QStringLiteral("kind"), kindKey(rule.kind));
        settings.setValue(QStringLiteral("pattern"), rule.source);
        settings.setValue(QStringLiteral("watch"), directionKey(rule.watch));
        settings.setValue(QStringLiteral("often"), oftenKey(rule.often));
        settings.setValue(QStringLiteral("sends"), rule.sends);
        settings.setValue(QStringLiteral("send"), rule.sendContent);
        settings.setValue(QStringLiteral("sendMode"), SendSyntax::modeKey(rule.sendMode));
        settings.setValue(QStringLiteral("lineEnd"), SendSyntax::lineEndKey(rule.sendLineEnd));
        settings.setValue(QStringLiteral("delayMs"), rule.delayMs);
        settings.setValue(QStringLiteral("quickSlot"), rule.quickSlot);
        settings.setValue(QStringLiteral("highlight"), rule.highlight);
        settings.setValue(QStringLiteral("mark"), rule.marks);
        settings.setValue(QStringLiteral("notify"), rule.notifies);
        settings.setValue(QStringLiteral("record"), recordingKey(rule.recording));
        settings.setValue(QStringLiteral("recordFile"), rule.recordFile);
        settings.setValue(QStringLiteral("transfer"), transferKey(rule.transfer));
        settings.setValue(QStringLiteral("transferFile"), rule.transferFile);
        if (rule.exits)
            settings.setValue(QStringLiteral("exit"), rule.exitCode);
        // Written after the known keys so that a value kept from load replaces the default just
        // written under the same key.
        for (auto kept = rule.keptAsStored.cbegin(); kept != rule.keptAsStored.cend(); ++kept)
            settings.setValue(kept.key(), kept.value());
    }
    settings.endArray();
    settings.endGroup();
    // The result of the save is whatever the sync reports, so a write that fails to reach storage
    // returns false.
    return SettingsWrites::sync(settings);
}

bool useRules(const QString &group)
{
    // An empty group never uses rules, and a missing key reads as false.
    return !group.isEmpty() && QSettings().value(group + QLatin1Char('/') + kUse, false).toBool();
}

bool setUseRules(const QString &group, bool on)
{
    // An empty group succeeds without writing anything.
    return group.isEmpty() || SettingsWrites::setValue(group + QLatin1Char('/') + kUse, on);
}

} // namespace RuleSet
