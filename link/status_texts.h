// Every text the status line can show. Tests and the fault campaign check the
// status line against this catalogue, so a new text belongs here first.
#ifndef TALVOREN_STATUS_TEXTS_H
#define TALVOREN_STATUS_TEXTS_H

#include <QLatin1String>

namespace StatusText {
inline constexpr QLatin1String Ready{"Ready"};
inline constexpr QLatin1String NotConnected{"Not connected."};
inline constexpr QLatin1String ConnectionError{"Connection error"};
// The triple n is how users have always seen it; keep it.
inline constexpr QLatin1String Connected{"Connnected"};
inline constexpr QLatin1String DataTransferError{"Data transfer error"};
inline constexpr QLatin1String DownloadFull{"Download register is full"};
inline constexpr QLatin1String UploadEmpty{"Upload register is empty"};
// Followed by the byte in hex, " (", the time and ")".
inline constexpr QLatin1String SentPrefix{"Sent TX: 0x"};
inline constexpr QLatin1String ReceivedPrefix{"Received RX: 0x"};
// Our own: a typed character beyond ISO 8859-1 has no byte to send.
inline constexpr QLatin1String NoByteForCharacter{"Not sent: character above 0xff"};
// Our own: keys wait for no file or clipboard being sent; they are refused meanwhile.
inline constexpr QLatin1String SendRunning{"Not sent: a file or the clipboard is being sent"};
// Our own: keys would break into a file transfer's protocol; they are held back meanwhile.
inline constexpr QLatin1String TransferRunning{"Not sent: a transfer is running; keys are held back until it ends"};
} // namespace StatusText

// Entries of the connection selector ahead of the devices.
namespace ConnectionEntry {
inline constexpr QLatin1String NotConnected{"< Not Connected >"};
inline constexpr QLatin1String AutoDetect{"Auto Detect"};
} // namespace ConnectionEntry

#endif
