// The C entry points: they guard against what a caller may hand over, so the
// tables and boards behind them can trust their arguments.

#include <qorutil.h>

#include "arrival_order_lock.h"
#include "channel_table.h"
#include "device_table.h"
#include "idle_sweeper.h"
#include "wire_protocol.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

bool sweepIdleConnections();

// Often enough that a board is free within a second of its last use.
constexpr std::chrono::milliseconds kSweepPeriod{250};

struct Session {
    // Declared first so it outlives the channels that point into it.
    qorutil::DeviceTable devices;
    qorutil::ChannelTable channels;
    // Declared last: it stops before the tables it sweeps go.
    qorutil::IdleSweeper sweeper{kSweepPeriod, sweepIdleConnections};
};

// Every entry point holds it for the whole call, so callers on any threads see
// one call after another. Calls are bounded (a served board gets
// wire::kReplyBound per wait), and the lock goes in the order it was asked for,
// so a call waits for each call ahead of it at most that call's bound.
qorutil::ArrivalOrderLock libraryLock;
using Hold = std::lock_guard<qorutil::ArrivalOrderLock>;

// Null outside QorInit..QorTerm.
std::unique_ptr<Session> session;

bool sweepIdleConnections()
{
    const Hold hold(libraryLock);
    return session && session->devices.closeIdleConnections();
}

std::int32_t succeed(std::int32_t *pErr)
{
    if (pErr)
        *pErr = QOR_OK;
    return 1;
}

std::int32_t fail(std::int32_t *pErr, std::int32_t code)
{
    if (pErr)
        *pErr = code;
    return 0;
}

} // namespace

int32_t QorInit(int32_t *pErr)
{
    const Hold hold(libraryLock);
    // Starting twice keeps the boards' FIFOs and the open channels.
    if (!session)
        session = std::make_unique<Session>();
    return succeed(pErr);
}

void QorTerm(void)
{
    std::unique_ptr<Session> ending;
    {
        const Hold hold(libraryLock);
        ending = std::move(session);
    }
    // Outside the lock: its sweeper may be waiting for the lock, and is waited for.
    // Every connection is closed before QorTerm returns, so its boards are free.
    ending.reset();
}

int32_t ToskGetDevCount(int32_t *pErr)
{
    const Hold hold(libraryLock);
    if (!session)
        return fail(pErr, QOR_ERR_NOT_INITIALIZED);
    // Fresh on every listing, so a board started after the terminal shows up.
    // A failed look still lists the built-in boards; the code tells why.
    const std::int32_t code = session->devices.refresh();
    if (pErr)
        *pErr = code;
    return static_cast<int32_t>(session->devices.count());
}

int32_t ToskGetDevName(int32_t index, char *szName, int32_t *pErr)
{
    const Hold hold(libraryLock);
    if (!session)
        return fail(pErr, QOR_ERR_NOT_INITIALIZED);
    if (!szName)
        return fail(pErr, QOR_ERR_BAD_ARGUMENT);
    if (index < 0 || static_cast<std::size_t>(index) >= session->devices.count())
        return fail(pErr, QOR_ERR_NO_DEVICE);

    // Cut to fit: names from elsewhere may one day be longer than the buffer.
    const std::string &name = session->devices.name(static_cast<std::size_t>(index));
    const std::size_t length = std::min(name.size(), std::size_t{QOR_NAME_SIZE - 1});
    std::memcpy(szName, name.data(), length);
    szName[length] = '\0';
    return succeed(pErr);
}

int32_t ToskGetDefaultDev(int32_t *pErr)
{
    const Hold hold(libraryLock);
    if (!session)
        return fail(pErr, QOR_ERR_NOT_INITIALIZED);
    succeed(pErr);
    return static_cast<int32_t>(session->devices.defaultIndex() + 1);
}

int32_t QorOpenData(QorHandle *phif, char *szName, int32_t *pErr, uint16_t * /*pReserved*/)
{
    const Hold hold(libraryLock);
    // A failed open leaves null, never an earlier handle the caller might reuse.
    if (phif)
        *phif = nullptr;
    if (!session)
        return fail(pErr, QOR_ERR_NOT_INITIALIZED);
    if (!phif || !szName)
        return fail(pErr, QOR_ERR_BAD_ARGUMENT);

    if (qorutil::Board *board = session->devices.find(szName)) {
        *phif = session->channels.open(*board);
        return succeed(pErr);
    }
    std::int32_t code = QOR_ERR_NO_DEVICE;
    std::unique_ptr<qorutil::Board> served = session->devices.openServed(szName, code);
    if (!served)
        return fail(pErr, code);
    *phif = session->channels.open(std::move(served));
    // Its connection is kept after the channel closes; the sweeper closes it once idle.
    session->sweeper.wake();
    return succeed(pErr);
}

int32_t QorCloseData(QorHandle hif, int32_t *pErr)
{
    const Hold hold(libraryLock);
    if (!session)
        return fail(pErr, QOR_ERR_NOT_INITIALIZED);
    if (!session->channels.close(hif))
        return fail(pErr, QOR_ERR_BAD_HANDLE);
    // With no thread of its own to close them later, the library closes every
    // connection no channel uses now: otherwise its board would stay held.
    if (session->sweeper.isRunning())
        session->devices.closeIdleConnections();
    else
        session->devices.closeIdleConnections(std::chrono::milliseconds::zero());
    return succeed(pErr);
}

int32_t QorGetReg(QorHandle hif, uint8_t addr, uint8_t *pbData, int32_t *pErr,
                  uint16_t * /*pReserved*/)
{
    const Hold hold(libraryLock);
    if (!session)
        return fail(pErr, QOR_ERR_NOT_INITIALIZED);
    qorutil::Board *board = session->channels.find(hif);
    if (!board)
        return fail(pErr, QOR_ERR_BAD_HANDLE);
    if (!pbData)
        return fail(pErr, QOR_ERR_BAD_ARGUMENT);

    const std::int32_t code = board->readRegister(addr, *pbData);
    return code == QOR_OK ? succeed(pErr) : fail(pErr, code);
}

int32_t QorPutReg(QorHandle hif, uint8_t addr, uint8_t bData, int32_t *pErr,
                  uint16_t * /*pReserved*/)
{
    const Hold hold(libraryLock);
    if (!session)
        return fail(pErr, QOR_ERR_NOT_INITIALIZED);
    qorutil::Board *board = session->channels.find(hif);
    if (!board)
        return fail(pErr, QOR_ERR_BAD_HANDLE);

    const std::int32_t code = board->writeRegister(addr, bData);
    return code == QOR_OK ? succeed(pErr) : fail(pErr, code);
}

namespace {

std::int32_t readBlock(QorHandle hif, uint8_t addr, uint8_t *pbData, int32_t capacity, int32_t *pCount,
                       int32_t *pErr, const qorutil::BlockTime &time)
{
    // Set before anything can fail, so a caller never takes stale bytes.
    if (pCount)
        *pCount = 0;
    if (!session)
        return fail(pErr, QOR_ERR_NOT_INITIALIZED);
    qorutil::Board *board = session->channels.find(hif);
    if (!board)
        return fail(pErr, QOR_ERR_BAD_HANDLE);
    if (!pbData || !pCount || capacity < 0 || time.share.count() < 0)
        return fail(pErr, QOR_ERR_BAD_ARGUMENT);
    // Only the data register holds a stream; the status register would read
    // the same value over and over.
    if (addr != QOR_REG_DATA)
        return fail(pErr, QOR_ERR_BAD_REGISTER);

    const std::int32_t code = board->readBlock(pbData, capacity, *pCount, time);
    return code == QOR_OK ? succeed(pErr) : fail(pErr, code);
}

} // namespace

int32_t QorGetRegs(QorHandle hif, uint8_t addr, uint8_t *pbData, int32_t capacity, int32_t *pCount,
                   int32_t *pErr, uint16_t * /*pReserved*/)
{
    const Hold hold(libraryLock);
    return readBlock(hif, addr, pbData, capacity, pCount, pErr,
                     {qorutil::wire::kBlockSlice, qorutil::wire::kReplyBound});
}

int32_t QorGetRegsWithin(QorHandle hif, uint8_t addr, uint8_t *pbData, int32_t capacity, int32_t *pCount,
                         int32_t waitUs, int32_t *pErr, uint16_t * /*pReserved*/)
{
    const Hold hold(libraryLock);
    return readBlock(hif, addr, pbData, capacity, pCount, pErr,
                     {std::chrono::microseconds(waitUs), qorutil::wire::kLeastReplyTime});
}

int32_t QorPutRegs(QorHandle hif, uint8_t addr, const uint8_t *pbData, int32_t count, int32_t *pTaken,
                   int32_t *pErr, uint16_t * /*pReserved*/)
{
    const Hold hold(libraryLock);
    // Set before anything can fail, so a caller never counts stale bytes written.
    if (pTaken)
        *pTaken = 0;
    if (!session)
        return fail(pErr, QOR_ERR_NOT_INITIALIZED);
    qorutil::Board *board = session->channels.find(hif);
    if (!board)
        return fail(pErr, QOR_ERR_BAD_HANDLE);
    if (!pTaken || count < 0 || (!pbData && count > 0))
        return fail(pErr, QOR_ERR_BAD_ARGUMENT);
    // The status register is read-only; only the data register takes a stream.
    if (addr != QOR_REG_DATA)
        return fail(pErr, QOR_ERR_BAD_REGISTER);

    const std::int32_t code =
        board->writeBlock(pbData, count, *pTaken, {qorutil::wire::kBlockSlice, qorutil::wire::kReplyBound});
    return code == QOR_OK ? succeed(pErr) : fail(pErr, code);
}
