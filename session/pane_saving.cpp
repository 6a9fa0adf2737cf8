/*
 * Turns a pane's text back into bytes and writes them through QSaveFile, which replaces the target
 * only on commit().
 */
#include "session/pane_saving.h"
#include "pane/hex_dump.h"

#include <QSaveFile>

namespace PaneSaving {

QByteArray contents(const QString &paneText, Format format)
{
    // Each character from 0 to 255 becomes the byte of the same value.
    const QByteArray bytes = paneText.toLatin1();
    return format == Format::HexDump ? HexDump::dump(bytes) : bytes;
}

bool save(const QString &path, const QByteArray &contents, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size() || !file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace PaneSaving
