// Many boards served by one child process, so that their sockets count against
// that process's descriptors, not against those of the test that opens them.
#ifndef TALVOREN_BOARD_FARM_H
#define TALVOREN_BOARD_FARM_H

#include <QByteArray>
#include <QString>

#include <sys/types.h>

class BoardFarm
{
public:
    // Serves boards "<prefix>0000" to "<prefix><count - 1>" in `folder` (created,
    // private). Each greets, answers a status read with "upload empty" clear and a
    // data read with the low byte of its number, and takes every write.
    BoardFarm(const QString &folder, const QString &prefix, int count);
    ~BoardFarm();

    BoardFarm(const BoardFarm &) = delete;
    BoardFarm &operator=(const BoardFarm &) = delete;

    // Empty once every board listens; otherwise why not.
    QString error() const { return error_; }
    static QByteArray boardName(const QString &prefix, int number);

private:
    pid_t child_ = -1;
    QString error_;
};

#endif
