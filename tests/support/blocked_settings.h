// A settings folder that cannot be written: a file stands where the folder
// should be (the tests may run as root, who writes into a read-only folder).
#ifndef TALVOREN_TESTS_BLOCKED_SETTINGS_H
#define TALVOREN_TESTS_BLOCKED_SETTINGS_H

#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

class BlockedSettings
{
public:
    BlockedSettings()
    {
        QFile file(path());
        valid_ = dir_.isValid() && file.open(QIODevice::WriteOnly);
    }
    ~BlockedSettings() { unblock(); }
    BlockedSettings(const BlockedSettings &) = delete;
    BlockedSettings &operator=(const BlockedSettings &) = delete;

    bool isValid() const { return valid_; }
    // The file that stands where a folder should be.
    QString path() const { return dir_.filePath(QStringLiteral("blocked")); }
    QString dirPath() const { return dir_.path(); }
    // The application's settings go under path() until unblock().
    void block()
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, path());
        blocking_ = true;
    }
    // Back to the test's own settings folder.
    void unblock()
    {
        if (!blocking_)
            return;
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
        blocking_ = false;
    }

private:
    QTemporaryDir dir_;
    bool valid_ = false;
    bool blocking_ = false;
};

#endif
