// The send bar and the quick sends on our real library's boards: what a byte sent
// from the bar costs beside a typed byte, how long a 64 KiB paste into the bar
// takes to read and count, how soon the window answers after a paste of 1 MiB
// or more (and after a key typed then), and the CPU of a quick send repeated
// every 1 ms on "Loopback 1" beside the window streaming at 1 ms.
//
//   bench_send_bar        (QT_QPA_PLATFORM=xcb under xvfb-run to count drawing)
//
// Before the bar held a long input outside its line edit, this benchmark gave
// (xvfb, 2 shared cores, RelWithDebInfo): Ctrl+V of 1 MiB of ESC answered after
// 1.66 s and a Backspace after it 1.60 s; of 1 MiB of letters 2.10 s and 1.53 s;
// a 64 KiB paste 91 ms (text) and 111 ms (hex). A paste longer than the line
// edit's limit went through its cutting insert, a copy of the rest for each
// character kept: 1,048,578 letters held the window 76 s, 2,000,000 letters 116 s.
#include "bench_measure.h"
#include "session/quick_sends.h"
#include "session/send_bar.h"
#include "session/send_tools.h"
#include "session/session_tools.h"
#include "window/form1.h"
#include "window/interval_box.h"
#include "pane/terminal_pane.h"
#include "app/large_blocks.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <random>
#include <vector>

namespace {

constexpr const char *kStreamBoard = "Stream 1 (streaming)";
constexpr const char *kLoopBoard = "Loopback 1";
constexpr int kTypedBytes = 20'000;
constexpr qsizetype kBarBytes = 100'000;
constexpr qint64 kFrameMs = 16;
constexpr int kPasteRounds = 21;
constexpr qsizetype kPasteChars = 64 * 1024;
constexpr int kCpuRounds = 5;
constexpr int kAnswerRounds = 5;
constexpr int kCpuWindowMs = 2000;

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void press(QWidget *to, int key, const QString &text = QString(), Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QKeyEvent event(QEvent::KeyPress, key, mods, text);
    QCoreApplication::sendEvent(to, &event);
}

// Milliseconds from `act` until the window answers again: `bar` drawn, and a
// timer started after it has fired.
template <typename Act>
double untilAnswered(QWidget *bar, const Act &act)
{
    QElapsedTimer clock;
    clock.start();
    act();
    bar->repaint();
    bool answered = false;
    QTimer::singleShot(0, [&answered] { answered = true; });
    while (!answered)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return double(clock.nsecsElapsed()) / 1e6;
}

} // namespace

class BenchSendBar
{
public:
    explicit BenchSendBar(Form1 &form)
        : form_(form)
        , session_(form.findChild<SessionTools *>(QStringLiteral("sessionTools")))
        , tools_(form.findChild<SendTools *>(QStringLiteral("sendTools")))
        , txtOut_(form.findChild<TerminalPane *>(QStringLiteral("txtOut")))
    {
    }

    bool select(const char *board)
    {
        auto *box = form_.findChild<QComboBox *>(QStringLiteral("cboConnection"));
        const int entry = box->findText(QLatin1String(board));
        if (entry < 0)
            return false;
        box->setCurrentIndex(entry);
        return true;
    }
    void setPoll(int ms) { form_.findChild<IntervalBox *>(QStringLiteral("numPoll"))->setValue(ms); }
    void clearPanes() { form_.findChild<QPushButton *>(QStringLiteral("btnClear"))->click(); }

    // Microseconds a typed byte takes: key press handled (exchange, report, both
    // panes), the window drawing at the screen's pace.
    double typedByteUs()
    {
        QElapsedTimer total, frame;
        total.start();
        frame.start();
        for (int i = 0; i < kTypedBytes; ++i) {
            press(txtOut_, Qt::Key_A, QStringLiteral("a"));
            if (frame.elapsed() >= kFrameMs) {
                QCoreApplication::processEvents();
                frame.start();
            }
        }
        QCoreApplication::processEvents();
        return double(total.nsecsElapsed()) / 1e3 / kTypedBytes;
    }

    // Microseconds a byte of a send from the bar takes, from Enter to the end.
    double barByteUs(const QString &hex, qsizetype *sent)
    {
        SendBar *bar = tools_->openSendBar(txtOut_);
        bar->findChild<QComboBox *>(QStringLiteral("sendMode"))->setCurrentIndex(1);
        bar->findChild<QComboBox *>(QStringLiteral("sendLineEnd"))->setCurrentIndex(0);
        bar->setInput(hex);
        auto *input = bar->findChild<QLineEdit *>(QStringLiteral("sendInput"));
        QEventLoop loop;
        QObject::connect(session_->sender(), &ByteSender::finished, &loop, &QEventLoop::quit);
        QElapsedTimer clock;
        clock.start();
        press(input, Qt::Key_Return, QStringLiteral("\r"));
        loop.exec();
        const double us = double(clock.nsecsElapsed()) / 1e3;
        *sent = session_->sender()->sentCount();
        bar->hide();
        return us / double(std::max<qsizetype>(*sent, 1));
    }

    // Milliseconds from a paste of `text` into the bar to its count shown.
    std::vector<double> pasteMs(const QString &text, int modeIndex)
    {
        SendBar *bar = tools_->openSendBar(txtOut_);
        bar->findChild<QComboBox *>(QStringLiteral("sendMode"))->setCurrentIndex(modeIndex);
        auto *input = bar->findChild<QLineEdit *>(QStringLiteral("sendInput"));
        auto *count = bar->findChild<QLabel *>(QStringLiteral("sendCount"));
        std::vector<double> samples;
        QGuiApplication::clipboard()->setText(text);
        for (int r = 0; r < kPasteRounds; ++r) {
            bar->clearInput();
            QCoreApplication::processEvents();
            QElapsedTimer clock;
            clock.start();
            press(input, Qt::Key_V, QString(), Qt::ControlModifier);
            QCoreApplication::processEvents(); // the bar lays out and draws its new count
            samples.push_back(double(clock.nsecsElapsed()) / 1e6);
            if (!bar->parsed().ok() || !count->text().contains(QLatin1String("bytes"))) {
                std::fprintf(stderr, "bench_send_bar: the paste did not read: %s\n", qPrintable(count->text()));
                std::exit(1);
            }
        }
        bar->clearInput();
        bar->hide();
        return samples;
    }

    struct Answer
    {
        double pasteMs = 0;
        double keyMs = 0;
        qsizetype taken = 0;
        QString said;
    };

    // How soon the window answers a Ctrl+V of `text` into the empty bar, and a
    // Backspace typed after it: medians of kAnswerRounds.
    Answer pasteAnswer(const QString &text)
    {
        SendBar *bar = tools_->openSendBar(txtOut_);
        bar->findChild<QComboBox *>(QStringLiteral("sendMode"))->setCurrentIndex(0);
        auto *input = bar->findChild<QLineEdit *>(QStringLiteral("sendInput"));
        auto *count = bar->findChild<QLabel *>(QStringLiteral("sendCount"));
        QGuiApplication::clipboard()->setText(text);
        std::vector<double> paste, key;
        Answer answer;
        for (int r = 0; r < kAnswerRounds; ++r) {
            bar->clearInput();
            untilAnswered(bar, [] {});
            paste.push_back(untilAnswered(bar, [&] { press(input, Qt::Key_V, QString(), Qt::ControlModifier); }));
            answer.taken = bar->input().size();
            answer.said = count->text();
            key.push_back(untilAnswered(bar, [&] { press(input, Qt::Key_Backspace); }));
        }
        bar->clearInput();
        bar->hide();
        answer.pasteMs = median(paste);
        answer.keyMs = median(key);
        return answer;
    }

    // CPU seconds a second of the window: streaming at 1 ms, or on the loopback
    // board at 1 ms with a quick send repeated every 1 ms.
    double cpuStreaming()
    {
        select(kStreamBoard);
        setPoll(1);
        const double before = cpuSeconds();
        runFor(kCpuWindowMs);
        const double cpu = cpuSeconds() - before;
        setPoll(0);
        clearPanes();
        return cpu * 1000.0 / kCpuWindowMs;
    }

    double cpuRepeating(qint64 *sent, qint64 *skipped)
    {
        select(kLoopBoard);
        setPoll(1);
        QuickSends *quick = tools_->quickSends();
        QuickSends::Slots quickSlots;
        quickSlots[0].name = QStringLiteral("ping");
        quickSlots[0].content = QStringLiteral("p");
        quickSlots[0].repeatMs = 1;
        quick->setQuickSlots(quickSlots);
        const double before = cpuSeconds();
        press(txtOut_, Qt::Key_F1, QString(), Qt::ShiftModifier);
        runFor(kCpuWindowMs);
        const double cpu = cpuSeconds() - before;
        *sent += quick->repeatsSent();
        *skipped += quick->repeatsSkipped();
        quick->stopRepeat();
        runFor(50);
        setPoll(0);
        clearPanes();
        return cpu * 1000.0 / kCpuWindowMs;
    }

private:
    Form1 &form_;
    SessionTools *session_;
    SendTools *tools_;
    TerminalPane *txtOut_;
};

int main(int argc, char *argv[])
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The program's own policy for large blocks.
    LargeBlocks::growInPlace();
    QApplication app(argc, argv);
    // The benchmark's quick sends and history stay out of the user's settings.
    QCoreApplication::setOrganizationName(QStringLiteral("TalvorenBench"));
    QCoreApplication::setApplicationName(QStringLiteral("bench_send_bar"));
    Form1 form;
    form.show();
    BenchSendBar bench(form);
    if (!form.isVisible() || !bench.select(kStreamBoard)) {
        std::fprintf(stderr, "bench_send_bar: the window did not start with the streaming board listed\n");
        return 1;
    }
    std::printf("The send bar and quick sends, platform \"%s\".\n", qPrintable(QGuiApplication::platformName()));

    std::mt19937 rng(19);
    QString hex;
    for (qsizetype i = 0; i < kBarBytes; ++i)
        hex += QStringLiteral("%1 ").arg(rng() & 0xFF, 2, 16, QLatin1Char('0'));

    // Rounds alternate so that the machine's noise falls on both sides.
    std::vector<double> typed, bar;
    qsizetype sent = 0;
    for (int r = 0; r < 3; ++r) {
        bench.clearPanes();
        typed.push_back(bench.typedByteUs());
        bench.clearPanes();
        bar.push_back(bench.barByteUs(hex, &sent));
        if (sent != kBarBytes) {
            std::fprintf(stderr, "bench_send_bar: %lld of %lld bytes went\n", static_cast<long long>(sent),
                         static_cast<long long>(kBarBytes));
            return 1;
        }
    }
    bench.clearPanes();
    std::printf("\nA typed byte (key press, exchange, report, both panes), median of 3: %.2f us\n", median(typed));
    std::printf("A byte of a %lld-byte send from the bar (Enter to the end), median of 3: %.2f us\n",
                static_cast<long long>(kBarBytes), median(bar));

    QString text;
    for (qsizetype i = 0; i < kPasteChars; ++i)
        text += QChar(char16_t(0x20 + rng() % 0x5f));
    text.replace(QLatin1String("\\"), QLatin1String("/"));
    QString hexPaste;
    for (qsizetype i = 0; i < kPasteChars / 3; ++i)
        hexPaste += QStringLiteral("%1 ").arg(rng() & 0xFF, 2, 16, QLatin1Char('0'));
    const std::vector<double> pasteText = bench.pasteMs(text, 0);
    const std::vector<double> pasteHex = bench.pasteMs(hexPaste, 1);
    std::printf("A 64 KiB paste into the bar, read and counted, median of %d: text %.2f ms, hex %.2f ms (max %.2f, %.2f)\n",
                kPasteRounds, median(pasteText), median(pasteHex), *std::max_element(pasteText.begin(), pasteText.end()),
                *std::max_element(pasteHex.begin(), pasteHex.end()));

    const qsizetype mib = 1 << 20;
    const QChar esc(char16_t(0x1b));
    const struct
    {
        const char *name;
        QString text;
    } pastes[] = {
        {"4,096 ESC (the most the line edit shows)", QString(SendBar::kMaxShown, esc)},
        {"1 MiB of ESC", QString(mib, esc)},
        {"1 MiB of letters", QString(mib, QLatin1Char('a'))},
        {"1 MiB + 1 letters", QString(mib + 1, QLatin1Char('a'))},
        {"10,000,000 letters", QString(10'000'000, QLatin1Char('a'))},
    };
    std::printf("Ctrl+V into the bar until the window answers and has drawn it, then a Backspace, median of %d:\n",
                kAnswerRounds);
    double worstPaste = 0, worstKey = 0;
    for (const auto &paste : pastes) {
        const BenchSendBar::Answer answer = bench.pasteAnswer(paste.text);
        std::printf("  %-42s %8.2f ms  then %6.2f ms   (%s: %s)\n", paste.name, answer.pasteMs, answer.keyMs,
                    answer.taken == paste.text.size() ? "taken" : answer.taken == 0 ? "refused" : "CUT",
                    qPrintable(answer.said));
        if (answer.taken != 0 && answer.taken != paste.text.size()) {
            std::fprintf(stderr, "bench_send_bar: a paste was cut, not taken or refused whole\n");
            return 1;
        }
        worstPaste = std::max(worstPaste, answer.pasteMs);
        worstKey = std::max(worstKey, answer.keyMs);
    }

    std::vector<double> streaming, repeating;
    qint64 repeats = 0, skipped = 0;
    for (int r = 0; r < kCpuRounds; ++r) {
        streaming.push_back(bench.cpuStreaming());
        repeating.push_back(bench.cpuRepeating(&repeats, &skipped));
    }
    std::printf("CPU of the window, median of %d rounds of %d ms: streaming at 1 ms %.1f %%, "
                "a quick send every 1 ms on \"%s\" (polled at 1 ms) %.1f %%\n",
                kCpuRounds, kCpuWindowMs, 100 * median(streaming), kLoopBoard, 100 * median(repeating));
    std::printf("  repetitions sent %lld, skipped while a send ran %lld\n", static_cast<long long>(repeats),
                static_cast<long long>(skipped));

    std::printf("\nGoals:\n");
    std::printf("  bar send's byte / typed byte             <= 1.2   : %6.2f\n", median(bar) / median(typed));
    std::printf("  64 KiB paste read and counted (text, hex) < 20 ms : %6.2f %6.2f\n", median(pasteText), median(pasteHex));
    std::printf("  repeat every 1 ms CPU / streaming CPU    <= 1.5   : %6.2f\n", median(repeating) / median(streaming));
    std::printf("  a paste of up to 10 MB answered           < 250 ms: %6.2f\n", worstPaste);
    std::printf("  a key after it answered                   < 50 ms : %6.2f\n", worstKey);
    std::printf("\nFrom one run on a shared, noisy machine: compare the figures as ratios within it.\n");
    return 0;
}
