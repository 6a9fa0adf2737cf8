// What every benchmark measures with: the process's CPU time, the median of
// samples, the heap in use and waiting for a pane to be drawn.
#ifndef TALVOREN_BENCH_MEASURE_H
#define TALVOREN_BENCH_MEASURE_H

#include <QCoreApplication>
#include <QElapsedTimer>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

// User and system CPU seconds of this process so far.
inline double cpuSeconds()
{
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(use.ru_utime) + seconds(use.ru_stime);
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
