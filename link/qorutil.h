/* qorutil: the device-access library's C interface, as the terminal calls it.
 *
 * Every operation but QorTerm returns a 32-bit result and takes a place for an
 * error code. The result alone says whether the call worked: a nonzero flag, a
 * device count (0 or less: none) or a default index. The error code only tells a
 * human why; the terminal never reads it.
 *
 * The trailing uint16_t* of the data-channel operations is reserved; callers pass
 * null.
 *
 * Any library that exports these nine symbols with C linkage can stand in for ours
 * (LD_LIBRARY_PATH or LD_PRELOAD). QorGetRegs, QorGetRegsWithin and QorPutRegs,
 * at the end, are ours alone: the terminal looks them up at run time and reads
 * or writes byte by byte where they are missing.
 *
 * Ours may be called from any thread at any time, several at once: each call
 * runs whole before the next one starts, in the order the calls were made. A call
 * waits at most 250 ms for a served board (an open for its greeting, a register
 * access for its reply), so a call waits for each call made before it at most
 * that long: behind one other thread, at most 250 ms, however often it calls.
 * A handle may be used on another thread than the one that opened it.
 *
 * A served board serves one terminal at a time. The connection to it is kept
 * while a channel is open on it and until it has gone unused for 750 ms; a
 * thread of the library's own closes it then, so that the board is free for
 * another process within a second, and QorTerm closes every connection.
 */
#ifndef QORUTIL_H
#define QORUTIL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define QORUTIL_API __attribute__((visibility("default")))
#else
#define QORUTIL_API
#endif

/* An open data channel. Opaque and pointer-sized: only ever handed back. */
typedef void *QorHandle;

/* A device name is at most 255 bytes and a zero, in a 256-byte buffer. */
#define QOR_NAME_SIZE 256

/* Register addresses of a board's logic design. */
#define QOR_REG_DATA 0
#define QOR_REG_STATUS 1

/* Status register bits. */
#define QOR_STATUS_DOWNLOAD_FULL 0x01 /* the board has not taken the last byte */
#define QOR_STATUS_UPLOAD_EMPTY 0x02  /* the board holds no byte for the host */

/* Error codes that our library leaves in the error-code place. */
#define QOR_OK 0
#define QOR_ERR_NOT_INITIALIZED 1 /* called before QorInit or after QorTerm */
#define QOR_ERR_BAD_ARGUMENT 2    /* a null pointer where a place was needed */
#define QOR_ERR_NO_DEVICE 3       /* index or device name not in the table */
#define QOR_ERR_BAD_HANDLE 4      /* a handle this library did not give out */
#define QOR_ERR_BAD_REGISTER 5    /* an address other than data or status, or a write to status */
#define QOR_ERR_FIFO_FULL 6       /* data written while the download-full bit was set */
#define QOR_ERR_FIFO_EMPTY 7      /* data read while the upload-empty bit was set */
#define QOR_ERR_LINK_BROKEN 8     /* a served board did not answer in time, hung up or broke
                                     the wire protocol; its channel fails until closed */
#define QOR_ERR_NO_DESCRIPTORS 9  /* the process (or the system) has no file descriptor left
                                     to look for or reach a served board; a listing then
                                     keeps the served boards it last found */
#define QOR_ERR_BOARD_BUSY 10     /* a served board that another terminal holds turned this
                                     one away; it is free within a second of that one's
                                     last use */

/* Starts the library; nothing else works before it. Nonzero on success. */
QORUTIL_API int32_t QorInit(int32_t *pErr);

/* Ends the library: every channel is gone and every later call fails. */
QORUTIL_API void QorTerm(void);

/* Number of devices in the device table; 0 or less means none. Each call looks
 * again for boards that other processes serve, and ToskGetDevName names what the
 * last call found, so a count and the names after it agree. When the process has
 * no descriptor left to look with, the served boards of the last look stay and the
 * error code is QOR_ERR_NO_DESCRIPTORS. */
QORUTIL_API int32_t ToskGetDevCount(int32_t *pErr);

/* Copies device `index`'s name (0 to count - 1) into `szName`, which must hold
 * QOR_NAME_SIZE bytes. Nonzero on success. */
QORUTIL_API int32_t ToskGetDevName(int32_t index, char *szName, int32_t *pErr);

/* The default device, counted from 1: device i of ToskGetDevName is i + 1 here,
 * and 0 or less means there is no default. A terminal that lists "< Not Connected >"
 * and "Auto Detect" ahead of the devices selects its entry d + 1, which is then
 * the default device itself. */
QORUTIL_API int32_t ToskGetDefaultDev(int32_t *pErr);

/* Opens a data channel on the device named `szName` (zero-terminated, at most
 * 255 bytes) and stores its handle in *phif. "Auto Detect" opens the default
 * device. A served board is opened by its name whether or not a listing has
 * named it yet. Nonzero on success. */
QORUTIL_API int32_t QorOpenData(QorHandle *phif, char *szName, int32_t *pErr,
                                uint16_t *pReserved);

/* Closes a channel that QorOpenData gave out. Nonzero on success. */
QORUTIL_API int32_t QorCloseData(QorHandle hif, int32_t *pErr);

/* Reads register `addr` into *pbData. Nonzero on success. */
QORUTIL_API int32_t QorGetReg(QorHandle hif, uint8_t addr, uint8_t *pbData,
                              int32_t *pErr, uint16_t *pReserved);

/* Writes `bData` to register `addr`. Nonzero on success. */
QORUTIL_API int32_t QorPutReg(QorHandle hif, uint8_t addr, uint8_t bData,
                              int32_t *pErr, uint16_t *pReserved);

/* Beyond the nine: ours, optional in a library that stands in for ours.
 * Reads register `addr` (only QOR_REG_DATA) as long as the status register says
 * a byte waits (QOR_STATUS_UPLOAD_EMPTY clear), storing at most `capacity` bytes
 * in pbData, and stores in *pCount how many it stored. Nonzero on success, also
 * when no byte waited (*pCount is then 0). On failure *pCount still tells how
 * many bytes were stored before it: the board has given those up, so a caller
 * must take them.
 * A served board that speaks the wire protocol's version 2 sends up to 255 bytes
 * a reply, and a status read ends the call to show that the replies answered the
 * requests in step: a board that sends unasked or breaks the protocol fails the
 * call with *pCount 0. One that speaks version 1 is read byte by byte. On a
 * served board the call starts no new exchange 5 ms after it began and waits at
 * most 250 ms in all, so it may store fewer bytes than wait: call again for the
 * rest.
 * Other addresses fail with QOR_ERR_BAD_REGISTER; a null pbData or pCount, or a
 * negative capacity, with QOR_ERR_BAD_ARGUMENT. */
QORUTIL_API int32_t QorGetRegs(QorHandle hif, uint8_t addr, uint8_t *pbData,
                               int32_t capacity, int32_t *pCount, int32_t *pErr,
                               uint16_t *pReserved);
typedef int32_t (*QorGetRegsFunction)(QorHandle hif, uint8_t addr, uint8_t *pbData,
                                      int32_t capacity, int32_t *pCount,
                                      int32_t *pErr, uint16_t *pReserved);

/* Ours too: QorGetRegs for a caller with only `waitUs` microseconds to give it
 * (0 or more; negative fails with QOR_ERR_BAD_ARGUMENT). On a served board the
 * call starts no new exchange once waitUs has passed since it began, and waits
 * for the board until then or 25 ms after its last block request, whichever is
 * later: it returns within waitUs and 25 ms. A board whose reply has not come
 * whole by then fails the call as one that does not answer
 * (QOR_ERR_LINK_BROKEN), with the bytes that came in *pCount. */
QORUTIL_API int32_t QorGetRegsWithin(QorHandle hif, uint8_t addr, uint8_t *pbData,
                                     int32_t capacity, int32_t *pCount, int32_t waitUs,
                                     int32_t *pErr, uint16_t *pReserved);
typedef int32_t (*QorGetRegsWithinFunction)(QorHandle hif, uint8_t addr, uint8_t *pbData,
                                            int32_t capacity, int32_t *pCount,
                                            int32_t waitUs, int32_t *pErr,
                                            uint16_t *pReserved);

/* Ours too: writes the `count` bytes at pbData to register `addr` (only
 * QOR_REG_DATA), in order, while the board has room, and stores in *pTaken how
 * many it took. Nonzero on success, also when the board filled before it took
 * them all (*pTaken is then less than count, and the rest is the caller's to
 * write later). On failure *pTaken still tells how many were taken before it:
 * the board has those, so a caller must count them written.
 * A served board that speaks the wire protocol's version 3 takes up to 65 535
 * bytes a request; one of version 1 or 2 a byte a request. On a served board the
 * call starts no new exchange 5 ms after it began and waits at most 250 ms in
 * all, so it may take fewer bytes than there was room for: call again for the
 * rest.
 * Other addresses fail with QOR_ERR_BAD_REGISTER; a null pbData (with a count
 * above 0) or pTaken, or a negative count, with QOR_ERR_BAD_ARGUMENT. */
QORUTIL_API int32_t QorPutRegs(QorHandle hif, uint8_t addr, const uint8_t *pbData,
                               int32_t count, int32_t *pTaken, int32_t *pErr,
                               uint16_t *pReserved);
typedef int32_t (*QorPutRegsFunction)(QorHandle hif, uint8_t addr, const uint8_t *pbData,
                                      int32_t count, int32_t *pTaken, int32_t *pErr,
                                      uint16_t *pReserved);

#ifdef __cplusplus
}
#endif

#endif /* QORUTIL_H */
