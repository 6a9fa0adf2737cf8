#include "app/settings_file.h"
#include "session/send_history.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/stat.h>

namespace SettingsFile {

namespace {

// Why the file at `path` must not be read, or nothing if it may.
QString unsafeBecause(const QString &path, qint64 maxSize)
{
    struct stat info = {};
    // stat, not open: opening a FIFO would block.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {}; // none there: defaults, as on a first run
    if (!S_ISREG(info.st_mode))
        return QStringLiteral("is not a regular file");
    if (info.st_size > maxSize)
        return QStringLiteral("is larger than %1 bytes").arg(maxSize);
    // Settings are UTF-8 text: QSettings would read anything else as keys of
    // garbage and write them all back on the next change.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {}; // unreadable: QSettings reads nothing from it either
    const QByteArray text = file.read(maxSize + 1);
    const bool controls = std::any_of(text.cbegin(), text.cend(), [](char c) {
        return uchar(c) < 0x20 && c != '\n' && c != '\r' && c != '\t';
    });
    const QSettings parsed(path, QSettings::IniFormat);
    if (controls || !text.isValidUtf8() || parsed.status() == QSettings::FormatError)
        return QStringLiteral("does not read as settings");
    // Each setting costs a write some microseconds: many small ones hold the
    // window as long as a large file does.
    if (parsed.allKeys().size() > MaxEntries)
        return QStringLiteral("holds more than %1 settings").arg(MaxEntries);
    return {};
}

} // namespace

QStringList paths()
{
    // Where QSettings keeps a user's settings on Unix.
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u'/';
    const QString organization = QCoreApplication::organizationName();
    return {dir + organization + u'/' + QCoreApplication::applicationName() + QStringLiteral(".conf"),
            dir + organization + QStringLiteral(".conf"),
            dir + organization + u'/' + SendHistory::applicationName() + QStringLiteral(".conf")};
}

QStringList setAsideUnsafe(qint64 maxSize)
{
    QStringList messages;
    for (const QString &path : paths()) {
        const QString why = unsafeBecause(path, maxSize);
        if (why.isEmpty())
            continue;
        const QString aside =
            path + QStringLiteral(".set-aside-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        QString message = QStringLiteral("The settings file %1 %2").arg(path, why);
        if (std::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) == 0) {
            message += QStringLiteral(": moved it to %1 and started with default settings.").arg(aside);
        } else {
            message += QStringLiteral(": could not move it aside (%1); view choices are not kept this run.")
                           .arg(QString::fromLocal8Bit(std::strerror(errno)));
            // Settings go to an empty folder of their own until the program ends.
            static std::unique_ptr<QTemporaryDir> elsewhere;
            if (!elsewhere)
                elsewhere = std::make_unique<QTemporaryDir>();
            QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, elsewhere->path());
        }
        messages << message;
    }
    return messages;
}

} // namespace SettingsFile
