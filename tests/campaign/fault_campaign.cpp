/*
 * Drives Form1 windows through seeded random steps against RandomQorutil, whose record of calls,
 * written bytes and received bytes the checks read after every step. FaultCampaign::run reseeds
 * that library and plays one Run per window until the step budget is spent or a check fails. Each
 * Run opens a window, listens to its crossing, key and transfer signals, then loops through
 * typing, polling, sends, transfers and recordings until a random close. Every action goes through
 * step(), which resets the per-step counters, runs the action, and calls check() to compare the
 * library's record and the window with a model of the panes, the expected send and the expected
 * recording. A failure text carries the seed, step, window number and recent step names, so the
 * run can be replayed from its seed.
 */
#include "fault_campaign.h"

#include "key_strokes.h"
#include "pane_menu.h"
#include "random_qorutil.h"
#include "status_patterns.h"
#include "session/session_recorder.h"
#include "session/fetch_all_choice.h"
#include "session/quick_sends.h"
#include "session/send_bar.h"
#include "session/send_tools.h"
#include "session/session_tools.h"
#include "session/transfer_progress.h"
#include "session/transfer_tools.h"
#include "link/optional_entries.h"
#include "link/status_texts.h"
#include "window/fetch_all.h"
#include "window/form1.h"
#include "window/interval_box.h"
#include "window/pane_texts.h"
#include "pane/terminal_pane.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <array>
#include <functional>
#include <memory>

namespace {

// One window lasts this many steps on average.
constexpr double kCloseChance = 1.0 / 400;
// How many step names a failure report lists; step() drops the oldest first.
constexpr int kRecentSteps = 40;

// Printable ISO 8859-1: what a text box enters itself when it is typed.
bool boxEnters(char32_t c)
{
    // DEL (0x7F) and the C1 controls 0x80 to 0x9F are left out, so U+0041 and U+00E9 enter but
    // U+0085 does not; editAsTheBox handles \r and \b itself before asking this.
    return (c >= 0x20 && c < 0x7F) || (c >= 0xA0 && c <= 0xFF);
}

// One code point as a QString; above U+FFFF, as with U+1F600, it becomes a surrogate pair of two
// QChars.
QString text(char32_t c)
{
    return QString::fromUcs4(&c, 1);
}

// Characters no byte stands for, one of them outside the basic plane.
constexpr std::array<char32_t, 4> kBeyondLatin1{0x100, 0x20AC, 0xFFFD, 0x1F600};

// Status lines that name no byte; checkStatus accepts any of these exactly, and any other status
// must be a byte report.
constexpr std::array<QLatin1String, 10> kFixedTexts{
    StatusText::Ready,           StatusText::NotConnected, StatusText::ConnectionError,
    StatusText::Connected,       StatusText::DataTransferError, StatusText::DownloadFull,
    StatusText::UploadEmpty,     StatusText::NoByteForCharacter, StatusText::SendRunning,
    StatusText::TransferRunning};

// Printable ASCII as it is, everything else as a code, so that a report prints whole.
QString escaped(const QString &text)
{
    QString out;
    for (const QChar c : text) {
        // The backslash is coded too, so a literal "\x{" in the text cannot pass for a code. A
        // newline prints as \x{a}, and a character beyond the basic plane prints as two surrogate
        // codes because the loop walks UTF-16 units.
        if (c.unicode() >= 0x20 && c.unicode() < 0x7F && c != QLatin1Char('\\'))
            out += c;
        else
            out += QStringLiteral("\\x{%1}").arg(c.unicode(), 0, 16);
    }
    return out;
}

// Hex of the name as exactly QOR_NAME_SIZE Latin-1 bytes, zero-filled at the end or cut to that
// size. The hex form keeps the trailing zeros, so the comparison with the library's recorded name
// buffer covers the whole buffer.
QString latin1Padded(const QString &name)
{
    QByteArray buffer = name.toLatin1();
    buffer.resize(QOR_NAME_SIZE, '\0');
    return QString::fromLatin1(buffer.toHex());
}

} // namespace

// Plays one window from start-up to destruction and holds what the checks compare against: the
// pane model, the expected send and repetition, the expected recording, and how much of the
// library's record has been read. lib_ and outcome_ are references that outlive the Run, and the
// outcome is shared by every Run of a campaign, so steps and sessions keep counting across
// windows.
class FaultCampaign::Run
{
public:
    // budget is the campaign's total step limit; play compares it with outcome_.steps, which
    // already holds the steps of earlier windows.
    Run(RandomQorutil &lib, CampaignOutcome &outcome, std::uint64_t seed, qint64 budget)
        : lib_(lib), outcome_(outcome), seed_(seed), budget_(budget)
    {
    }

    // One window from start-up to its close.
    void play();

private:
    // One character handed to a pane's KeyPress handlers during a key step: its code, whether the
    // window's handler marked it handled, and what the library recorded as written since the
    // previous offer.
    struct Offer
    {
        char32_t c = 0;
        bool handled = false;
        QByteArray bytes; // written while its handler ran
    };
    // The texts the three panes must show. They start from each pane's initial text, grow from
    // accepted keys and crossing bytes, and are reset by a Clear step.
    struct Panes
    {
        QString term = PaneText::Term;
        QString out = PaneText::Out;
        QString in = PaneText::In;
    };
    // A poll is a tick or "Check".
    enum class Kind { Other, Key, Listing, Close, Poll };
    // One byte reported by bytesCrossed with its direction, kept in order so sends, receives and
    // the recording can be matched against the library's record.
    struct Crossing
    {
        DataDirection direction;
        std::uint8_t byte;
    };

    bool step(const QString &what, Kind kind, const std::function<void()> &action);
    bool fail(const QString &problem);
    QString check(Kind kind);
    QString scanCalls();
    QString checkBytes(Kind kind);
    QString checkListing() const;
    QString checkStatus() const;
    QString checkKeyOffers();

    void randomStep();
    void sessionStep();
    void barSend(TerminalPane *pane);
    void quickSend(TerminalPane *pane);
    void stopRepeat(TerminalPane *pane);
    // An XMODEM send started from the Transfer submenu, or the running one cancelled.
    void transferStep(TerminalPane *pane);
    QString randomSendInput(SendSyntax::Mode mode);
    SendTools *sendTools() const { return form_->findChild<SendTools *>(QStringLiteral("sendTools")); }
    QString checkSend(const QByteArray &written);
    QString sendState() const;
    void noteRepetitionInFlight();
    QString checkRecording(Kind kind);
    void dismissMessages();
    void typeSomething();
    Stroke randomStroke();
    void editAsTheBox(QString &pane, const QString &accepted) const;

    RandomQorutil &lib_;
    CampaignOutcome &outcome_;
    // Used only to head a failure report.
    std::uint64_t seed_;
    qint64 budget_;
    // Null before start-up and after destruction; check() then skips every test that needs the
    // window.
    std::unique_ptr<Form1> form_;
    Panes model_;
    // Names of the latest steps, at most kRecentSteps, for the failure report.
    QStringList recent_;

    // What the checks have seen of the library's record so far.
    qsizetype seenCalls_ = 0;
    // Position in lib_.written up to which bytes have passed the checks and been counted into
    // bytesSent.
    qsizetype seenWritten_ = 0;
    // Position in lib_.received up to which bytes have been checked and counted into
    // bytesReceived.
    qsizetype seenReceived_ = 0;
    bool initCalled_ = false;
    // Taken from lib_.lastInit when QorInit is seen: nonzero counts as success.
    bool initOk_ = false;
    // Counted over the whole window, not reset per step, so the close step must see exactly one
    // and any call after it fails.
    int terms_ = 0;
    // Of the step being checked.
    int opens_ = 0;
    // Writes of the step, byte by byte and in blocks.
    int byteWrites_ = 0;
    // Reset by step() together with the counters above; checkBytes judges them per step.
    int blockWrites_ = 0;
    // Indices passed to ToskGetDevName during this step, in call order.
    QList<int32_t> namesAsked_;
    // How often ToskGetDefaultDev was called during this step.
    int defaultsAsked_ = 0;

    // Every byte that crossed the data register, in order, since the step began.
    QList<Crossing> crossings_;
    // The bytes of the send started last and how many of them have gone.
    QByteArray sendBytes_;
    // How many of sendBytes_ have matched writes so far; it equals the size once the send has been
    // seen whole.
    qsizetype sendChecked_ = 0;
    // The bytes of each repetition while a quick send repeats: after the send
    // running, only whole repetitions may follow (the last perhaps cut short).
    QByteArray repeatBytes_;
    // The recording: its file and format, and what it must hold.
    QTemporaryDir dir_;
    // Empty when no recording is expected; "/dev/full" marks a recording whose writes may fail.
    QString recordPath_;
    // Timeline expects one line per crossing byte; ReceivedRaw expects only the received bytes.
    SessionRecorder::Format recordFormat_ = SessionRecorder::Format::ReceivedRaw;
    // Grows each step from the crossings while recordPath_ is set, and is compared with the file
    // once the recording ends.
    QByteArray recordExpected_;
    // One counter numbers both send and transfer files, so their names never clash in dir_.
    int sendFiles_ = 0;
    // What the running transfer's tool wrote to the board this step; the child
    // of the transfer started last.
    QByteArray transferSent_;
    // The process id of the last transfer's tool; 0 when none was started.
    qint64 transferChild_ = 0;

    // A key step: the pane typed into and what its handlers were offered.
    TerminalPane *typedInto_ = nullptr;
    Stroke stroke_;
    QList<Offer> offers_;
    // Position in lib_.written where the next offer's bytes begin. step() sets it, and each
    // KeyPress handler moves it to the end of what has been written.
    qsizetype offerMark_ = 0;
};

// Stores the report in the outcome and returns false, so callers can return its value directly.
// The window number is sessions + 1 because run() counts a session only after play returns.
bool FaultCampaign::Run::fail(const QString &problem)
{
    outcome_.failure = QStringLiteral("seed %1, step %2 (window %3): %4\n  last steps: %5")
                           .arg(seed_)
                           .arg(outcome_.steps)
                           .arg(outcome_.sessions + 1)
                           .arg(problem, recent_.join(QStringLiteral(" | ")));
    return false;
}

// The single path of every action: it counts the step, resets the per-step record, runs the
// action, checks, then closes message boxes. Returns false once a failure is stored.
bool FaultCampaign::Run::step(const QString &what, Kind kind, const std::function<void()> &action)
{
    ++outcome_.steps;
    recent_ << what;
    // Keeps the report to the last kRecentSteps names; with 40 kept, the 41st step drops the
    // first.
    if (recent_.size() > kRecentSteps)
        recent_.removeFirst();
    opens_ = 0;
    byteWrites_ = 0;
    blockWrites_ = 0;
    namesAsked_.clear();
    defaultsAsked_ = 0;
    offers_.clear();
    // Marked before the action, so bytes a key handler writes land in that key's offer and any
    // byte written outside a handler shows as a gap in checkKeyOffers.
    offerMark_ = lib_.written.size();
    crossings_.clear();
    transferSent_.clear();
    // Runs before the action so a repetition already under way counts as the send to match.
    noteRepetitionInFlight();
    action();
    const QString problem = check(kind);
    // The repetition is forgotten only when no repeat and no send runs. A send still running after
    // the repeat stopped may be a repetition, and checkSend needs its bytes.
    if (form_ && !sendTools()->quickSends()->isRepeating() && !form_->sessionTools->isSending())
        repeatBytes_.clear();
    // Done after the check, so the next step starts with no session message showing.
    dismissMessages();
    // fail is reached only when problem is non-empty; a clean step returns true.
    return problem.isEmpty() || fail(problem);
}

QString FaultCampaign::Run::scanCalls()
{
    // Reads only the calls added since the last scan, so each call is judged once and the per-step
    // counters count only this step's calls.
    for (; seenCalls_ < lib_.calls.size(); ++seenCalls_) {
        const QString &call = lib_.calls[seenCalls_];
        // Any call after QorTerm fails, whatever it is; terms_ persists, so this also covers the
        // destroy step.
        if (terms_ > 0)
            return QStringLiteral("%1 after QorTerm").arg(call);
        if (call == QLatin1String("QorInit")) {
            if (initCalled_)
                return QStringLiteral("QorInit called twice");
            initCalled_ = true;
            initOk_ = lib_.lastInit != 0;
            continue;
        }
        if (call == QLatin1String("QorTerm")) {
            ++terms_;
            continue;
        }
        // Init checks come before the counters, so a call before QorInit or after a failed QorInit
        // fails even if it is an open or a write.
        if (!initCalled_)
            return QStringLiteral("%1 before QorInit").arg(call);
        if (!initOk_)
            return QStringLiteral("%1 after QorInit failed").arg(call);
        if (call.startsWith(QLatin1String("QorOpenData(")))
            ++opens_;
        else if (call.startsWith(QLatin1String("QorPutReg(")))
            ++byteWrites_;
        else if (call.startsWith(QLatin1String("QorPutRegs(")))
            ++blockWrites_;
        else if (call.startsWith(QLatin1String("ToskGetDevName(")))
            namesAsked_ << call.mid(15).chopped(1).toInt();
        else if (call == QLatin1String("ToskGetDefaultDev"))
            ++defaultsAsked_;
    }
    return {};
}

// Judges each offered character by the bytes its handler wrote and by its handled mark, collects
// the characters that were sent, then updates the pane model with them.
QString FaultCampaign::Run::checkKeyOffers()
{
    QString accepted;
    // Offers to txtIn skip both handled tests; only the byte-for-character rule and the gap test
    // apply to them.
    const bool marks = typedInto_ != form_->txtIn; // the receive pane marks every key handled
    for (const Offer &offer : std::as_const(offers_)) {
        // Nothing written: in the other panes the character must be marked handled, so it stays
        // out of the pane.
        if (offer.bytes.isEmpty()) {
            if (marks && !offer.handled)
                return QStringLiteral("U+%1 not sent but left for the pane").arg(offer.c, 4, 16, QLatin1Char('0'));
            continue;
        }
        // A sent character must be exactly one byte equal to its code, e.g. U+00E9 as E9, so
        // nothing above 0xFF can pass as sent.
        if (offer.bytes.size() != 1 || static_cast<std::uint8_t>(offer.bytes[0]) != offer.c)
            return QStringLiteral("U+%1 typed, bytes %2 sent")
                .arg(offer.c, 4, 16, QLatin1Char('0'))
                .arg(QString::fromLatin1(offer.bytes.toHex()));
        if (marks && offer.handled)
            return QStringLiteral("U+%1 sent but kept out of the pane").arg(offer.c, 4, 16, QLatin1Char('0'));
        accepted += text(offer.c);
    }
    // Each handler moves offerMark_ to the end of lib_.written, so a byte written after the last
    // offer, or with no offer at all, leaves the two apart.
    if (lib_.written.size() != offerMark_)
        return QStringLiteral("a byte written outside any typed character's handler");

    // The pane typed into edits its text as a box does. The other pane of the term/out pair only
    // gains the sent characters raw, and typing into txtIn leaves txtIn as it was while both other
    // panes gain them raw.
    if (typedInto_ == form_->txtTerm) {
        model_.out += accepted;
        editAsTheBox(model_.term, accepted);
    } else if (typedInto_ == form_->txtOut) {
        model_.term += accepted;
        editAsTheBox(model_.out, accepted);
    } else {
        model_.term += accepted;
        model_.out += accepted;
    }
    return {};
}

// Replays the box's editing of the accepted characters at the caret's end position.
void FaultCampaign::Run::editAsTheBox(QString &pane, const QString &accepted) const
{
    // The caret stands at the end with nothing selected (the driver put it there).
    // The box acts on each character let through, however it was typed: Ctrl+M is
    // Enter and Ctrl+H Backspace, as on the keys themselves.
    for (const char32_t c : accepted.toUcs4()) {
        // E.g. accepted "ab\bc\r" turns "x" into "xac\n"; chop on an empty pane does nothing, and
        // other controls such as Tab or Escape are dropped.
        if (c == U'\r')
            pane += QLatin1Char('\n');
        else if (c == U'\b')
            pane.chop(1);
        else if (boxEnters(c))
            pane += text(c);
    }
}

// Checks the writes of the step (as keys or as a send), then the reads, updates the pane model
// from the crossings, and compares all three panes with it.
QString FaultCampaign::Run::checkBytes(Kind kind)
{
    // A typed key is one byte an exchange, whatever the library offers; a send
    // goes in blocks where the library has the block write.
    if (kind == Kind::Key && blockWrites_ > 0)
        return QStringLiteral("a typed key went through the block write");
    // Only when OptionalEntries::putRegs() reports the block write does a byte-by-byte write
    // outside a key step fail.
    if (kind != Kind::Key && byteWrites_ > 0 && OptionalEntries::putRegs())
        return QStringLiteral("a send wrote byte by byte beside the library's block write");
    if (kind == Kind::Key) {
        const QString problem = checkKeyOffers();
        if (!problem.isEmpty())
            return problem;
    } else {
        const QString problem = checkSend(lib_.written.mid(seenWritten_));
        if (!problem.isEmpty())
            return problem;
    }
    // Counted only after the writes passed their check, so a failing step adds nothing.
    outcome_.bytesSent += lib_.written.size() - seenWritten_;
    seenWritten_ = lib_.written.size();

    const QByteArray received = lib_.received.mid(seenReceived_);
    if (kind == Kind::Key && !received.isEmpty())
        return QStringLiteral("bytes received while a key was handled");
    // A poll takes one byte in one channel; with every waiting byte fetched, up to its bound.
    if (kind == Kind::Poll) {
        // With fetch-all off a tick or Check may read one byte; with it on, up to
        // fetchAllMaxBytes_.
        const qsizetype most = form_->fetchAll->isOn() ? form_->fetchAllMaxBytes_ : 1;
        if (received.size() > most)
            return QStringLiteral("%1 bytes received in one poll, at most %2 expected").arg(received.size()).arg(most);
        if (opens_ > 1)
            return QStringLiteral("%1 channels opened in one poll").arg(opens_);
    }
    // Sent and received bytes show in the order they crossed.
    QByteArray crossedIn;
    for (const Crossing &c : std::as_const(crossings_)) {
        // A byte shows as the Latin-1 character of the same code, e.g. 0xE9 as U+00E9.
        const QString shown(QChar(char16_t(c.byte)));
        if (c.direction == DataDirection::Received) {
            crossedIn += static_cast<char>(c.byte);
            model_.term += shown;
            model_.in += shown;
        } else if (kind != Kind::Key) {
            model_.term += shown;
            model_.out += shown;
        }
    }
    // Reported crossings must match, byte for byte and in order, what the library handed out this
    // step.
    if (crossedIn != received)
        return QStringLiteral("received bytes %1 told as crossing, %2 read").arg(QString::fromLatin1(crossedIn.toHex()), QString::fromLatin1(received.toHex()));
    outcome_.bytesReceived += received.size();
    seenReceived_ = lib_.received.size();

    // Counts the common prefix and shows up to forty characters from the first difference: "abc"
    // against "abd" reports character 2.
    const auto differs = [](const char *name, const QString &shown, const QString &expected) {
        qsizetype at = 0;
        while (at < shown.size() && at < expected.size() && shown[at] == expected[at])
            ++at;
        return QStringLiteral("%1 differs from character %2 on: shows \"%3\", should show \"%4\"")
            .arg(QLatin1String(name))
            .arg(at)
            .arg(escaped(shown.mid(at, 40)), escaped(expected.mid(at, 40)));
    };
    if (form_->txtTerm->text() != model_.term)
        return differs("txtTerm", form_->txtTerm->text(), model_.term);
    if (form_->txtOut->text() != model_.out)
        return differs("txtOut", form_->txtOut->text(), model_.out);
    if (form_->txtIn->text() != model_.in)
        return differs("txtIn", form_->txtIn->text(), model_.in);
    return {};
}

QString FaultCampaign::Run::checkStatus() const
{
    // Any status must be a fixed text, or a sent or received report naming the last byte of the
    // library's whole record.
    const QString status = form_->lblStatus->text();
    if (std::find(kFixedTexts.cbegin(), kFixedTexts.cend(), status) != kFixedTexts.cend())
        return {};
    // A byte report names the byte moved last.
    const auto last = [](const QByteArray &bytes) {
        // The byte in lowercase hex with no padding: 0x0A gives "a", 0xE9 gives "e9"; an empty
        // record gives "none".
        return bytes.isEmpty() ? QStringLiteral("none") : QString::number(static_cast<std::uint8_t>(bytes.back()), 16);
    };
    if (StatusPattern::matches(StatusPattern::sentReport(last(lib_.written)), status)
        || StatusPattern::matches(StatusPattern::receivedReport(last(lib_.received)), status))
        return {};
    return QStringLiteral("status line \"%1\" is no text of the catalogue").arg(escaped(status));
}

// Checks a device listing: which names and default were asked for, the entries that resulted, and
// which one is selected.
QString FaultCampaign::Run::checkListing() const
{
    const int32_t count = lib_.lastCount;
    // A negative count asks no names, and a count above kMaxListedDevices asks only that many.
    const int32_t asked = std::clamp(count, 0, Form1::kMaxListedDevices);
    // Names must be asked in order from index 0, with none skipped or repeated.
    for (int i = 0; i < namesAsked_.size(); ++i) {
        if (namesAsked_[i] != i)
            return QStringLiteral("name %1 asked for in place of %2").arg(namesAsked_[i]).arg(i);
    }
    if (namesAsked_.size() != asked)
        return QStringLiteral("%1 names asked for, count %2").arg(namesAsked_.size()).arg(count);
    // The default device is asked exactly once when any device is counted, and never otherwise.
    if (defaultsAsked_ != (count > 0 ? 1 : 0))
        return QStringLiteral("default device asked %1 times, count %2").arg(defaultsAsked_).arg(count);

    // The list always begins with the two fixed entries, followed by the names the library gave,
    // in order.
    QStringList expected{ConnectionEntry::NotConnected, ConnectionEntry::AutoDetect};
    for (const QByteArray &name : lib_.namesGiven)
        expected << QString::fromLatin1(name);
    QStringList entries;
    for (int i = 0; i < form_->cboConnection->count(); ++i)
        entries << form_->cboConnection->itemText(i);
    if (entries != expected)
        return QStringLiteral("connection list %1 entries, %2 expected").arg(entries.size()).arg(expected.size());

    // The default's index is shifted by one past "not connected"; a negative default is treated as
    // 0, and no devices select the second entry.
    const qint64 position = count <= 0 ? 1 : std::max<qint64>(lib_.lastDefault, 0) + 1;
    // E.g. count 3 with default 2 gives position 3 among 5 entries. Default 7 gives 8, which is
    // past the end, so index 1 is selected.
    const int selected = position < entries.size() ? static_cast<int>(position) : 1;
    if (form_->cboConnection->currentIndex() != selected)
        return QStringLiteral("entry %1 selected after listing, %2 expected (count %3, default %4)")
            .arg(form_->cboConnection->currentIndex())
            .arg(selected)
            .arg(count)
            .arg(lib_.lastDefault);
    return {};
}

QString FaultCampaign::Run::check(Kind kind)
{
    // Misuse the library reports itself comes first, before any of this Run's own tests.
    if (!lib_.faults.isEmpty())
        return QStringLiteral("library misused: %1").arg(lib_.faults.first());
    // No data channel may stay open between steps.
    if (!lib_.openChannels.empty())
        return QStringLiteral("%1 channel(s) left open").arg(lib_.openChannels.size());
    QString problem = scanCalls();
    // The step that closes the window, and the destroy after it, must see QorTerm exactly once in
    // the whole window.
    if (problem.isEmpty() && kind == Kind::Close && terms_ != 1)
        problem = QStringLiteral("QorTerm called %1 times by the close").arg(terms_);
    if (problem.isEmpty() && form_)
        problem = checkBytes(kind);
    if (problem.isEmpty() && form_)
        problem = checkStatus();
    if (problem.isEmpty())
        problem = checkRecording(kind);
    // A listing is judged only after a successful QorInit; a failed start-up lists nothing.
    if (problem.isEmpty() && kind == Kind::Listing && initOk_)
        problem = checkListing();
    // A window that has closed (or never opened) keeps no promises about its controls.
    if (!problem.isEmpty() || !form_ || !form_->isVisible())
        return problem;

    // The device name handed to the last open is the selected entry's text, zero-filled.
    if (opens_ > 0 && QString::fromLatin1(lib_.lastNameBuffer.toHex()) != latin1Padded(form_->cboConnection->currentText()))
        return QStringLiteral("device name \"%1\" opened while \"%2\" is selected")
            .arg(escaped(QString::fromLatin1(lib_.lastNameBuffer.left(40))),
                 escaped(form_->cboConnection->currentText().left(40)));
    // Exactly one of the two layouts shows: the split panes or the combined pane.
    if (form_->pnlSplit->isHidden() == form_->txtTerm->isHidden())
        return QStringLiteral("split panes and combined pane both %1").arg(form_->txtTerm->isHidden() ? "hidden" : "shown");
    // The poll timer runs exactly when the interval box is nonzero.
    if (form_->tmrPoll->isActive() != (form_->numPoll->value() != 0))
        return QStringLiteral("timer %1 with interval box at %2")
            .arg(form_->tmrPoll->isActive() ? "runs" : "stopped")
            .arg(form_->numPoll->value());
    return {};
}

Stroke FaultCampaign::Run::randomStroke()
{
    // Twelve outcomes: 0 to 7 are the special cases below, and 8 to 11 all fall to printable ISO
    // 8859-1, which is a third of the strokes.
    switch (lib_.below(12)) {
    case 0:
        return key(Qt::Key_Return, QStringLiteral("\r"));
    case 1:
        return key(Qt::Key_Backspace, QStringLiteral("\b"));
    case 2: {
        // Ctrl with a letter: a real keyboard gives the control code, QTest the letter.
        const char c = static_cast<char>('a' + lib_.below(26));
        // c & 0x1F gives the control code, 'c' (0x63) becoming 0x03; the key code stays Key_C
        // either way.
        const QString shown = lib_.chance(0.5) ? QString(QChar(char16_t(c & 0x1F))) : QString(QLatin1Char(c));
        return key(Qt::Key_A + (c - 'a'), shown, Qt::ControlModifier);
    }
    case 3:
        return key(Qt::Key_Escape, QStringLiteral("\x1b"));
    case 4: // a C1 control as text
        // Text U+0080 to U+009F, which boxEnters rejects.
        return key(Qt::Key_unknown, text(0x80 + lib_.below(32)));
    case 5:
        return lib_.chance(0.5) ? key(Qt::Key_Tab, QStringLiteral("\t")) : key(Qt::Key_Delete, QStringLiteral("\x7f"));
    case 6: {
        const char32_t c = kBeyondLatin1[lib_.below(kBeyondLatin1.size())];
        return key(Qt::Key_unknown, text(c));
    }
    case 7: { // input-method text: ISO 8859-1 and beyond, mixed
        QString composed;
        // One to four characters, each a quarter beyond Latin-1, a quarter from U+00A0 to U+00FF
        // and half printable ASCII.
        for (std::uint32_t i = 0, n = 1 + lib_.below(4); i < n; ++i) {
            const std::uint32_t r = lib_.below(4);
            composed += r == 0 ? text(kBeyondLatin1[lib_.below(kBeyondLatin1.size())])
                : r == 1       ? text(0xA0 + lib_.below(96))
                               : text(0x20 + lib_.below(95));
        }
        return commit(composed);
    }
    default: { // printable ISO 8859-1
        const std::uint32_t n = lib_.below(95 + 96);
        // n below 95 gives 0x20 to 0x7E, the rest 0xA0 to 0xFF: n = 95 gives U+00A0 and n = 190
        // gives U+00FF.
        const char32_t c = n < 95 ? 0x20 + n : 0xA0 + (n - 95);
        // ASCII uses the upper-case key code, so 'a' is sent as Key_A with text "a"; above 0x7F
        // the code point serves as the key.
        return key(c < 0x80 ? QChar(char16_t(c)).toUpper().unicode() : int(c), text(c));
    }
    }
}

// Types one random stroke into one of the three panes as a Key step; the stroke and pane are kept
// in members for checkKeyOffers.
void FaultCampaign::Run::typeSomething()
{
    TerminalPane *const panes[] = {form_->txtTerm, form_->txtOut, form_->txtIn};
    typedInto_ = panes[lib_.below(3)];
    stroke_ = randomStroke();
    // The step name records the stroke kind, its escaped text, whether Ctrl was held and the pane,
    // so a report shows what was typed.
    const QString what = QStringLiteral("type %1 \"%2\" (ctrl %3) in %4")
                             .arg(stroke_.committed ? QStringLiteral("committed") : QStringLiteral("key"),
                                  escaped(stroke_.text))
                             .arg(bool(stroke_.modifiers & Qt::ControlModifier))
                             .arg(typedInto_->objectName());
    step(what, Kind::Key, [this] {
        // The user clicks at the end first: the box's own editing then stays predictable.
        typedInto_->moveCursor(QTextCursor::End);
        deliver(typedInto_, stroke_);
    });
}

// Once the previous send has been seen whole while sending still runs, the running send is taken
// to be a new repetition, and its bytes are matched from its start.
void FaultCampaign::Run::noteRepetitionInFlight()
{
    // A repetition that began on a tick with no byte gone yet is the repeat's as it
    // was then: it runs to its end even once the repeat is stopped or replaced.
    const bool seenWhole = sendChecked_ == sendBytes_.size();
    if (form_ && form_->sessionTools->isSending() && seenWhole && !repeatBytes_.isEmpty()) {
        sendBytes_ = repeatBytes_;
        sendChecked_ = 0;
    }
}

// Text appended to send failures: what the checks expect beside what the window's sender and quick
// sends report, each cut to sixteen bytes.
QString FaultCampaign::Run::sendState() const
{
    const ByteSender &sender = *form_->sessionTools->sender_;
    QuickSends *quick = sendTools()->quickSends();
    const QString repeating = quick->isRepeating()
        ? QStringLiteral("slot %1 (%2)").arg(quick->repeatingSlot() + 1)
              .arg(QString::fromLatin1(quick->quickSlots()[size_t(quick->repeatingSlot())].parsed().bytes.left(16).toHex()))
        : QStringLiteral("none");
    return QStringLiteral("; expected send %1 (%2 gone), repetition %3; the window: %4, %5 of %6 sent, repeating %7")
        .arg(QString::fromLatin1(sendBytes_.left(16).toHex()))
        .arg(sendChecked_)
        .arg(QString::fromLatin1(repeatBytes_.left(16).toHex()),
             sender.isRunning() ? QStringLiteral("sending") : QStringLiteral("not sending"))
        .arg(sender.sentCount())
        .arg(sender.total())
        .arg(repeating);
}

// Matches all bytes written outside key handlers: first the transfer's, then the rest of the
// current send, then whole repetitions, and finally the reported crossings.
QString FaultCampaign::Run::checkSend(const QByteArray &allWritten)
{
    // A transfer's tool wrote first: no send runs beside a transfer, and one may
    // start once it has ended.
    if (!allWritten.startsWith(transferSent_))
        return QStringLiteral("bytes %1 written where the transfer's tool wrote %2")
            .arg(QString::fromLatin1(allWritten.left(16).toHex()), QString::fromLatin1(transferSent_.left(16).toHex()));
    // What follows the transfer's bytes must come from a send.
    const QByteArray written = allWritten.mid(transferSent_.size());
    // Outside a key's handler only a send writes: its bytes in order, each once.
    const QByteArray expected = sendBytes_.mid(sendChecked_, written.size());
    const bool sendOver = sendChecked_ + expected.size() == sendBytes_.size();
    // Writing past the expected bytes is allowed only once the send is over and a repetition is
    // known; otherwise it is a stray write.
    if (!written.startsWith(expected) || (written.size() > expected.size() && (!sendOver || repeatBytes_.isEmpty())))
        return QStringLiteral("bytes %1 written where the send had %2 next (%3 of %4 gone)")
            .arg(QString::fromLatin1(written.left(16).toHex()), QString::fromLatin1(expected.left(16).toHex()))
            .arg(sendChecked_)
            .arg(sendBytes_.size()) + sendState();
    sendChecked_ += expected.size();
    // E.g. send "ab" with 1 gone, written "bxyx", repetition "xy": "b" ends the send, "xy" is a
    // whole repetition, and "x" starts another, leaving sendChecked_ at 1.
    for (qsizetype at = expected.size(); at < written.size();) {
        // A repetition starts only once the send before it has ended.
        const QByteArray next = repeatBytes_.left(written.size() - at);
        if (written.mid(at, next.size()) != next)
            return QStringLiteral("bytes %1 written where a repetition had %2")
                .arg(QString::fromLatin1(written.mid(at, 16).toHex()), QString::fromLatin1(next.left(16).toHex())) + sendState();
        sendBytes_ = repeatBytes_;
        sendChecked_ = next.size();
        at += next.size();
    }
    QByteArray crossedOut;
    for (const Crossing &c : std::as_const(crossings_)) {
        if (c.direction == DataDirection::Sent)
            crossedOut += static_cast<char>(c.byte);
    }
    // The sent crossings must equal every written byte, the transfer's included.
    if (crossedOut != allWritten)
        return QStringLiteral("sent bytes %1 told as crossing, %2 written").arg(QString::fromLatin1(crossedOut.toHex()), QString::fromLatin1(allWritten.toHex()));
    return {};
}

// Extends the expected recording by this step's crossings and, once recording has stopped,
// compares the file with it.
QString FaultCampaign::Run::checkRecording(Kind kind)
{
    if (recordPath_.isEmpty())
        return {};
    // Timeline expects a "TX xx" or "RX xx" line per byte in two-digit lowercase hex; raw expects
    // only received bytes.
    for (const Crossing &c : std::as_const(crossings_)) {
        if (recordFormat_ == SessionRecorder::Format::Timeline)
            recordExpected_ += (c.direction == DataDirection::Sent ? "TX " : "RX ") + QByteArray::number(c.byte, 16).rightJustified(2, '0') + '\n';
        else if (c.direction == DataDirection::Received)
            recordExpected_ += static_cast<char>(c.byte);
    }
    const bool recording = form_ && form_->sessionTools->recorder_->isRecording();
    if (recording)
        return {};
    // The recording ended: by the user, by the window's close, or by a file that
    // could not be written (only the full device may do that).
    const QString path = recordPath_;
    // Cleared before checking, so a finished recording is compared only once.
    recordPath_.clear();
    // Writing to the full device is allowed to fail, so its content is not checked.
    if (path == QLatin1String("/dev/full"))
        return {};
    // A path still set once the window is gone means the recording outlived the close. Apart from
    // the close step, a recorder error is a failure.
    if (!form_ || (kind != Kind::Close && !form_->sessionTools->recorder_->errorString().isEmpty()))
        return QStringLiteral("recording to %1 stopped: %2").arg(path, form_ ? form_->sessionTools->recorder_->errorString() : QString());
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("recording %1 cannot be read").arg(path);
    QByteArray recorded = file.readAll();
    if (recordFormat_ == SessionRecorder::Format::Timeline) {
        // The time stamps differ run to run; the direction and byte of each line must not.
        QByteArray stripped;
        for (const QByteArray &line : recorded.split('\n')) {
            if (!line.isEmpty())
                stripped += line.mid(14, 5) + '\n';
        }
        recorded = stripped;
    }
    if (recorded != recordExpected_)
        return QStringLiteral("recording holds %1 bytes, %2 expected; first difference at %3")
            .arg(recorded.size())
            .arg(recordExpected_.size())
            .arg(std::mismatch(recorded.cbegin(), recorded.cend(), recordExpected_.cbegin(), recordExpected_.cend()).first
                 - recorded.cbegin());
    return {};
}

void FaultCampaign::Run::dismissMessages()
{
    if (!form_)
        return;
    // Only visible boxes named "sessionMessage" are closed; any other dialog stays.
    for (QMessageBox *box : form_->findChildren<QMessageBox *>(QStringLiteral("sessionMessage"))) {
        if (box->isVisible())
            box->close();
    }
}

// Drives a session action from a random pane's context menu or bar: sends, waiting, cancelling,
// fetching, quick sends, transfers and recording.
void FaultCampaign::Run::sessionStep()
{
    Form1 &form = *form_;
    TerminalPane *const panes[] = {form.txtTerm, form.txtOut, form.txtIn};
    TerminalPane *pane = panes[lib_.below(3)];
    // The user picks an action of a pane's context menu; a greyed one does nothing.
    const auto pick = [pane](const char *name) { PaneMenu::trigger(pane, QLatin1String(name)); };
    // Eleven outcomes; 2 and 3 both just run the event loop, so waiting is twice as likely as any
    // other action.
    switch (lib_.below(11)) {
    case 0: {
        QString text;
        QByteArray bytes;
        for (std::uint32_t i = 0, n = lib_.below(400); i < n; ++i) {
            // About one in twenty characters lies beyond Latin-1. Only the others add a byte, so
            // the expected send is the clipboard's Latin-1 characters as bytes.
            if (lib_.chance(0.05)) {
                text += QString::fromUcs4(&kBeyondLatin1[lib_.below(kBeyondLatin1.size())], 1);
            } else {
                const auto b = static_cast<char>(lib_.below(256));
                bytes += b;
                text += QChar(char16_t(static_cast<std::uint8_t>(b)));
            }
        }
        // A send is expected only when none ran before and the clipboard holds at least one
        // Latin-1 character.
        const bool starts = !form.sessionTools->sender_->isRunning() && !bytes.isEmpty();
        QGuiApplication::clipboard()->setText(text);
        step(QStringLiteral("send clipboard of %1 bytes from %2").arg(bytes.size()).arg(pane->objectName()), Kind::Other,
             [&] {
                 pick("actionSendClipboard");
                 // The expected send is replaced only if this action started one; a send already
                 // running keeps its bytes.
                 if (starts && form.sessionTools->sender_->isRunning()) {
                     sendBytes_ = bytes;
                     sendChecked_ = 0;
                 }
                 // Ctrl+V would paste it into a pane, which the model of the panes leaves out.
                 QGuiApplication::clipboard()->clear();
             });
        break;
    }
    case 1: {
        QByteArray bytes;
        for (std::uint32_t i = 0, n = lib_.below(1500); i < n; ++i)
            bytes += static_cast<char>(lib_.below(256));
        // Up to 1499 random bytes, written to a fresh file in the temporary folder.
        const QString path = dir_.filePath(QStringLiteral("send-%1.bin").arg(sendFiles_++));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            fail(QStringLiteral("cannot write %1").arg(path));
            return;
        }
        file.close();
        // Replaces the file dialog: the send picks this path with filter 0 at once.
        form.sessionTools->askForFile_ = [path](QWidget *, const SessionDialogs::FileQuestion &, const SessionDialogs::FileAnswer &answer) {
            answer(path, 0);
        };
        const bool running = form.sessionTools->sender_->isRunning();
        step(QStringLiteral("send file of %1 bytes from %2").arg(bytes.size()).arg(pane->objectName()), Kind::Other,
             [&] {
                 pick("actionSendFile");
                 if (!running && form.sessionTools->sender_->isRunning()) {
                     sendBytes_ = bytes;
                     sendChecked_ = 0;
                 }
             });
        break;
    }
    case 2:
    case 3: {
        // The event loop for a while: slices of a send, retries, real ticks.
        const int ms = static_cast<int>(lib_.below(25));
        step(QStringLiteral("run %1 ms").arg(ms), Kind::Other, [ms] {
            QEventLoop loop;
            QTimer::singleShot(ms, &loop, &QEventLoop::quit);
            loop.exec();
        });
        break;
    }
    case 4:
        step(QStringLiteral("Cancel send"), Kind::Other, [&form] {
            // Clicks the send progress dialog's button if the dialog exists; otherwise the step
            // does nothing.
            if (auto *progress = form.findChild<QProgressDialog *>(QStringLiteral("sendProgress"))) {
                if (auto *cancel = progress->findChild<QPushButton *>())
                    cancel->click();
            }
        });
        break;
    case 5:
        step(QStringLiteral("Fetch All Waiting Bytes from %1").arg(pane->objectName()), Kind::Other,
             [&pick] { pick("fetchAllWaitingBytes"); });
        break;
    case 6:
        barSend(pane);
        break;
    case 7:
        quickSend(pane);
        break;
    case 8:
        stopRepeat(pane);
        break;
    case 9:
        transferStep(pane);
        break;
    default: {
        // Starts a recording when none runs, else stops the running one.
        const bool recording = form.sessionTools->recorder_->isRecording();
        if (!recording) {
            // One start in ten records to the full device so that writing fails; the rest go to a
            // new file named by the step count.
            const bool full = lib_.chance(0.1);
            const int filter = static_cast<int>(lib_.below(2));
            const QString path = full ? QStringLiteral("/dev/full")
                                      : dir_.filePath(QStringLiteral("record-%1").arg(outcome_.steps));
            form.sessionTools->askForFile_ = [path, filter](QWidget *, const SessionDialogs::FileQuestion &,
                                              const SessionDialogs::FileAnswer &answer) { answer(path, filter); };
            recordPath_ = path;
            // Filter 1 selects the timeline format and 0 the received bytes raw.
            recordFormat_ = filter == 1 ? SessionRecorder::Format::Timeline : SessionRecorder::Format::ReceivedRaw;
            recordExpected_.clear();
        }
        step(recording ? QStringLiteral("Stop Recording") : QStringLiteral("Record to %1").arg(recordPath_), Kind::Other,
             [&pick, recording] { pick(recording ? "actionStopRecording" : "actionRecord"); });
        break;
    }
    }
}

// Random bar or slot input of up to 23 units in the given mode, sometimes unreadable.
QString FaultCampaign::Run::randomSendInput(SendSyntax::Mode mode)
{
    // Mostly readable, now and then not: an odd digit, \x4, a character above 0xff.
    static const QString kHex = QStringLiteral("0123456789abcdefABCDEF");
    // Includes an incomplete hex escape, an unknown escape and a lone backslash, so parse errors
    // occur.
    static const QStringList kEscapes{"\\r", "\\n", "\\t", "\\\\", "\\0", "\\x7f", "\\xA0", "\\x4", "\\q", "\\"};
    QString input;
    for (std::uint32_t i = 0, n = lib_.below(24); i < n; ++i) {
        if (mode == SendSyntax::Mode::Hex) {
            // A hex pair, whose first digit is 'g' one time in fifty and whose second digit is
            // missing three times in a hundred.
            input += lib_.chance(0.02) ? QStringLiteral("g") : QString(kHex[int(lib_.below(kHex.size()))]);
            input += lib_.chance(0.97) ? QString(kHex[int(lib_.below(kHex.size()))]) : QString();
            if (lib_.chance(0.5))
                input += QLatin1Char(' ');
        } else if (lib_.chance(0.15)) {
            input += kEscapes[int(lib_.below(kEscapes.size()))];
        } else if (lib_.chance(0.02)) {
            input += text(kBeyondLatin1[lib_.below(kBeyondLatin1.size())]);
        } else {
            const std::uint32_t c = lib_.below(256);
            // A plain backslash is replaced by '/', so only the listed escapes begin with one.
            input += c == '\\' ? QStringLiteral("/") : text(c);
        }
    }
    return input;
}

// Enters random input in a pane's send bar with random mode and line end, presses Return,
// sometimes Escape, and checks the send started exactly when it should.
void FaultCampaign::Run::barSend(TerminalPane *pane)
{
    const auto mode = lib_.chance(0.5) ? SendSyntax::Mode::Hex : SendSyntax::Mode::Text;
    const auto end = static_cast<SendSyntax::LineEnd>(lib_.below(4));
    const QString input = randomSendInput(mode);
    // The expected bytes come from parsing the same input here, independently of the bar.
    const SendSyntax::Parsed parsed = SendSyntax::parse(input, mode, end);
    // A running transfer blocks a new send just as a running send does.
    const bool running = form_->sessionTools->isSending() || form_->sessionTools->isTransferring();
    const bool escape = lib_.chance(0.3);
    bool started = false;
    const bool stepped = step(QStringLiteral("send bar \"%1\" (%2, end %3%4) from %5")
                                  .arg(escaped(input.left(40)), SendSyntax::modeKey(mode), SendSyntax::lineEndKey(end),
                                       escape ? QStringLiteral(", then Escape") : QString(), pane->objectName()),
                              Kind::Other, [&] {
        // F2 goes to the pane before its send bar is looked up by name; the mode box holds Text at
        // index 0 and Hex at 1.
        deliver(pane, key(Qt::Key_F2));
        auto *bar = pane->findChild<SendBar *>(QStringLiteral("sendBar"));
        bar->findChild<QComboBox *>(QStringLiteral("sendMode"))->setCurrentIndex(mode == SendSyntax::Mode::Hex ? 1 : 0);
        bar->findChild<QComboBox *>(QStringLiteral("sendLineEnd"))->setCurrentIndex(int(end));
        auto *line = bar->findChild<QLineEdit *>(QStringLiteral("sendInput"));
        line->setText(input);
        deliver(line, key(Qt::Key_Return, QStringLiteral("\r")));
        // A send started by this Return replaces the expected bytes; one already running keeps its
        // own.
        started = !running && form_->sessionTools->isSending();
        if (started) {
            sendBytes_ = parsed.bytes;
            sendChecked_ = 0;
        }
        if (escape)
            deliver(line, key(Qt::Key_Escape, QStringLiteral("\x1b")));
    });
    if (!stepped)
        return;
    // A readable line with bytes starts a send unless one runs; anything else starts none.
    if (started != (!running && parsed.ok() && !parsed.bytes.isEmpty()))
        fail(QStringLiteral("the send bar %1 a send of \"%2\" (%3)")
                 .arg(started ? QStringLiteral("started") : QStringLiteral("started no"), escaped(input.left(40)),
                      parsed.ok() ? QStringLiteral("readable") : parsed.error));
}

// Fires a quick-send slot, half the time after editing it, by Shift+F-key or by menu; a repeating
// slot's bytes become the expected repetition.
void FaultCampaign::Run::quickSend(TerminalPane *pane)
{
    QuickSends *quick = sendTools()->quickSends();
    const int index = static_cast<int>(lib_.below(QuickSends::kSlots));
    if (lib_.chance(0.5)) {
        // The user edits the slot first; a repeat that ran stops.
        QuickSends::Slots quickSlots = quick->quickSlots();
        QuickSlot &slot = quickSlots[size_t(index)];
        slot.mode = lib_.chance(0.5) ? SendSyntax::Mode::Hex : SendSyntax::Mode::Text;
        slot.content = randomSendInput(slot.mode);
        slot.lineEnd = static_cast<SendSyntax::LineEnd>(lib_.below(4));
        // Half the time a repeat interval of 1 to 20 ms, otherwise 0.
        slot.repeatMs = lib_.chance(0.5) ? 1 + int(lib_.below(20)) : 0;
        quick->setQuickSlots(quickSlots);
    }
    const QuickSlot slot = quick->quickSlots()[size_t(index)];
    const SendSyntax::Parsed parsed = slot.parsed();
    const bool running = form_->sessionTools->isSending() || form_->sessionTools->isTransferring();
    const bool byKey = lib_.chance(0.5);
    step(QStringLiteral("quick send %1 \"%2\" (%3, every %4 ms) by %5")
             .arg(index + 1)
             .arg(escaped(slot.content.left(40)), SendSyntax::modeKey(slot.mode))
             .arg(slot.repeatMs)
             .arg(byKey ? QStringLiteral("key") : QStringLiteral("menu")),
         Kind::Other, [&] {
             if (byKey) {
                 // Slot 0 is Shift+F1, slot 1 Shift+F2, and so on.
                 deliver(pane, key(Qt::Key_F1 + index, QString(), Qt::ShiftModifier));
             } else {
                 PaneMenu::trigger(pane, QStringLiteral("actionQuickSend%1").arg(index + 1));
             }
             if (!running && form_->sessionTools->isSending()) {
                 sendBytes_ = parsed.bytes;
                 sendChecked_ = 0;
             }
             // Read after the trigger, so the repetition is the slot repeating now.
             if (quick->isRepeating())
                 repeatBytes_ = quick->quickSlots()[size_t(quick->repeatingSlot())].parsed().bytes;
         });
}

// Stops a repeat by menu, by Escape in the send bar, or by the repeating slot's own key, then
// fails if any repeat still runs.
void FaultCampaign::Run::stopRepeat(TerminalPane *pane)
{
    QuickSends *quick = sendTools()->quickSends();
    const bool repeating = quick->isRepeating();
    const std::uint32_t how = lib_.below(3);
    const bool stepped = step(QStringLiteral("stop repeat by %1").arg(how == 0 ? "menu" : how == 1 ? "Escape in the bar" : "its key"),
                              Kind::Other, [&] {
        if (how == 0) {
            PaneMenu::trigger(pane, QStringLiteral("actionStopRepeat"));
        } else if (how == 1) {
            deliver(pane, key(Qt::Key_F2));
            if (auto *bar = pane->findChild<SendBar *>(QStringLiteral("sendBar")))
                deliver(bar->findChild<QLineEdit *>(QStringLiteral("sendInput")), key(Qt::Key_Escape, QStringLiteral("\x1b")));
        } else if (repeating) {
            // The key path acts only if a repeat ran before the step; otherwise it delivers
            // nothing.
            deliver(pane, key(Qt::Key_F1 + quick->repeatingSlot(), QString(), Qt::ShiftModifier));
        }
    });
    if (stepped && quick->isRepeating())
        fail(QStringLiteral("a repeat %1 still runs after it was stopped").arg(repeating ? "that ran" : "that did not run"));
}

// Cancels a running XMODEM transfer, or else starts one from a fresh random file, remembering its
// tool's process id.
void FaultCampaign::Run::transferStep(TerminalPane *pane)
{
    Form1 &form = *form_;
    SessionTools &tools = *form.sessionTools;
    if (tools.isTransferring()) {
        step(QStringLiteral("Cancel transfer"), Kind::Other, [&form] {
            if (auto *progress = form.findChild<TransferProgress *>(QStringLiteral("transferProgress"))) {
                if (auto *cancel = progress->findChild<QPushButton *>(QStringLiteral("btnCancel")))
                    cancel->click();
            }
        });
        return;
    }
    QByteArray bytes;
    // 1 to 3000 random bytes, so the file is never empty.
    for (std::uint32_t i = 0, n = 1 + lib_.below(3000); i < n; ++i)
        bytes += static_cast<char>(lib_.below(256));
    const QString path = dir_.filePath(QStringLiteral("transfer-%1.bin").arg(sendFiles_++));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        fail(QStringLiteral("cannot write %1").arg(path));
        return;
    }
    file.close();
    auto *transfers = form.findChild<TransferTools *>(QStringLiteral("transferTools"));
    // Replaces the transfer's file dialog with an immediate answer of this path.
    transfers->askForFile_ = [path](QWidget *, const SessionDialogs::FileQuestion &, const SessionDialogs::FileAnswer &answer) {
        answer(path, 0);
    };
    step(QStringLiteral("send %1 bytes with XMODEM from %2").arg(bytes.size()).arg(pane->objectName()), Kind::Other,
         [&] {
             PaneMenu::trigger(pane, PaneActions::SendXmodem);
             // Only a transfer that actually started changes the expected send.
             if (tools.isTransferring()) {
                 transferChild_ = tools.transfer()->childId();
                 // No send runs beside it: the one before has ended, wherever it stopped.
                 sendBytes_.clear();
                 sendChecked_ = 0;
             }
         });
    // Old dialogs that told an end go, as a user closes them.
    for (TransferProgress *progress : form.findChildren<TransferProgress *>()) {
        if (progress->hasEnded())
            progress->close();
    }
}

// Picks one action for the window; session actions take about 12%, and the rest split as the
// ranges below.
void FaultCampaign::Run::randomStep()
{
    if (lib_.chance(0.12)) {
        sessionStep();
        return;
    }
    Form1 &form = *form_;
    // Of the rest: 40% typing, 20% ticks, 8% Check, 8% entry selection, 3% Refresh, 4% display
    // mode, 4% Clear, 3% interval, and 10% event processing.
    const std::uint32_t r = lib_.below(100);
    if (r < 40) {
        typeSomething();
    } else if (r < 60) {
        // A tick is run only when the timer is active; otherwise an empty step still checks the
        // window.
        if (form.tmrPoll->isActive())
            step(QStringLiteral("tick"), Kind::Poll, [&form] { form.tmrPoll_Tick(); });
        else
            step(QStringLiteral("no tick (timer stopped)"), Kind::Other, [] {});
    } else if (r < 68) {
        step(QStringLiteral("Check"), Kind::Poll, [&form] { form.btnPoll->click(); });
    } else if (r < 76) {
        // Any current entry of the connection list, fixed entries included.
        const int entry = static_cast<int>(lib_.below(static_cast<std::uint32_t>(form.cboConnection->count())));
        step(QStringLiteral("select entry %1").arg(entry), Kind::Other,
             [&form, entry] { form.cboConnection->setCurrentIndex(entry); });
    } else if (r < 79) {
        step(QStringLiteral("Refresh"), Kind::Listing, [&form] { form.btnRefresh->click(); });
    } else if (r < 83) {
        const int mode = static_cast<int>(lib_.below(4));
        step(QStringLiteral("display %1").arg(mode), Kind::Other, [&form, mode] { form.cboDisplay->setCurrentIndex(mode); });
    } else if (r < 87) {
        // The model is reset before the click, since the check runs after it; bytes read during
        // the click then land on the emptied panes.
        model_ = Panes();
        step(QStringLiteral("Clear"), Kind::Other, [&form] { form.btnClear->click(); });
    } else if (r < 90) {
        static constexpr std::array<int, 5> kIntervals{0, 1, 10, 250, 10000};
        // Usually one of the listed intervals, else any value from 0 to 10000 ms.
        const int ms = lib_.chance(0.8) ? kIntervals[lib_.below(kIntervals.size())] : int(lib_.below(10001));
        step(QStringLiteral("interval %1").arg(ms), Kind::Other, [&form, ms] { form.numPoll->setValue(ms); });
    } else {
        step(QStringLiteral("events"), Kind::Other, [] { QCoreApplication::processEvents(); });
    }
}

// Opens a window, checks start-up, plays random steps until the budget is spent or a random close,
// then closes and destroys it and checks what remains.
void FaultCampaign::Run::play()
{
    lib_.newSession();
    form_ = std::make_unique<Form1>();
    // The transfer's written bytes gather per step for checkSend; step() clears them.
    QObject::connect(form_->sessionTools->transfer(), &TransferSession::bytesSent, form_.get(),
                     [this](const QByteArray &bytes) { transferSent_ += bytes; });
    // Boards that stay full give up soon here, so that a run sees it happen.
    form_->sessionTools->sender_->setGiveUpAfter(std::chrono::milliseconds(lib_.below(40)));
    // Every crossing byte is recorded in order, with its direction, for the pane, send and
    // recording checks.
    QObject::connect(form_.get(), &Form1::bytesCrossed, form_.get(),
                     [this](DataDirection direction, const QByteArray &bytes, CrossedAt) {
                         for (const char b : bytes)
                             crossings_.append({direction, static_cast<std::uint8_t>(b)});
                     });
    for (TerminalPane *pane : {form_->txtTerm, form_->txtOut, form_->txtIn}) {
        // Connected after the window's own handler: sees what it decided.
        QObject::connect(pane, &TerminalPane::KeyPress, pane, [this](KeyPressEventArgs &e) {
            // The offer takes the bytes written since the last mark, then moves the mark, so each
            // byte belongs to exactly one character.
            offers_.append({e.KeyChar, e.Handled, lib_.written.mid(offerMark_)});
            offerMark_ = lib_.written.size();
        });
    }
    // A failed start-up shows its box modally; the user dismisses it.
    QTimer::singleShot(0, form_.get(), [] {
        if (auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            box->reject();
    });
    // Start-up is a Listing step, so the first device listing is checked with it.
    if (!step(QStringLiteral("start"), Kind::Listing, [this] { form_->show(); }))
        return;
    if (!initOk_) {
        // A failed QorInit must leave the window hidden and call QorTerm exactly once.
        if (form_->isVisible() || terms_ != 1)
            fail(QStringLiteral("failed start-up: window %1, QorTerm called %2 times")
                     .arg(form_->isVisible() ? "shown" : "hidden")
                     .arg(terms_));
        // The window is destroyed at once and checked as a Close step with no window.
        form_.reset();
        step(QStringLiteral("destroy"), Kind::Close, [] {});
        return;
    }
    // Each step has a 1 in 400 chance of ending the window first, so windows last about 400 steps
    // on average.
    while (outcome_.steps < budget_ && !lib_.chance(kCloseChance)) {
        randomStep();
        if (!outcome_.failure.isEmpty())
            return;
    }
    // The close must bring QorTerm, once, and end any recording.
    if (!step(QStringLiteral("close"), Kind::Close, [this] { form_->close(); }))
        return;
    // Destroying the window must call nothing more, QorTerm included.
    form_.reset();
    // With form_ null, the check reads only the library's record and the recording.
    if (!step(QStringLiteral("destroy"), Kind::Close, [] {}))
        return;
    // A transfer's tool does not outlive the window.
    if (transferChild_ > 0 && ::kill(pid_t(transferChild_), 0) == 0)
        fail(QStringLiteral("the transfer's tool (process %1) outlived the window").arg(transferChild_));
    // Reset so a later window does not test this process again.
    transferChild_ = 0;
}

namespace {

// The offscreen platform warns each time a window is shown; over a campaign those
// lines would bury a failure in the log.
void dropPlatformChatter()
{
    // Static so the handler is installed once per process, however many campaigns run; it forwards
    // to the handler it replaced.
    static QtMessageHandler passOn = nullptr;
    if (passOn)
        return;
    // Only messages containing that phrase are dropped; all others go to the previous handler.
    passOn = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &message) {
        if (!message.contains(QLatin1String("does not support propagateSizeHints()")))
            passOn(type, context, message);
    });
}

} // namespace

// Plays windows one after another from one seed until the step count is reached or a failure is
// recorded, and returns the totals.
CampaignOutcome FaultCampaign::run(std::uint64_t seed, qint64 steps)
{
    dropPlatformChatter();
    // Settings go to a test folder, and every run starts from the designed receive,
    // so that one seed always gives the same run. Without an organization, as the
    // program has, every settings write would report itself refused.
    QStandardPaths::setTestModeEnabled(true);
    // QStandardPaths' test mode sends settings files to test locations, away from a user's own.
    QCoreApplication::setOrganizationName(QStringLiteral("TalvorenTest"));
    // Removing the stored fetch-all choice makes each run start from the program's designed
    // default.
    QSettings().remove(FetchAllChoice::kSettingsKey);
    RandomQorutil &lib = RandomQorutil::instance();
    // The library is shared by every run; reseeding it gives the same sequence for the same seed.
    lib.reseed(seed);
    CampaignOutcome outcome;
    while (outcome.steps < steps && outcome.failure.isEmpty()) {
        // Each Run gets the full step count as its budget, but counts against the shared outcome,
        // so all windows together stop at steps.
        Run(lib, outcome, seed, steps).play();
        ++outcome.sessions;
    }
    return outcome;
}
