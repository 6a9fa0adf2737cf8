#include "app/settings_file.h"
#include "session/send_history.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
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

// The most a file may hold to be read at all: what earlier versions accepted.
// Only their send history grew a file past MaxSize, and it moves out first.
constexpr qint64 kReadableSize = 4 * 1024 * 1024;

// Why the file at `path` must not be read, or nothing if it may.
QString unreadableBecause(const QString &path, qint64 maxSize)
{
    struct stat info = {};
    // stat, not open: opening a FIFO would block.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {}; // none there: defaults, as on a first run
    if (!S_ISREG(info.st_mode))
        return QStringLiteral("is not a regular file");
    const qint64 readable = std::max(maxSize, kReadableSize);
    if (info.st_size > readable)
        return QStringLiteral("is larger than %1 bytes").arg(maxSize);
    // Settings are UTF-8 text: QSettings would read anything else as keys of
    // garbage and write them all back on the next change.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {}; // unreadable: QSettings reads nothing from it either
    const QByteArray text = file.read(readable + 1);
    const bool controls = std::any_of(text.cbegin(), text.cend(), [](char c) {
        return uchar(c) < 0x20 && c != '\n' && c != '\r' && c != '\t';
    });
    if (controls || !text.isValidUtf8() || QSettings(path, QSettings::IniFormat).status() == QSettings::FormatError)
        return QStringLiteral("does not read as settings");
    return {};
}

// Why writing the file back on each choice would hold the window, or nothing.
QString slowToWriteBecause(const QString &path, qint64 maxSize)
{
    if (QFileInfo(path).size() > maxSize)
        return QStringLiteral("is larger than %1 bytes").arg(maxSize);
    // Each setting costs a write some microseconds: many small ones hold the
    // window as long as a large file does.
    if (QSettings(path, QSettings::IniFormat).allKeys().size() > MaxEntries)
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
    const QStringList files = paths();
    for (const QString &path : files) {
        QString why = unreadableBecause(path, maxSize);
        // Earlier versions kept the send bar's history (under SendTools' key)
        // among the other choices, unbounded; it goes to its own file before
        // this one is weighed, so that it takes nothing else with it.
        if (why.isEmpty() && path == files.first())
            SendHistory::moveFromOldPlace(QStringLiteral("sendBar/history"));
        if (why.isEmpty())
            why = slowToWriteBecause(path, maxSize);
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
