// The send bar's history: the last kMaxEntries sends, oldest first, kept in
// QSettings, with no entry twice in a row. Up and Down walk it; what was being
// typed before the walk comes back at its end.
#ifndef TALVOREN_SEND_HISTORY_H
#define TALVOREN_SEND_HISTORY_H

#include "session/send_syntax.h"

#include <QList>
#include <QString>

class SendHistory
{
public:
    static constexpr qsizetype kMaxEntries = 50;

    struct Entry
    {
        QString text;
        SendSyntax::Mode mode = SendSyntax::Mode::Text;
        bool operator==(const Entry &other) const { return text == other.text && mode == other.mode; }
    };

    // Reads what is kept under `settingsKey`; an empty key keeps nothing.
    explicit SendHistory(const QString &settingsKey = QString());

    // A send from the bar; the walk starts again from the newest.
    void add(const Entry &entry);
    const QList<Entry> &entries() const { return entries_; }

    // One step back, `current` being what the bar holds now; false at the oldest.
    bool older(const Entry &current, Entry *out);
    // One step forward; the last step gives back what was typed before the walk.
    bool newer(Entry *out);

private:
    void save() const;

    QString key_;
    QList<Entry> entries_;
    qsizetype at_ = 0; // entries_.size() while not walking
    Entry draft_;
};

#endif
