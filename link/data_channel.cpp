#include "link/optional_entries.h"
#include "link/report_format.h"
#include "link/status_texts.h"
#include "window/form1.h"

#include <QComboBox>
#include <QLabel>

#include <algorithm>
#include <iterator>
#include <chrono>
#include <limits>

bool Form1::String2sz(const QString &str, char *sz, std::size_t cbSz)
{
    // The buffer arrives zero-filled and must keep a zero after the name.
    if (static_cast<std::size_t>(str.size()) >= cbSz)
        return false;
    for (qsizetype i = 0; i < str.size(); ++i)
        sz[i] = static_cast<char>(str[i].unicode() & 0xFF);
    return true;
}

bool Form1::selectedName(char *szName)
{
    const int index = cboConnection->currentIndex();
    if (!selectedName_.valid || selectedName_.index != index) {
        std::fill(std::begin(selectedName_.name), std::end(selectedName_.name), '\0');
        selectedName_.fits = String2sz(cboConnection->currentText(), selectedName_.name, sizeof selectedName_.name);
        selectedName_.index = index;
        selectedName_.valid = true;
    }
    // A copy: the library is handed a buffer it may write to.
    std::copy(std::begin(selectedName_.name), std::end(selectedName_.name), szName);
    return selectedName_.fits;
}

QorHandle Form1::ComOpen(bool fBtn)
{
    char szName[QOR_NAME_SIZE] = {};
    QorHandle hif = nullptr;
    int32_t err = 0;

    if (cboConnection->currentIndex() <= 0) {
        if (fBtn)
            Error(StatusText::NotConnected);
        return nullptr;
    }
    // A name with no room in the buffer is refused like one the library refuses;
    // so is a "success" that hands back no handle, which could never be closed.
    if (!selectedName(szName)
        || !QorOpenData(&hif, szName, &err, nullptr) || !hif) {
        if (fBtn)
            Error(StatusText::ConnectionError);
        return nullptr;
    }
    return hif;
}

bool Form1::ComClose(QorHandle hif)
{
    int32_t err = 0;
    if (!QorCloseData(hif, &err)) {
        Error(StatusText::ConnectionError);
        return false;
    }
    return true;
}

bool Form1::ComFail(QorHandle hif, const QString &szSts)
{
    // Report first, close after: a close that fails as well leaves "Connection error".
    if (!szSts.isEmpty())
        Error(szSts);
    ComClose(hif);
    return false;
}

bool Form1::ComPutReg(std::uint8_t bData, PutOutcome *pOutcome)
{
    PutOutcome unused;
    PutOutcome &outcome = pOutcome ? *pOutcome : unused;
    outcome = PutOutcome::NotSent;
    const QorHandle hif = ComOpen(true);
    if (!hif)
        return false;

    int32_t err = 0;
    std::uint8_t bStatus = 0;
    if (!QorGetReg(hif, QOR_REG_STATUS, &bStatus, &err, nullptr))
        return ComFail(hif, StatusText::DataTransferError);
    if (bStatus & QOR_STATUS_DOWNLOAD_FULL) {
        outcome = PutOutcome::DownloadFull;
        return ComFail(hif, StatusText::DownloadFull);
    }
    if (!QorPutReg(hif, QOR_REG_DATA, bData, &err, nullptr))
        return ComFail(hif, StatusText::DataTransferError);
    const CrossedAt at = std::chrono::system_clock::now();
    emit bytesCrossed(DataDirection::Sent, QByteArray(1, static_cast<char>(bData)), at);
    // The board has the byte now; a failed close is told ("Connection error") but
    // must not make the byte look unsent.
    if (ComClose(hif)) {
        outcome = PutOutcome::Sent;
        Error(ReportFormat::byteReport(StatusText::SentPrefix, bData, at));
    } else {
        outcome = PutOutcome::SentCloseFailed;
    }
    return true;
}

bool Form1::ComGetReg(std::uint8_t *pbData, bool fBtn)
{
    const QorHandle hif = ComOpen(fBtn);
    if (!hif)
        return false;

    int32_t err = 0;
    std::uint8_t bStatus = 0;
    if (!QorGetReg(hif, QOR_REG_STATUS, &bStatus, &err, nullptr))
        return ComFail(hif, StatusText::DataTransferError);
    if (bStatus & QOR_STATUS_UPLOAD_EMPTY)
        return ComFail(hif, fBtn ? QString(StatusText::UploadEmpty) : QString());
    if (!QorGetReg(hif, QOR_REG_DATA, pbData, &err, nullptr))
        return ComFail(hif, StatusText::DataTransferError);
    const CrossedAt at = std::chrono::system_clock::now();
    emit bytesCrossed(DataDirection::Received, QByteArray(1, static_cast<char>(*pbData)), at);
    // The byte has left the board: it is the caller's to show even if the close fails.
    if (ComClose(hif))
        Error(ReportFormat::byteReport(StatusText::ReceivedPrefix, *pbData, at));
    return true;
}

PutBlockResult Form1::ComPutRegs(const char *bytes, qsizetype count)
{
    PutBlockResult result;
    const auto failed = [this, &result] {
        // The status line has told why: that is the reason, as for a byte.
        result.reason = lblStatus->text();
        return result;
    };
    const QorHandle hif = ComOpen(true);
    if (!hif)
        return failed();

    const auto want = static_cast<int32_t>(std::min<qsizetype>(count, std::numeric_limits<int32_t>::max()));
    int32_t err = 0;
    int32_t taken = 0;
    int32_t ok = OptionalEntries::putRegs()(hif, QOR_REG_DATA, reinterpret_cast<const std::uint8_t *>(bytes), want,
                                            &taken, &err, nullptr);
    // A count the call cannot have meant: the board's part in it is unknown.
    if (taken < 0 || taken > want) {
        taken = std::clamp(taken, 0, want);
        ok = 0;
    }
    result.taken = taken;
    // Bytes taken before a failure are on the board: they are told as crossed too.
    const CrossedAt at = std::chrono::system_clock::now();
    if (taken > 0)
        emit bytesCrossed(DataDirection::Sent, QByteArray(bytes, taken), at);
    if (!ok) {
        ComFail(hif, StatusText::DataTransferError);
        return failed();
    }
    if (taken == 0) {
        result.outcome = PutOutcome::DownloadFull;
        ComFail(hif, StatusText::DownloadFull);
        return failed();
    }
    if (!ComClose(hif)) {
        result.outcome = PutOutcome::SentCloseFailed;
        return failed();
    }
    result.outcome = PutOutcome::Sent;
    Error(ReportFormat::byteReport(StatusText::SentPrefix, static_cast<std::uint8_t>(bytes[taken - 1]), at));
    return result;
}
