// Rules in a file, so that `talvoren-board watch --rules FILE` runs the same
// rules as the window, and so that rules move between machines. A small JSON
// object, read the same by the Python module (python/talvoren/rules.py):
//
//   {"talvoren-rules": 1,
//    "rules": [{"name": "Stop autoboot", "on": true, "kind": "text",
//               "pattern": "Hit any key to stop autoboot", "watch": "received",
//               "often": "every", "send": " ", "sendMode": "text", "lineEnd": "none",
//               "delayMs": 0, "quickSlot": 0, "highlight": "#d32f2f", "mark": false,
//               "notify": false, "record": "stop", "recordFile": "",
//               "transfer": "ymodem", "transferFile": "/srv/image.bin", "exit": 0}]}
//
// Only "pattern" is needed; the rest have the defaults above, save that a rule
// without "send" sends nothing, without "highlight" highlights nothing and
// without "exit" exits nothing and without "transfer" starts none ("xmodem",
// "ymodem" or "zmodem" sends "transferFile" so). A file is read whole or not at all: a value of
// the wrong type or an unknown name is an error that names the rule and key.
#ifndef TALVOREN_RULE_FILE_H
#define TALVOREN_RULE_FILE_H

#include "session/rule_set.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace RuleFile {

// A rules file is small: more than this is not one.
inline constexpr qint64 kMaxBytes = 1024 * 1024;
inline constexpr int kVersion = 1;

struct Read
{
    QList<Rule> rules;
    QString error; // for the user; empty when read
    bool ok() const { return error.isEmpty(); }
};

QByteArray toJson(const QList<Rule> &rules);
Read fromJson(const QByteArray &json);
// Reads a regular file of at most kMaxBytes; anything else is refused.
Read read(const QString &path);
// Writes through a temporary file, so a failed write leaves the old file whole.
bool write(const QString &path, const QList<Rule> &rules, QString *error);

} // namespace RuleFile

#endif
