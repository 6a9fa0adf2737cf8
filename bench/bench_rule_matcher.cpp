// A rule's matcher on 100 MB of board output fed in blocks: bytes a second of
// CPU, the most it keeps of the stream and the heap it adds, for text, hex and
// regular expression patterns, and for one that stays undecided throughout.
// Run: build-release/bench/bench_rule_matcher
#include "bench_measure.h"

#include "session/rule_matcher.h"

#include <cstdio>

namespace {

// measure repeats the chunk until offset reaches this, checking only between whole passes, so a 1
// MiB chunk runs 96 passes and feeds 100,663,296 bytes.
constexpr qint64 kStreamBytes = 100'000'000;

// Lines as a board prints them, an error now and then.
QByteArray boardOutput()
{
    QByteArray out;
    // Stops once the buffer reaches 1 MiB, so the last line can carry it a little past that.
    for (int line = 0; out.size() < (1 << 20); ++line) {
        out += "t=" + QByteArray::number(line * 37 % 100000) + " v=0x" + QByteArray::number(line % 256, 16) + " OK\r\n";
        if (line % 997 == 0)
            out += "ERROR " + QByteArray::number(line % 100) + "\r\n";
    }
    return out;
}

struct Figures
{
    double mbPerCpuSecond = 0;
    qsizetype mostKept = 0;
    double heapAddedKb = 0;
    qint64 matches = 0;
};

// Feeds one matcher a chunk over and over in blockSize slices; the heap is sampled every 1024
// feeds, so heapAddedKb is the largest sample, not a true peak.
Figures measure(const RulePattern &pattern, const QByteArray &chunk, qsizetype blockSize)
{
    Figures figures;
    const std::size_t heapBefore = heapInUse();
    std::size_t heapMost = heapBefore;
    RuleMatcher matcher(pattern);
    const double cpu = cpuSeconds();
    qint64 offset = 0;
    qint64 feeds = 0;
    while (offset < kStreamBytes) {
        for (qsizetype at = 0; at < chunk.size(); at += blockSize) {
            // The last slice of a pass is shorter unless the chunk size divides evenly; undecided
            // is exactly 1 MiB, so every block size fits it.
            const QByteArrayView block = QByteArrayView(chunk).sliced(at, std::min(blockSize, chunk.size() - at));
            // offset runs on across passes, so the matcher sees one continuous stream rather than
            // restarting at each chunk.
            figures.matches += matcher.feed(block, offset).size();
            offset += block.size();
            figures.mostKept = std::max(figures.mostKept, matcher.keptSize());
            if (++feeds % 1024 == 0)
                heapMost = std::max(heapMost, heapInUse());
        }
    }
    // Decimal megabytes over CPU seconds, from the real number of bytes fed.
    figures.mbPerCpuSecond = double(offset) / 1e6 / (cpuSeconds() - cpu);
    figures.heapAddedKb = double(heapMost - heapBefore) / 1024.0;
    return figures;
}

} // namespace

int main()
{
    const QByteArray board = boardOutput();
    // All 'x' with no ';', so "x[^;]*;" keeps a match open and never completes it.
    const QByteArray undecided(1 << 20, 'x');
    const struct
    {
        const char *name;
        RulePattern::Kind kind;
        const char *source;
        // A reference, bound to board and undecided, which outlive the loop.
        const QByteArray &stream;
    } cases[] = {
        {"text ERROR (rare)", RulePattern::Kind::Text, "ERROR", board},
        {"hex 0d 0a (every line)", RulePattern::Kind::Hex, "0d 0a", board},
        {"regex ERROR \\d+ (rare)", RulePattern::Kind::RegularExpression, "ERROR \\d+", board},
        {"regex t=\\d+ (every line)", RulePattern::Kind::RegularExpression, "t=\\d+", board},
        {"regex x[^;]*; (never decided)", RulePattern::Kind::RegularExpression, "x[^;]*;", undecided},
    };
    std::printf("Rule matcher, %lld MB fed in blocks; kept bound for regular expressions %lld bytes\n",
                static_cast<long long>(kStreamBytes / 1'000'000), static_cast<long long>(RuleMatcher::kMaxKept));
    std::printf("%-32s %7s %10s %10s %12s %10s\n", "pattern", "block", "MB/CPU s", "most kept", "heap +KiB",
                "matches");
    for (const auto &c : cases) {
        const RulePattern::Built built = RulePattern::build(c.kind, QString::fromLatin1(c.source));
        if (!built.ok()) {
            std::fprintf(stderr, "%s: %s\n", c.name, qPrintable(built.error));
            return 1;
        }
        // Each block size gets a fresh matcher and a fresh heap baseline.
        for (const qsizetype blockSize : {qsizetype(64), qsizetype(4096), qsizetype(65536)}) {
            const Figures f = measure(built.pattern, c.stream, blockSize);
            std::printf("%-32s %7lld %10.1f %10lld %12.1f %10lld\n", c.name, static_cast<long long>(blockSize),
                        f.mbPerCpuSecond, static_cast<long long>(f.mostKept), f.heapAddedKb,
                        static_cast<long long>(f.matches));
        }
    }
    return 0;
}
