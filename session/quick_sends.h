// Twelve quick sends: each a name, a content in the send bar's syntax and a line
// end, kept in QSettings, sent once or repeated every so many milliseconds until
// stopped. A repetition that comes while a send still runs is skipped and
// counted, so that a full board never has sends piling up behind it.
#ifndef TALVOREN_QUICK_SENDS_H
#define TALVOREN_QUICK_SENDS_H

#include "session/send_syntax.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <functional>

struct QuickSlot
{
    QString name;
    QString content;
    SendSyntax::Mode mode = SendSyntax::Mode::Text;
    SendSyntax::LineEnd lineEnd = SendSyntax::LineEnd::None;
    int repeatMs = 0; // 0: sent once

    bool isEmpty() const { return content.isEmpty() && lineEnd == SendSyntax::LineEnd::None; }
    // The name, or the content when it has none.
    QString title() const;
    SendSyntax::Parsed parsed() const { return SendSyntax::parse(content, mode, lineEnd); }
};

class QuickSends : public QObject
{
    Q_OBJECT

public:
    static constexpr int kSlots = 12;
    static constexpr int kMinRepeatMs = 1;
    static constexpr int kMaxRepeatMs = 3'600'000;
    // What the dialog takes for a name and a content: twelve full slots stay well
    // inside what the settings file may hold.
    static constexpr int kMaxName = 256;
    static constexpr int kMaxContent = 2048;
    using Slots = std::array<QuickSlot, kSlots>;
    // Starts a send of the bytes; false if one still runs.
    using Send = std::function<bool(const QByteArray &bytes, const QString &what)>;

    // Reads the slots kept under `settingsKey` (none kept if empty).
    QuickSends(Send send, const QString &settingsKey, QObject *parent = nullptr);

    const Slots &quickSlots() const { return slots_; }
    // Keeps the slots; a running repeat stops.
    void setQuickSlots(const Slots &quickSlots);

    // Sends slot `index` (0 to 11), and repeats it if it has an interval. Returns
    // why nothing went (empty slot, unreadable content, a send running), or
    // nothing when it went.
    QString trigger(int index);

    bool isRepeating() const { return repeating_ >= 0; }
    int repeatingSlot() const { return repeating_; }
    qint64 repeatsSent() const { return sent_; }
    qint64 repeatsSkipped() const { return skipped_; }
    void stopRepeat();

signals:
    // The slots were set anew.
    void slotsChanged();
    // A repeat started or stopped.
    void repeatChanged();
    // A repetition was skipped: a send still ran.
    void repeatSkipped();

private:
    void repeatTick();
    void load();
    void save() const;

    Send send_;
    QString key_;
    Slots slots_;
    int repeating_ = -1;
    QByteArray repeatBytes_;
    QTimer repeat_;
    qint64 sent_ = 0;
    qint64 skipped_ = 0;
};

#endif
