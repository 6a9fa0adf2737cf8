// What every benchmark measures with: the process's CPU time, the median of
// samples, the heap in use and waiting for a pane to be drawn.
#ifndef TALVOREN_BENCH_MEASURE_H
#define TALVOREN_BENCH_MEASURE_H

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QStringList>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

// User and system CPU seconds of this process so far.
inline double cpuSeconds()
{
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(use.ru_utime) + seconds(use.ru_stime);
}

// CPU seconds another process has used so far, or -1.
inline double processCpuSeconds(qint64 pid)
{
    if (pid <= 0)
        return -1;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15)
            stime = std::stoull(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// The X server of $DISPLAY when it is an Xvfb or Xorg here, whose drawing a
// benchmark on a display counts too: its pid, or 0.
inline pid_t xServerPid()
{
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty())
        return 0;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : pids) {
        bool isPid = false;
        const pid_t p = pid.toInt(&isPid);
        if (!isPid)
            continue;
        std::ifstream in("/proc/" + pid.toStdString() + "/cmdline", std::ios::binary);
        std::vector<std::string> args;
        for (std::string arg; std::getline(in, arg, '\0');)
            args.push_back(arg);
        if (args.empty())
            continue;
        const std::string program = args[0].substr(args[0].rfind('/') + 1);
        if ((program == "Xvfb" || program == "Xorg")
            && std::find(args.begin(), args.end(), display.toStdString()) != args.end())
            return p;
    }
    return 0;
}

// The middle sample (the upper one of an even count); 0 for none.
inline double median(std::vector<double> samples)
{
    if (samples.empty())
        return 0.0;
    const auto middle = samples.begin() + std::ptrdiff_t(samples.size() / 2);
    std::nth_element(samples.begin(), middle, samples.end());
    return *middle;
}

// The sample at fraction `p` of the sorted samples (1 for the largest); 0 for none.
inline double percentile(std::vector<double> samples, double p)
{
    if (samples.empty())
        return 0.0;
    std::sort(samples.begin(), samples.end());
    return samples[std::min(samples.size() - 1, std::size_t(p * double(samples.size())))];
}

// Bytes the heap has handed out: the arena's and the separately mapped blocks.
inline std::size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// A pane only schedules its repaint; the window draws the dirty parts when the
// event loop delivers the update request, as in the running program. Runs that
// loop until `painted` (an event filter counting paint events) has counted past
// `before`; a pane still unpainted after a minute (only a guard) ends the run.
template <typename PaintCount>
void runUntilPainted(const PaintCount &painted, int before)
{
    constexpr qint64 kPaintWaitMs = 60000;
    QElapsedTimer waited;
    waited.start();
    while (painted.count == before) {
        QCoreApplication::processEvents();
        if (waited.elapsed() > kPaintWaitMs) {
            std::fprintf(stderr, "%s: the pane was never painted\n", qPrintable(QCoreApplication::applicationName()));
            std::exit(1);
        }
    }
}

#endif
