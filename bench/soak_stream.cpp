// Soak: the terminal on our own library's streaming board, polling every
// millisecond for a given time. At the end it tells how many bytes the board
// offered, how many the panes show (and whether they are the same bytes in the
// same order), and how much resident memory grew beyond the panes' text.
//
//   soak_stream --seconds N [--report-every S]
//
// The library is the real libqorutil.so; this program only watches its data
// register reads on the way through.
#include "window/form1.h"
#include "window/interval_box.h"
#include "window/pane_texts.h"
#include "pane/terminal_pane.h"
#include "app/large_blocks.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <dlfcn.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace {

constexpr const char *kStreamBoard = "Stream 1 (streaming)";

constexpr qsizetype kWarmUpBytes = 512;
constexpr qint64 kWarmUpLimitMs = 60000;

// Every byte the library handed over from a data register, in order.
QByteArray g_offered;
qint64 g_polls = 0;

using GetRegFn = int32_t (*)(QorHandle, uint8_t, uint8_t *, int32_t *, uint16_t *);

GetRegFn libraryGetReg()
{
    static const auto real = reinterpret_cast<GetRegFn>(dlsym(RTLD_NEXT, "QorGetReg"));
    if (!real) {
        std::fprintf(stderr, "soak_stream: QorGetReg not found in the library\n");
        std::exit(2);
    }
    return real;
}

double residentMiB()
{
    long pages = 0;
    long resident = 0;
    std::ifstream statm("/proc/self/statm");
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// What the panes hold beyond their start texts, in the order shown.
QString shownAfter(const TerminalPane &pane, QLatin1String start)
{
    const QString text = pane.text();
    return text.startsWith(start) ? text.mid(start.size()) : QStringLiteral("<start text lost>");
}

// Where two texts first part, for a failing run's report.
void reportFirstDifference(const char *pane, const QString &shown, const QString &offered)
{
    const qsizetype n = std::min(shown.size(), offered.size());
    qsizetype i = 0;
    while (i < n && shown[i] == offered[i])
        ++i;
    std::printf("%s: first difference at byte %lld: shown U+%04x, offered U+%04x\n", pane,
                static_cast<long long>(i), i < shown.size() ? shown[i].unicode() : 0u,
                i < offered.size() ? offered[i].unicode() : 0u);
}

bool isStreamPattern(const QByteArray &bytes)
{
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (static_cast<std::uint8_t>(bytes[i]) != static_cast<std::uint8_t>(i))
            return false;
    }
    return true;
}

int secondsArgument(int argc, char *argv[], const char *name, int fallback)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0)
            return std::atoi(argv[i + 1]);
    }
    return fallback;
}

} // namespace

// Interposed ahead of libqorutil.so's own: the program's calls land here first.
extern "C" int32_t QorGetReg(QorHandle hif, uint8_t addr, uint8_t *pbData, int32_t *pErr,
                             uint16_t *pReserved)
{
    const int32_t ok = libraryGetReg()(hif, addr, pbData, pErr, pReserved);
    if (addr == QOR_REG_STATUS)
        ++g_polls;
    if (ok && addr == QOR_REG_DATA && pbData)
        g_offered.append(static_cast<char>(*pbData));
    return ok;
}

class SoakStream
{
public:
    static bool selectStream(Form1 &form)
    {
        const int entry = form.cboConnection->findText(QLatin1String(kStreamBoard));
        if (entry < 0)
            return false;
        form.cboConnection->setCurrentIndex(entry);
        return true;
    }

    static void setInterval(Form1 &form, int ms) { form.numPoll->setValue(ms); }

    static const TerminalPane &term(const Form1 &form) { return *form.txtTerm; }
    static const TerminalPane &in(const Form1 &form) { return *form.txtIn; }
    static void clear(Form1 &form) { form.btnClear_Click(); }
};

int main(int argc, char *argv[])
{
    const int seconds = secondsArgument(argc, argv, "--seconds", 60);
    const int reportEvery = secondsArgument(argc, argv, "--report-every", 30);
    if (seconds <= 0 || reportEvery <= 0) {
        std::fprintf(stderr, "usage: soak_stream --seconds N [--report-every S]\n");
        return 2;
    }
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The program's own policy for large blocks.
    LargeBlocks::growInPlace();
    QApplication app(argc, argv);

    Form1 form;
    form.show();
    if (!form.isVisible() || !SoakStream::selectStream(form)) {
        std::fprintf(stderr, "soak_stream: no \"%s\" board to select\n", kStreamBoard);
        return 2;
    }
    // Warm up: every byte value drawn once or twice fills the font caches, which
    // stay whatever the panes hold. Then start from empty panes.
    SoakStream::setInterval(form, 1);
    QElapsedTimer warming;
    warming.start();
    while (g_offered.size() < kWarmUpBytes && warming.elapsed() < kWarmUpLimitMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    SoakStream::setInterval(form, 0);
    SoakStream::clear(form);
    QCoreApplication::processEvents();
    malloc_trim(0);
    const double rssStart = residentMiB();
    const qsizetype warmUp = g_offered.size();
    g_polls = 0;

    std::printf("Soak on \"%s\", poll interval 1 ms, %d s, platform \"%s\"\n", kStreamBoard, seconds,
                qPrintable(QGuiApplication::platformName()));
    std::printf("warm-up: %lld bytes, then the panes cleared; resident memory %.1f MiB\n",
                static_cast<long long>(warmUp), rssStart);
    std::printf("%8s %12s %12s %12s %10s\n", "time s", "bytes", "bytes/s", "polls/s", "RSS MiB");

    QElapsedTimer wall;
    qint64 lastBytes = g_offered.size();
    qint64 lastPolls = 0;
    qint64 lastMs = 0;
    QTimer reporter;
    QObject::connect(&reporter, &QTimer::timeout, [&] {
        const qint64 now = wall.elapsed();
        const double span = double(now - lastMs) / 1000.0;
        std::printf("%8.0f %12lld %12.1f %12.1f %10.1f\n", double(now) / 1000.0,
                    static_cast<long long>(g_offered.size() - warmUp), double(g_offered.size() - lastBytes) / span,
                    double(g_polls - lastPolls) / span, residentMiB());
        std::fflush(stdout);
        lastBytes = g_offered.size();
        lastPolls = g_polls;
        lastMs = now;
    });
    QTimer::singleShot(seconds * 1000, &app, [&form] {
        SoakStream::setInterval(form, 0);
        QCoreApplication::quit();
    });
    wall.start();
    reporter.start(reportEvery * 1000);
    SoakStream::setInterval(form, 1);
    QApplication::exec();
    reporter.stop();
    const double elapsed = double(wall.elapsed()) / 1000.0;
    // Before the checks below, whose copies of the text would count as growth.
    const double rssEnd = residentMiB();

    const bool pattern = isStreamPattern(g_offered);
    const QByteArray offered = g_offered.mid(warmUp);
    const QString expected = QString::fromLatin1(offered);
    const QString inShown = shownAfter(SoakStream::in(form), PaneText::In);
    const QString termShown = shownAfter(SoakStream::term(form), PaneText::Term);
    const bool inSame = inShown == expected;
    const bool termSame = termShown == expected;
    // The panes keep one byte a character; the soak's own record of what the board
    // offered is as long again.
    const double textMiB = double(SoakStream::in(form).characterCount() + SoakStream::term(form).characterCount()
                                  + g_offered.size())
        / (1024.0 * 1024.0);

    std::printf("\nran %.1f s, %lld polls (%.1f/s)\n", elapsed, static_cast<long long>(g_polls),
                double(g_polls) / elapsed);
    std::printf("bytes offered by the board: %lld (the board's 0..255 sequence: %s)\n",
                static_cast<long long>(offered.size()), pattern ? "yes" : "NO");
    std::printf("bytes shown in txtIn:       %lld (same bytes in order: %s)\n",
                static_cast<long long>(inShown.size()), inSame ? "yes" : "NO");
    std::printf("bytes shown in txtTerm:     %lld (same bytes in order: %s)\n",
                static_cast<long long>(termShown.size()), termSame ? "yes" : "NO");
    std::printf("resident memory: start %.1f MiB, end %.1f MiB, growth %.1f MiB\n", rssStart, rssEnd,
                rssEnd - rssStart);
    std::printf("panes' text and the soak's record: %.1f MiB; growth beyond them: %.1f MiB (%.1f bytes per byte shown)\n",
                textMiB, rssEnd - rssStart - textMiB,
                offered.isEmpty() ? 0.0 : (rssEnd - rssStart - textMiB) * 1024 * 1024 / double(offered.size()));
    if (!inSame)
        reportFirstDifference("txtIn", inShown, expected);
    if (!termSame)
        reportFirstDifference("txtTerm", termShown, expected);
    form.close();
    return pattern && inSame && termSame ? 0 : 1;
}
