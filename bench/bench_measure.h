// What every benchmark measures with: the process's CPU time and the median of samples.
#ifndef TALVOREN_BENCH_MEASURE_H
#define TALVOREN_BENCH_MEASURE_H

#include <sys/resource.h>

#include <algorithm>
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

#endif
