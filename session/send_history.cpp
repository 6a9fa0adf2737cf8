#include "session/send_history.h"
#include "pane/settings_writes.h"

#include <QLockFile>
#include <QSettings>

#include <algorithm>
#include <memory>

namespace {

using Entry = SendHistory::Entry;

// How long a send waits while another window writes the history, which takes
// milliseconds; past it, the send merges without waiting.
constexpr int kMergeWaitMs = 100;

std::unique_ptr<QSettings> historyFile()
{
    auto settings = std::make_unique<QSettings>(QCoreApplication::organizationName(), SendHistory::applicationName());
    // The organization's own file holds no history.
    settings->setFallbacksEnabled(false);
    return settings;
}

void append(QList<Entry> &entries, const Entry &entry)
{
    if (entry.text.size() > SendHistory::kMaxEntryChars)
        return;
    if (!entries.isEmpty() && entries.last() == entry)
        return;
    entries.append(entry);
}

// Drops the oldest until the entries are within both bounds.
void bound(QList<Entry> &entries)
{
    qsizetype chars = 0;
    for (const Entry &entry : std::as_const(entries))
        chars += entry.text.size();
    qsizetype dropped = 0;
    while (entries.size() - dropped > SendHistory::kMaxEntries || chars > SendHistory::kMaxChars)
        chars -= entries[dropped++].text.size();
    entries.remove(0, dropped);
}

QList<Entry> readEntries(QSettings &settings, const QString &key)
{
    QList<Entry> entries;
    const int size = settings.beginReadArray(key);
    // A file edited by hand may hold more, or longer ones; the newest count.
    for (int i = std::max(0, size - int(SendHistory::kMaxEntries)); i < size; ++i) {
        settings.setArrayIndex(i);
        append(entries, {settings.value(QStringLiteral("text")).toString(),
                         SendSyntax::modeFromKey(settings.value(QStringLiteral("mode")).toString())});
    }
    settings.endArray();
    bound(entries);
    return entries;
}

void writeEntries(QSettings &settings, const QString &key, const QList<Entry> &entries)
{
    settings.remove(key);
    settings.beginWriteArray(key, int(entries.size()));
    for (int i = 0; i < int(entries.size()); ++i) {
        settings.setArrayIndex(i);
        settings.setValue(QStringLiteral("text"), entries[i].text);
        settings.setValue(QStringLiteral("mode"), SendSyntax::modeKey(entries[i].mode));
    }
    settings.endArray();
}

} // namespace

SendHistory::SendHistory(const QString &settingsKey)
    : key_(settingsKey)
{
    if (!key_.isEmpty())
        entries_ = readEntries(*historyFile(), key_);
    at_ = entries_.size();
}

void SendHistory::moveFromOldPlace(const QString &settingsKey)
{
    QSettings old;
    if (!old.contains(settingsKey + QStringLiteral("/size")))
        return;
    const std::unique_ptr<QSettings> file = historyFile();
    // A history already in its own file is the newer one.
    if (readEntries(*file, settingsKey).isEmpty()) {
        writeEntries(*file, settingsKey, readEntries(old, settingsKey));
        if (!SettingsWrites::sync(*file))
            return;
    }
    old.remove(settingsKey);
    SettingsWrites::sync(old);
}

void SendHistory::add(const Entry &entry)
{
    if (key_.isEmpty()) {
        append(entries_, entry);
        bound(entries_);
    } else {
        const std::unique_ptr<QSettings> file = historyFile();
        QLockFile merging(file->fileName() + QStringLiteral(".merging"));
        merging.tryLock(kMergeWaitMs);
        // What is kept now, other windows' sends included: read again if the
        // file changed since.
        file->sync();
        const QList<Entry> kept = readEntries(*file, key_);
        QList<Entry> merged = kept;
        append(merged, entry);
        bound(merged);
        if (merged != kept) {
            writeEntries(*file, key_, merged);
            SettingsWrites::sync(*file);
        }
        entries_ = merged;
    }
    at_ = entries_.size();
    draft_ = Entry();
}

bool SendHistory::older(const Entry &current, Entry *out)
{
    if (at_ == 0)
        return false;
    if (at_ == entries_.size())
        draft_ = current;
    *out = entries_[--at_];
    return true;
}

bool SendHistory::newer(Entry *out)
{
    if (at_ >= entries_.size())
        return false;
    ++at_;
    *out = at_ == entries_.size() ? draft_ : entries_[at_];
    return true;
}
