/*
 * Keeps twelve slots, loads them from QSettings when constructed and writes all twelve back each
 * time setQuickSlots() replaces them. trigger() parses a slot and sends it through send_. A slot
 * with an interval then runs repeat_, whose ticks send again the bytes parsed at the start, each
 * counted as sent or skipped. repeating_ is the slot's index, or -1 when idle, and only
 * stopRepeat() sets it back to -1. setQuickSlots() and a trigger() of a slot that gives bytes both
 * end a running repeat first.
 */
#include "session/quick_sends.h"
#include "pane/settings_writes.h"

#include <QSettings>

#include <algorithm>

QString QuickSlot::title() const
{
    // Example: a 30-character content with a blank name becomes its first 23 characters plus an
    // ellipsis, 24 in all.
    if (!name.trimmed().isEmpty())
        return name.trimmed();
    return content.size() > 24 ? content.left(23) + QChar(0x2026) : content;
}

QuickSends::QuickSends(Send send, const QString &settingsKey, QObject *parent)
    : QObject(parent)
    , send_(std::move(send))
    , key_(settingsKey)
{
    // A precise timer keeps millisecond intervals close to their value, where a coarse one may
    // drift by a few percent.
    repeat_.setTimerType(Qt::PreciseTimer);
    connect(&repeat_, &QTimer::timeout, this, &QuickSends::repeatTick);
    load();
}

void QuickSends::setQuickSlots(const Slots &quickSlots)
{
    stopRepeat();
    slots_ = quickSlots;
    for (QuickSlot &slot : slots_)
        slot.repeatMs = slot.repeatMs <= 0 ? 0 : std::clamp(slot.repeatMs, kMinRepeatMs, kMaxRepeatMs);
    save();
    emit slotsChanged();
}

QString QuickSends::trigger(int index)
{
    if (index < 0 || index >= kSlots)
        return QString();
    // The index was checked above, so this access is within the twelve slots.
    const QuickSlot &slot = slots_[size_t(index)];
    const QString key = tr("Shift+F%1").arg(index + 1);
    if (slot.isEmpty())
        return tr("Quick send %1 is empty: set it in Quick Sends...").arg(key);
    const SendSyntax::Parsed parsed = slot.parsed();
    if (!parsed.ok())
        return tr("Quick send %1 (%2) not sent: %3").arg(key, slot.title(), parsed.error);
    if (parsed.bytes.isEmpty())
        return tr("Quick send %1 (%2) gives no bytes").arg(key, slot.title());
    // A second press of a repeating slot, or another slot, ends the repeat first.
    const bool wasRepeating = repeating_ == index;
    stopRepeat();
    // Pressing the repeating slot again only stops the repeat; nothing is sent.
    if (wasRepeating)
        return QString();
    // The first send goes now; the timer's first tick comes only after repeatMs.
    const bool went = send_(parsed.bytes, slot.title());
    if (slot.repeatMs > 0) {
        repeating_ = index;
        repeatBytes_ = parsed.bytes;
        // The first send counts among the repeats, so the counters start at 1 and 0, or at 0 and
        // 1.
        sent_ = went ? 1 : 0;
        skipped_ = went ? 0 : 1;
        repeat_.start(slot.repeatMs);
        emit repeatChanged();
        return QString();
    }
    return went ? QString() : tr("Quick send %1 (%2) not sent: a send is running").arg(key, slot.title());
}

void QuickSends::stopRepeat()
{
    if (repeating_ < 0)
        return;
    repeat_.stop();
    repeating_ = -1;
    repeatBytes_.clear();
    emit repeatChanged();
}

void QuickSends::repeatTick()
{
    // setQuickSlots() stops a repeat before replacing the slots, so slots_[repeating_] is still
    // the slot whose bytes repeat.
    if (send_(repeatBytes_, slots_[size_t(repeating_)].title())) {
        ++sent_;
    } else {
        ++skipped_;
        emit repeatSkipped();
    }
}

void QuickSends::load()
{
    if (key_.isEmpty())
        return;
    QSettings settings;
    // Entries past twelve are ignored, and slots with no entry keep their defaults.
    const int size = std::min(settings.beginReadArray(key_), kSlots);
    for (int i = 0; i < size; ++i) {
        settings.setArrayIndex(i);
        QuickSlot &slot = slots_[size_t(i)];
        slot.name = settings.value(QStringLiteral("name")).toString();
        slot.content = settings.value(QStringLiteral("content")).toString();
        slot.mode = SendSyntax::modeFromKey(settings.value(QStringLiteral("mode")).toString());
        slot.lineEnd = SendSyntax::lineEndFromKey(settings.value(QStringLiteral("lineEnd")).toString());
        // A missing or non-numeric value reads as 0, so such a slot sends once.
        const int ms = settings.value(QStringLiteral("repeatMs")).toInt();
        slot.repeatMs = ms <= 0 ? 0 : std::clamp(ms, kMinRepeatMs, kMaxRepeatMs);
    }
    settings.endArray();
}

void QuickSends::save() const
{
    if (key_.isEmpty())
        return;
    QSettings settings;
    // The old array is removed first, so no stale entries beyond the twelve written remain under
    // the key.
    settings.remove(key_);
    settings.beginWriteArray(key_, kSlots);
    for (int i = 0; i < kSlots; ++i) {
        settings.setArrayIndex(i);
        const QuickSlot &slot = slots_[size_t(i)];
        settings.setValue(QStringLiteral("name"), slot.name);
        settings.setValue(QStringLiteral("content"), slot.content);
        settings.setValue(QStringLiteral("mode"), SendSyntax::modeKey(slot.mode));
        settings.setValue(QStringLiteral("lineEnd"), SendSyntax::lineEndKey(slot.lineEnd));
        settings.setValue(QStringLiteral("repeatMs"), slot.repeatMs);
    }
    settings.endArray();
    SettingsWrites::sync(settings);
}
