// The send bar's history: the last sends, oldest first, with no entry twice in a
// row. Up and Down walk it; what was being typed before the walk comes back at
// its end. It is kept in a settings file of its own beside the application's
// (talvoren-terminal-history.conf), so that sends never grow the file of the
// other choices, and bounded, per entry and in all, so that it never grows past
// what the settings guard at start accepts. Windows sending at once each add to
// what is kept: a send merges into the file as it is then.
#ifndef TALVOREN_SEND_HISTORY_H
#define TALVOREN_SEND_HISTORY_H

#include "session/send_syntax.h"

#include <QCoreApplication>
#include <QList>
#include <QString>

class SendHistory
{
public:
    static constexpr qsizetype kMaxEntries = 50;
    // A longer send is not kept: a line cut short would send something else.
    static constexpr qsizetype kMaxEntryChars = 8 * 1024;
    // The oldest go while the entries hold more characters than this. QSettings
    // writes a character as at most 4 bytes (`\x1f`, UTF-8), so the file stays
    // near 130 KiB at worst.
    static constexpr qsizetype kMaxChars = 32 * 1024;

    struct Entry
    {
        QString text;
        SendSyntax::Mode mode = SendSyntax::Mode::Text;
        bool operator==(const Entry &other) const { return text == other.text && mode == other.mode; }
    };

    // The application name of the history's settings file, beside the application's own.
    static QString applicationName() { return QCoreApplication::applicationName() + QStringLiteral("-history"); }

    // Reads what is kept under `settingsKey`; an empty key keeps nothing.
    explicit SendHistory(const QString &settingsKey = QString());
    // Earlier versions kept the history under `settingsKey` among the other
    // choices, unbounded: moves it (within the bounds) to its own file. The
    // settings guard does it at start, before it weighs the file.
    static void moveFromOldPlace(const QString &settingsKey);

    // A send from the bar; the walk starts again from the newest.
    void add(const Entry &entry);
    const QList<Entry> &entries() const { return entries_; }

    // One step back, `current` being what the bar holds now; false at the oldest.
    bool older(const Entry &current, Entry *out);
    // One step forward; the last step gives back what was typed before the walk.
    bool newer(Entry *out);

private:
    QString key_;
    QList<Entry> entries_;
    qsizetype at_ = 0; // entries_.size() while not walking
    Entry draft_;
};

#endif
