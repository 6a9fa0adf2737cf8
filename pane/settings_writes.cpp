/*
 * Writes settings through QSettings and remembers, in one function-local static, the file of the
 * first write refused in this run. When sync() sees that refusal, it records it and either shows a
 * mark in the status strip or, before any strip was given, prints a warning. tellFailuresIn() sets
 * the strip later and shows the mark for a failure already recorded. showMark() adds the label at
 * most once while it lives, guarded by the stored pointer.
 */
#include "pane/settings_writes.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QSettings>
#include <QStatusBar>

namespace SettingsWrites {

namespace {

struct Failure
{
    QString file;            // the first file that could not be written
    // QPointer turns null when the strip or the label is destroyed, so showMark() never touches a
    // dead widget. If the mark itself was destroyed, a later call adds a new one.
    QPointer<QStatusBar> strip;
    QPointer<QLabel> mark;
};

Failure &failure()
{
    static Failure state;
    return state;
}

void showMark()
{
    Failure &f = failure();
    if (f.file.isEmpty() || !f.strip || f.mark)
        return;
    const QString why = QCoreApplication::translate("SettingsWrites",
                                                    "The settings file could not be written:\n%1\n"
                                                    "Choices made in this run may be gone next time:\n"
                                                    "view choices, the send history, Fetch All Waiting Bytes, "
                                                    "quick sends.")
                            .arg(f.file);
    auto *mark = new QLabel(QCoreApplication::translate("SettingsWrites", "Settings not saved"));
    mark->setObjectName(QStringLiteral("lblSettingsNotSaved"));
    mark->setTextFormat(Qt::PlainText);
    mark->setStyleSheet(QStringLiteral("QLabel { color: black; background: #f9a825; font-weight: bold; padding: 0 4px; }"));
    mark->setToolTip(why);
    mark->setAccessibleName(mark->text());
    mark->setAccessibleDescription(why);
    f.strip->addPermanentWidget(mark);
    f.mark = mark;
}

} // namespace

bool sync(QSettings &settings)
{
    settings.sync();
    // A file that read badly is still written over; only a refused write loses choices.
    if (settings.status() != QSettings::AccessError)
        return true;
    Failure &f = failure();
    // Only the first refused write is recorded and told; later ones just return false.
    if (f.file.isEmpty()) {
        f.file = settings.fileName();
        if (f.strip)
            showMark();
        else
            qWarning("talvoren-terminal: the settings file %s could not be written", qPrintable(f.file));
    }
    return false;
}

bool setValue(const QString &key, const QVariant &value)
{
    QSettings settings;
    settings.setValue(key, value);
    return sync(settings);
}

void tellFailuresIn(QStatusBar *strip)
{
    failure().strip = strip;
    showMark();
}

bool failed()
{
    return !failure().file.isEmpty();
}

} // namespace SettingsWrites
