// "Save As..." of a pane: its bytes as they are, or as a hex dump.
#ifndef TALVOREN_PANE_SAVING_H
#define TALVOREN_PANE_SAVING_H

#include <QByteArray>
#include <QString>

namespace PaneSaving {

enum class Format { Bytes, HexDump };

// A pane's text holds one character per byte (0 to 255).
QByteArray contents(const QString &paneText, Format format);
// Writes all of `contents` or leaves an existing file as it was; false with the
// reason in `error` if the file could not be written.
bool save(const QString &path, const QByteArray &contents, QString *error);

} // namespace PaneSaving

#endif
