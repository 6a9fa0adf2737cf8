// Choices are written to the settings file as they are made. A write that fails
// (a read-only folder, a full disk) would lose that choice and every later one
// without a word; instead the first failure of a run is told, once, in a mark
// beside the status line, whose texts stay as they are. Every writer of settings
// (the panes, the session tools, the window) writes through here; it lives with
// the pane, the lowest of them.
#ifndef TALVOREN_SETTINGS_WRITES_H
#define TALVOREN_SETTINGS_WRITES_H

class QSettings;
class QStatusBar;
class QString;
class QVariant;

namespace SettingsWrites {

// Writes what `settings` holds to its file now; a failure is told (once a run).
// Returns whether it was written.
bool sync(QSettings &settings);
// QSettings().setValue(key, value), written and told as sync() does.
bool setValue(const QString &key, const QVariant &value);

// Where a failure is told: a mark added to `strip`, shown at the first failure,
// also one that came before this call. Until a strip is given, the first failure
// goes to stderr.
void tellFailuresIn(QStatusBar *strip);
// Whether a write failed in this run.
bool failed();

} // namespace SettingsWrites

#endif
