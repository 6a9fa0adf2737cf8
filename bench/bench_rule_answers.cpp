// A rule's answer through the real library, on a served board: the board (the
// reference server's module with a design of its own) writes a kernel's log at
// about 20 kB/s and, every 50 to 150 ms, a prompt "\r\n=> "; the window polls
// it every 10 ms with fetch-all on and a rule answers the prompt with "x".
// Measured by the board itself, on its own clock: from the moment the prompt's
// last byte is due in its queue (whether or not a poll has come yet) to the
// moment the answer's first byte reaches it. Median, p99, worst, beside the
// goal of one tick + 5 ms.
//
//   bench_rule_answers [--seconds S]
#include "bench_measure.h"
#include "session/rule_engine.h"
#include "session/fetch_all_choice.h"
#include "session/session_tools.h"
#include "window/form1.h"

#include <reference_server.h>

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kTickMs = 10;
const char kName[] = "Rules bench board";

// The board: a log whose lines are due every 2 ms, and a prompt now and then.
// Bytes join the queue when they are due; the server makes them when the next
// access comes, so the wait for a poll counts as it would on a real board.
const char kDesign[] = R"(
import random, sys, time
sys.path.insert(0, sys.argv[1])
import board_server as s

class Prompter(s.LoopbackDesign):
    def __init__(self):
        super().__init__()
        self.out = bytearray()
        self.rng = random.Random(28)
        now = time.monotonic()
        self.next_line = now
        self.line = 0
        self.prompt_due = now + 0.5
        self.prompted = None
    def tick(self):
        now = time.monotonic()
        while self.next_line <= now:
            if self.prompted is None and self.prompt_due <= self.next_line:
                self.out += b"\r\n=> "
                self.prompted = self.prompt_due
            self.out += b"[%6d.%06d] t=%d v=0x%x OK\r\n" % (self.line // 500, self.line % 500 * 2000,
                                                             self.line * 37 % 100000, self.line % 256)
            self.line += 1
            self.next_line += 0.002
    def status(self):
        self.tick()
        return 0 if self.out else s.UPLOAD_EMPTY
    def read(self, address):
        if address == s.STATUS:
            return s.DONE, self.status()
        if address == s.DATA:
            self.tick()
            if not self.out:
                return s.EMPTY, 0
            return s.DONE, self.out.pop(0)
        return s.NO_SUCH_REGISTER, 0
    def read_block(self, limit):
        self.tick()
        block = bytes(self.out[:limit])
        del self.out[:limit]
        return block
    def write(self, address, value):
        if address != s.DATA:
            return s.NO_SUCH_REGISTER
        if self.prompted is not None:
            print("answered %.6f" % (time.monotonic() - self.prompted), flush=True)
            self.prompted = None
            self.prompt_due = time.monotonic() + self.rng.uniform(0.05, 0.15)
        return s.DONE
    def write_block(self, data):
        for value in data:
            self.write(s.DATA, value)
        return len(data)

s.serve(sys.argv[2], Prompter())
)";

} // namespace

int main(int argc, char *argv[])
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    double seconds = 30;
    for (int i = 1; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--seconds"))
            seconds = std::max(1.0, std::atof(argv[++i]));
    }
    RuntimeFolder runtime;
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("TalvorenBench"));
    QCoreApplication::setApplicationName(QStringLiteral("bench_rule_answers"));
    const auto server = startBoardServer(
        QStringLiteral(TALVOREN_PYTHON),
        {QStringLiteral("-c"), QString::fromLatin1(kDesign), QStringLiteral(TALVOREN_EXAMPLES), QString::fromLatin1(kName)});
    if (!server) {
        std::fprintf(stderr, "bench_rule_answers: the board server did not start\n");
        return 2;
    }

    Form1 form;
    auto *connection = form.findChild<QComboBox *>(QStringLiteral("cboConnection"));
    auto *interval = form.findChild<QSpinBox *>(QStringLiteral("numPoll"));
    auto *fetchAll = form.findChild<FetchAllChoice *>();
    auto *tools = form.findChild<SessionTools *>();
    if (!connection || !interval || !fetchAll || !tools) {
        std::fprintf(stderr, "bench_rule_answers: the window's parts were not found\n");
        return 2;
    }
    form.resize(900, 600);
    form.show();
    form.findChild<QPushButton *>(QStringLiteral("btnRefresh"))->click();
    const int entry = connection->findText(QString::fromLatin1(kName));
    if (entry < 0) {
        std::fprintf(stderr, "bench_rule_answers: the served board is not listed\n");
        return 2;
    }
    Rule prompt;
    prompt.name = QStringLiteral("prompt");
    prompt.source = QStringLiteral("\\r\\n=> ");
    prompt.sends = true;
    prompt.sendContent = QStringLiteral("x");
    tools->rules()->setRules({prompt});
    tools->rules()->setOn(true);
    fetchAll->setOn(true);
    connection->setCurrentIndex(entry);
    interval->setValue(kTickMs);

    QEventLoop loop;
    QTimer::singleShot(qint64(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    connection->setCurrentIndex(0);
    server->stop();

    std::vector<double> latenciesMs;
    for (const QByteArray &line : server->output().split('\n')) {
        if (line.startsWith("answered "))
            latenciesMs.push_back(line.mid(9).toDouble() * 1000);
    }
    std::printf("A rule's answer on a served board through the library, fetch-all on, %d ms ticks, %.0f s:\n"
                "  answers: %zu; from the prompt's last byte due in the board's queue to the answer's first byte "
                "at the board:\n    median %.2f ms, p99 %.2f ms, worst %.2f ms (goal: p99 <= %d ms)\n",
                kTickMs, seconds, latenciesMs.size(), percentile(latenciesMs, 0.5), percentile(latenciesMs, 0.99),
                percentile(latenciesMs, 1.0), kTickMs + 5);
    return latenciesMs.empty() ? 1 : 0;
}
