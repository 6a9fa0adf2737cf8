// What the data register exchange tells beyond its result: which way a byte
// crossed, and how a send ended, for the recorder and the byte sender.
#ifndef TALVOREN_DATA_TRANSFER_H
#define TALVOREN_DATA_TRANSFER_H

enum class DataDirection { Sent, Received };

// How one ComPutReg ended. Its true/false result folds the last two together,
// since a byte that reached the register counts as sent however the close went.
enum class PutOutcome {
    NotSent,         // no connection, open refused or a transfer error
    DownloadFull,    // the board has not taken the byte before; nothing was sent
    Sent,
    SentCloseFailed, // the board has the byte, but the channel did not close
};

#endif
