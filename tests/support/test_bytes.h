// Bytes and files the session tests send, save and record.
#ifndef TALVOREN_TESTS_TEST_BYTES_H
#define TALVOREN_TESTS_TEST_BYTES_H

#include <QByteArray>
#include <QFile>
#include <QString>

namespace TestBytes {

// Each byte value once, some twice, in an order that shows a skip or a repeat.
inline QByteArray everyByte(int copies)
{
    QByteArray bytes;
    for (int c = 0; c < copies; ++c)
        for (int b = 0; b < 256; ++b)
            bytes += static_cast<char>((b * 7 + c) & 0xFF);
    return bytes;
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace TestBytes

#endif
