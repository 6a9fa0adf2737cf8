// How long a view change holds the window while a pane writes its choices (QSettings
// writes the whole file), for settings files of several shapes: the one reported
// (127 000 short keys in 4 MiB - 1, which the guard at start accepted while its
// bound was 4 MiB), the largest ones the guard accepts now, and what the program
// writes itself; and how long a send from the bar holds it with the history at
// its bound. Run: build-release/bench/bench_settings
#include "app/settings_file.h"
#include "pane/terminal_pane.h"
#include "session/send_history.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kRounds = 5;

struct Hold
{
    double medianMs = 0;
    double maxMs = 0;
};

Hold summary(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return {samples[samples.size() / 2], samples.back()};
}

// Settings go to a folder of their own: QSettings' and the guard's.
void useConfig(const QString &dir)
{
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir);
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir));
}

QString settingsPath(const QString &dir)
{
    return dir + u'/' + QCoreApplication::organizationName() + u'/' + QCoreApplication::applicationName()
        + QStringLiteral(".conf");
}

// `keys` settings, each with a value long enough that the file has `bytes` bytes.
QByteArray settingsOf(qsizetype keys, qint64 bytes)
{
    QByteArray text("[panes]\ntxtIn\\hexView=false\n[many]\n");
    const qint64 perKey = (bytes - text.size()) / keys;
    for (qsizetype i = 0; i < keys; ++i) {
        const QByteArray key = "k" + QByteArray::number(i) + "=";
        const qint64 room = (i + 1 == keys ? bytes - text.size() : perKey) - key.size() - 1;
        text += key + QByteArray(std::max<qint64>(room, 1), 'v') + '\n';
    }
    return text;
}

// What the program writes itself: three panes' choices, twelve quick sends, the bar's.
QByteArray programsOwn()
{
    QByteArray text("[General]\nsendBar\\lineEnd=cr\nsendBar\\mode=text\n[panes]\n");
    for (const char *pane : {"txtTerm", "txtOut", "txtIn"})
        text += QByteArray("") + pane + "\\fixedWidthFont=false\n" + pane + "\\hexView=false\n" + pane
            + "\\showLineEnds=false\n" + pane + "\\textSizeStep=0\n" + pane + "\\timeColumn=0\n";
    text += "[quickSends]\n";
    for (int i = 1; i <= 12; ++i) {
        const QByteArray n = QByteArray::number(i);
        text += n + "\\content=AT+CMD" + n + "\\\\r\n" + n + "\\lineEnd=none\n" + n + "\\mode=text\n" + n
            + "\\name=Command " + n + "\n" + n + "\\repeatMs=0\n";
    }
    return text + "size=12\n[receive]\nfetchAllWaitingBytes=true\n";
}

// The longest the event loop is held while the pane writes a view change, once
// a round: the write comes on its own timer, after the change has settled.
Hold viewChangeHold()
{
    TerminalPane pane;
    pane.setSettingsKey(QStringLiteral("panes/txtIn"));
    std::vector<double> holds;
    for (int round = 0; round < kRounds; ++round) {
        pane.setHexView(!pane.isHexView());
        double longest = 0;
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 800) {
            QElapsedTimer turn;
            turn.start();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            longest = std::max(longest, double(turn.nsecsElapsed()) / 1e6);
        }
        holds.push_back(longest);
    }
    return summary(holds);
}

void fileRow(const char *what, const QByteArray &contents)
{
    QTemporaryDir config;
    useConfig(config.path());
    const QString path = settingsPath(config.path());
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
        std::exit(1);
    file.close();
    const qsizetype keys = QSettings(path, QSettings::IniFormat).allKeys().size();
    // Kept, as the guard did with a bound of 4 MiB; then what the guard does now.
    const Hold kept = viewChangeHold();
    const bool accepted = SettingsFile::setAsideUnsafe().isEmpty();
    std::printf("%-44s %9lld %7lld  %-9s %7.1f %7.1f\n", what, static_cast<long long>(contents.size()),
                static_cast<long long>(keys), accepted ? "kept" : "set aside", kept.medianMs, kept.maxMs);
}

void historyRow()
{
    QTemporaryDir config;
    useConfig(config.path());
    SendHistory history(QStringLiteral("sendBar/history"));
    // At its bound: its characters in all, as long as Latin-1 makes them.
    const QString line(SendHistory::kMaxEntryChars - 3, QChar(0xe9));
    for (int i = 0; i < 10; ++i)
        history.add({line + QString::number(i).rightJustified(3, u'0'), SendSyntax::Mode::Text});
    std::vector<double> holds;
    for (int i = 0; i < kRounds; ++i) {
        QElapsedTimer held;
        held.start();
        history.add({line + QString::number(100 + i), SendSyntax::Mode::Text});
        holds.push_back(double(held.nsecsElapsed()) / 1e6);
    }
    const Hold hold = summary(holds);
    const QString path = config.path() + u'/' + QCoreApplication::organizationName() + u'/'
        + SendHistory::applicationName() + QStringLiteral(".conf");
    const bool accepted = SettingsFile::setAsideUnsafe().isEmpty();
    std::printf("%-44s %9lld %7s  %-9s %7.1f %7.1f\n", "a send from the bar, history at its bound",
                static_cast<long long>(QFileInfo(path).size()), "", accepted ? "kept" : "set aside", hold.medianMs,
                hold.maxMs);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("TalvorenBench"));
    QApplication::setApplicationName(QStringLiteral("bench_settings"));
    std::printf("Settings writes: how long the window is held (ms, median and longest of %d)\n", kRounds);
    std::printf("%-44s %9s %7s  %-9s %7s %7s\n", "settings file", "bytes", "keys", "guard now", "median", "longest");
    fileRow("reported: 127 000 short keys, 4 MiB - 1", settingsOf(127000, 4 * 1024 * 1024 - 1));
    // Within the guard's bounds once the pane has written its five choices.
    const qint64 nearMaxSize = SettingsFile::MaxSize - 256;
    fileRow("near the guard's bounds: 2048 keys, 256 KiB", settingsOf(SettingsFile::MaxEntries - 5, nearMaxSize));
    fileRow("near the guard's bound: 64 long values, 256 KiB", settingsOf(64, nearMaxSize));
    fileRow("the program's own: panes, quick sends, bar", programsOwn());
    historyRow();
    return 0;
}
