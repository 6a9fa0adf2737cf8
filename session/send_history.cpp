#include "session/send_history.h"
#include "app/settings_writes.h"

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

} // namespace

SendHistory::SendHistory(const QString &settingsKey)
    : key_(settingsKey)
{
    if (!key_.isEmpty()) {
        entries_ = read(*historyFile());
        QSettings old;
        inOldPlace_ = old.contains(key_ + QStringLiteral("/size"));
        if (entries_.isEmpty() && inOldPlace_)
            entries_ = read(old);
    }
    at_ = entries_.size();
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
        QList<Entry> kept = read(*file);
        if (kept.isEmpty() && inOldPlace_) {
            QSettings old;
            kept = read(old);
        }
        QList<Entry> merged = kept;
        append(merged, entry);
        bound(merged);
        if (merged != kept || inOldPlace_) {
            save(*file, merged);
            if (SettingsWrites::sync(*file) && inOldPlace_) {
                QSettings old;
                old.remove(key_);
                SettingsWrites::sync(old);
                inOldPlace_ = false;
            }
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

QList<Entry> SendHistory::read(QSettings &settings) const
{
    QList<Entry> entries;
    const int size = settings.beginReadArray(key_);
    // A file edited by hand may hold more, or longer ones; the newest count.
    for (int i = std::max(0, size - int(kMaxEntries)); i < size; ++i) {
        settings.setArrayIndex(i);
        append(entries, {settings.value(QStringLiteral("text")).toString(),
                         SendSyntax::modeFromKey(settings.value(QStringLiteral("mode")).toString())});
    }
    settings.endArray();
    bound(entries);
    return entries;
}

void SendHistory::save(QSettings &settings, const QList<Entry> &entries) const
{
    settings.remove(key_);
    settings.beginWriteArray(key_, int(entries.size()));
    for (int i = 0; i < int(entries.size()); ++i) {
        settings.setArrayIndex(i);
        settings.setValue(QStringLiteral("text"), entries[i].text);
        settings.setValue(QStringLiteral("mode"), SendSyntax::modeKey(entries[i].mode));
    }
    settings.endArray();
}
