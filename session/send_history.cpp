#include "session/send_history.h"

#include <QSettings>

#include <algorithm>

SendHistory::SendHistory(const QString &settingsKey)
    : key_(settingsKey)
{
    if (!key_.isEmpty()) {
        QSettings settings;
        const int size = settings.beginReadArray(key_);
        // A settings file edited by hand may hold more; the newest count.
        for (int i = std::max(0, size - int(kMaxEntries)); i < size; ++i) {
            settings.setArrayIndex(i);
            const Entry entry{settings.value(QStringLiteral("text")).toString(),
                              SendSyntax::modeFromKey(settings.value(QStringLiteral("mode")).toString())};
            if (!entries_.isEmpty() && entries_.last() == entry)
                continue;
            entries_.append(entry);
        }
        settings.endArray();
    }
    at_ = entries_.size();
}

void SendHistory::add(const Entry &entry)
{
    if (entries_.isEmpty() || !(entries_.last() == entry)) {
        entries_.append(entry);
        if (entries_.size() > kMaxEntries)
            entries_.remove(0, entries_.size() - kMaxEntries);
        save();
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

void SendHistory::save() const
{
    if (key_.isEmpty())
        return;
    QSettings settings;
    settings.remove(key_);
    settings.beginWriteArray(key_, int(entries_.size()));
    for (int i = 0; i < int(entries_.size()); ++i) {
        settings.setArrayIndex(i);
        settings.setValue(QStringLiteral("text"), entries_[i].text);
        settings.setValue(QStringLiteral("mode"), SendSyntax::modeKey(entries_[i].mode));
    }
    settings.endArray();
}
