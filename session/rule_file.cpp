/*
 * Turns rule lists into JSON and back, and reads and writes them as files. toJson() puts each
 * rule's object in a "rules" list beside the kMagic key, whose value is the version number.
 * fromJson() checks, in this order, the JSON syntax, the magic and version, the list, the rule
 * count and then each rule through fromObject(), and it rejects the whole file at the first bad
 * rule. toObject() writes optional keys only when they are set, and fromObject() leaves a missing
 * key at the Rule's own default, so a written rule reads back the same. read() checks the path and
 * its size before reading, and write() goes through QSaveFile.
 */
#include "session/rule_file.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("RuleFile", text);
}

// The value under this key is kVersion; fromJson() rejects a file whose value differs.
const QString kMagic = QStringLiteral("talvoren-rules");

// The send keys are written only for a rule that sends, and fromObject() sets sends from whether
// "send" is present, so a sending rule with empty content still reads back as one that sends;
// "exit" and exits work the same way.
QJsonObject toObject(const Rule &rule)
{
    QJsonObject o;
    o.insert(QStringLiteral("name"), rule.name);
    o.insert(QStringLiteral("on"), rule.on);
    o.insert(QStringLiteral("kind"), RuleSet::kindKey(rule.kind));
    o.insert(QStringLiteral("pattern"), rule.source);
    o.insert(QStringLiteral("watch"), RuleSet::directionKey(rule.watch));
    o.insert(QStringLiteral("often"), RuleSet::oftenKey(rule.often));
    if (rule.sends) {
        o.insert(QStringLiteral("send"), rule.sendContent);
        o.insert(QStringLiteral("sendMode"), SendSyntax::modeKey(rule.sendMode));
        o.insert(QStringLiteral("lineEnd"), SendSyntax::lineEndKey(rule.sendLineEnd));
        o.insert(QStringLiteral("delayMs"), rule.delayMs);
    }
    if (rule.quickSlot > 0)
        o.insert(QStringLiteral("quickSlot"), rule.quickSlot);
    if (!rule.highlight.isEmpty())
        o.insert(QStringLiteral("highlight"), rule.highlight);
    if (rule.marks)
        o.insert(QStringLiteral("mark"), true);
    if (rule.notifies)
        o.insert(QStringLiteral("notify"), true);
    if (rule.recording != Rule::Recording::None)
        o.insert(QStringLiteral("record"), RuleSet::recordingKey(rule.recording));
    if (!rule.recordFile.isEmpty())
        o.insert(QStringLiteral("recordFile"), rule.recordFile);
    if (rule.transfer != Rule::Transfer::None)
        o.insert(QStringLiteral("transfer"), RuleSet::transferKey(rule.transfer));
    if (!rule.transferFile.isEmpty())
        o.insert(QStringLiteral("transferFile"), rule.transferFile);
    if (rule.exits)
        o.insert(QStringLiteral("exit"), rule.exitCode);
    return o;
}

// Reads one rule; false with `error` set on the first thing wrong.
bool fromObject(const QJsonObject &o, Rule &rule, QString &error)
{
    // This list has to name every key toObject() writes. A key outside it fails the rule rather
    // than being ignored, so a misspelt key is reported instead of silently losing its setting.
    static const QStringList known{QStringLiteral("name"), QStringLiteral("on"), QStringLiteral("kind"),
                                   QStringLiteral("pattern"), QStringLiteral("watch"), QStringLiteral("often"),
                                   QStringLiteral("send"), QStringLiteral("sendMode"), QStringLiteral("lineEnd"),
                                   QStringLiteral("delayMs"), QStringLiteral("quickSlot"), QStringLiteral("highlight"),
                                   QStringLiteral("mark"), QStringLiteral("notify"), QStringLiteral("record"),
                                   QStringLiteral("recordFile"), QStringLiteral("transfer"),
                                   QStringLiteral("transferFile"), QStringLiteral("exit")};
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (!known.contains(it.key())) {
            error = tr("unknown key \"%1\"").arg(it.key());
            return false;
        }
    }
    // A missing key succeeds and leaves `into` as it was; present but of the wrong type, it fails
    // with `error` set.
    const auto text = [&](const QString &key, QString &into) {
        const QJsonValue v = o.value(key);
        if (v.isUndefined())
            return true;
        if (!v.isString()) {
            error = tr("\"%1\" is not text").arg(key);
            return false;
        }
        into = v.toString();
        return true;
    };
    const auto flag = [&](const QString &key, bool &into) {
        const QJsonValue v = o.value(key);
        if (v.isUndefined())
            return true;
        if (!v.isBool()) {
            error = tr("\"%1\" is not true or false").arg(key);
            return false;
        }
        into = v.toBool();
        return true;
    };
    const auto whole = [&](const QString &key, int &into, int low, int high) {
        const QJsonValue v = o.value(key);
        if (v.isUndefined())
            return true;
        const double d = v.toDouble(-1.0);
        // In range before the cast: a huge number has no qint64.
        if (!v.isDouble() || d < low || d > high || d != double(qint64(d))) {
            error = tr("\"%1\" is not a whole number from %2 to %3").arg(key).arg(low).arg(high);
            return false;
        }
        into = int(d);
        return true;
    };
    // `into` becomes the value's position in `names`; text() runs first, so a non-text value fails
    // as "not text", and a missing key leaves `into` at the 0 it was given.
    const auto oneOf = [&](const QString &key, const QStringList &names, int &into) {
        QString value;
        if (!text(key, value))
            return false;
        if (o.value(key).isUndefined())
            return true;
        into = int(names.indexOf(value));
        if (into < 0) {
            error = tr("\"%1\" is \"%2\", not one of %3").arg(key, value, names.join(QStringLiteral(", ")));
            return false;
        }
        return true;
    };

    // text() would accept a missing pattern, so this check comes first and gives a message of its
    // own.
    if (!o.value(QStringLiteral("pattern")).isString()) {
        error = tr("it has no \"pattern\"");
        return false;
    }
    // Each choice starts at index 0, so a missing key takes the first name in its list.
    int kind = 0, watch = 0, often = 0, mode = 0, lineEnd = 0, recording = 0, transfer = 0;
    QString send;
    // The chain stops at the first failure, so `error` holds only that one problem.
    if (!text(QStringLiteral("name"), rule.name) || !flag(QStringLiteral("on"), rule.on)
        || !text(QStringLiteral("pattern"), rule.source)
        || !oneOf(QStringLiteral("kind"), {QStringLiteral("text"), QStringLiteral("hex"), QStringLiteral("regex")}, kind)
        || !oneOf(QStringLiteral("watch"), {QStringLiteral("received"), QStringLiteral("sent")}, watch)
        || !oneOf(QStringLiteral("often"), {QStringLiteral("every"), QStringLiteral("once")}, often)
        || !text(QStringLiteral("send"), send)
        || !oneOf(QStringLiteral("sendMode"), {QStringLiteral("text"), QStringLiteral("hex")}, mode)
        || !oneOf(QStringLiteral("lineEnd"),
                  {QStringLiteral("none"), QStringLiteral("cr"), QStringLiteral("lf"), QStringLiteral("crlf")}, lineEnd)
        || !whole(QStringLiteral("delayMs"), rule.delayMs, 0, RuleSet::kMaxDelayMs)
        || !whole(QStringLiteral("quickSlot"), rule.quickSlot, 0, RuleSet::kQuickSlots)
        || !text(QStringLiteral("highlight"), rule.highlight) || !flag(QStringLiteral("mark"), rule.marks)
        || !flag(QStringLiteral("notify"), rule.notifies)
        || !oneOf(QStringLiteral("record"), {QString(), QStringLiteral("stop"), QStringLiteral("start")}, recording)
        || !text(QStringLiteral("recordFile"), rule.recordFile)
        || !oneOf(QStringLiteral("transfer"),
                  {QString(), QStringLiteral("xmodem"), QStringLiteral("ymodem"), QStringLiteral("zmodem")}, transfer)
        || !text(QStringLiteral("transferFile"), rule.transferFile)
        || !whole(QStringLiteral("exit"), rule.exitCode, 0, RuleSet::kMaxExitCode))
        return false;
    using Kind = RulePattern::Kind;
    // These indexes follow the name lists above: "regex" is at position 2 and becomes
    // RegularExpression.
    rule.kind = kind == 1 ? Kind::Hex : kind == 2 ? Kind::RegularExpression : Kind::Text;
    rule.watch = watch == 1 ? DataDirection::Sent : DataDirection::Received;
    rule.often = often == 1 ? RuleMatcher::Repeat::Once : RuleMatcher::Repeat::Every;
    rule.sends = o.contains(QStringLiteral("send"));
    rule.sendContent = send;
    rule.sendMode = mode == 1 ? SendSyntax::Mode::Hex : SendSyntax::Mode::Text;
    // The index is turned back into its key through the same list and then read by
    // lineEndFromKey().
    rule.sendLineEnd = SendSyntax::lineEndFromKey(
        QStringList{QStringLiteral("none"), QStringLiteral("cr"), QStringLiteral("lf"), QStringLiteral("crlf")}[lineEnd]);
    // The index is cast to the enum directly, so the record and transfer lists have to follow the
    // order of those enums.
    rule.recording = Rule::Recording(recording);
    rule.transfer = Rule::Transfer(transfer);
    rule.exits = o.contains(QStringLiteral("exit"));
    // The length is checked after reading, so it can only fail a rule, never cut its name short.
    if (rule.name.size() > RuleSet::kMaxName) {
        error = tr("its name is longer than %1 characters").arg(RuleSet::kMaxName);
        return false;
    }
    // After the format checks, the rule's own problem() is the last test; it is empty for a usable
    // rule.
    error = rule.problem();
    return error.isEmpty();
}

} // namespace

namespace RuleFile {

QByteArray toJson(const QList<Rule> &rules)
{
    QJsonArray list;
    for (const Rule &rule : rules)
        list.append(toObject(rule));
    QJsonObject top;
    top.insert(kMagic, kVersion);
    top.insert(QStringLiteral("rules"), list);
    return QJsonDocument(top).toJson(QJsonDocument::Indented);
}

Read fromJson(const QByteArray &json)
{
    Read read;
    QJsonParseError parsed;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parsed);
    if (parsed.error != QJsonParseError::NoError) {
        read.error = tr("not JSON: %1 at byte %2").arg(parsed.errorString()).arg(parsed.offset);
        return read;
    }
    const QJsonObject top = document.object();
    // document.object() is empty for a document that is not an object, so checking isObject() in
    // the same condition is enough. A missing or non-number magic value reads as -1.
    if (!document.isObject() || top.value(kMagic).toInt(-1) != kVersion) {
        read.error = tr("not a rules file: it needs \"%1\": %2").arg(kMagic).arg(kVersion);
        return read;
    }
    const QJsonValue list = top.value(QStringLiteral("rules"));
    if (!list.isArray()) {
        read.error = tr("\"rules\" is not a list");
        return read;
    }
    const QJsonArray rules = list.toArray();
    // The count is checked before any rule is read, so a long list is rejected as a whole rather
    // than cut short.
    if (rules.size() > RuleSet::kMaxRules) {
        read.error = tr("it holds %1 rules; at most %2 are kept").arg(rules.size()).arg(RuleSet::kMaxRules);
        return read;
    }
    for (qsizetype i = 0; i < rules.size(); ++i) {
        Rule rule;
        QString error;
        if (!rules.at(i).isObject())
            error = tr("it is not an object");
        else
            fromObject(rules.at(i).toObject(), rule, error);
        if (!error.isEmpty()) {
            // Rules are numbered from 1: a bad third entry reports "rule 3: ...".
            read.error = tr("rule %1: %2").arg(i + 1).arg(error);
            // Nothing is kept from a file with any bad rule.
            read.rules.clear();
            return read;
        }
        read.rules << rule;
    }
    return read;
}

Read read(const QString &path)
{
    Read read;
    const QFileInfo info(path);
    // A FIFO or a device such as /dev/zero would hold the window or never end.
    if (!info.exists()) {
        read.error = tr("%1 does not exist").arg(path);
        return read;
    }
    if (!info.isFile()) {
        read.error = tr("%1 is not a regular file").arg(path);
        return read;
    }
    // The size is checked before the file is opened.
    if (info.size() > kMaxBytes) {
        read.error = tr("%1 is larger than %2 KiB: not a rules file").arg(path).arg(kMaxBytes / 1024);
        return read;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        read.error = tr("cannot read %1: %2").arg(path, file.errorString());
        return read;
    }
    // It may have grown since it was looked at.
    const QByteArray json = file.read(kMaxBytes + 1);
    if (json.size() > kMaxBytes) {
        read.error = tr("%1 is larger than %2 KiB: not a rules file").arg(path).arg(kMaxBytes / 1024);
        return read;
    }
    // This replaces the whole result; on failure the path goes before the error so the message
    // tells which file it was.
    read = fromJson(json);
    if (!read.ok())
        read.error = tr("%1: %2").arg(path, read.error);
    return read;
}

bool write(const QString &path, const QList<Rule> &rules, QString *error)
{
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and puts it in place only on commit(), so a failed
    // open, write or commit leaves any earlier file as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(toJson(rules)) < 0 || !file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace RuleFile
