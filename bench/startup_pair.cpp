// Start-up of two builds of the reader side by side: each launch runs to the first painted page
// of the same book, the two builds in turns (ABBA, so that neither always runs on a warmer
// cache). Used to decide a link choice, such as a library compiled in against its shared form, or
// whether a change slowed start-up. On a loaded machine the clock time wanders with the load; the
// processor time to the same paint (all the program's threads) wanders far less.
//   qvx_startup_pair PROBE BOOK A B [ROUNDS]   prints the median of each and B against A
#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench/BenchProbe.h"

namespace
{
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 5 || args.size() > 6)
    {
        std::fputs("usage: qvx_startup_pair PROBE BOOK READER_A READER_B [ROUNDS]\n", stderr);
        return 2;
    }
    const QString probe = args[1], book = args[2], a = args[3], b = args[4];
    const int rounds = args.size() == 6 ? std::max(1, args[5].toInt()) : 20;
    for (const QString& file : {probe, book, a, b})
        if (!QFileInfo::exists(file))
        {
            std::fprintf(stderr, "qvx_startup_pair: %s is missing\n", qPrintable(file));
            return 2;
        }
    QTemporaryDir scratch;
    std::vector<double> timesA, timesB, cpuA, cpuB;
    // One launch of each first, not counted: the page cache then holds both programs.
    for (const QString& program : {a, b})
        BenchProbe::LaunchToFirstPaint(probe, scratch.path(), program, {book}, "CReaderView", "shownEntry");
    for (int i = 0; i < rounds; ++i)
    {
        const bool aFirst = i % 2 == 0;
        for (int k = 0; k < 2; ++k)
        {
            const bool runA = (k == 0) == aFirst;
            double cpu = -1;
            const double ms = BenchProbe::LaunchToFirstPaint(probe, scratch.path(), runA ? a : b, {book},
                                                             "CReaderView", "shownEntry", &cpu);
            if (ms < 0)
            {
                std::fprintf(stderr, "qvx_startup_pair: %s did not paint its first page\n", qPrintable(runA ? a : b));
                return 1;
            }
            (runA ? timesA : timesB).push_back(ms);
            (runA ? cpuA : cpuB).push_back(cpu);
        }
    }
    const double ma = Median(timesA), mb = Median(timesB);
    std::printf("start-up to the first painted page, %d launches each in turns: A %.1f ms (%s), B %.1f ms (%s), "
                "B against A %+.1f %%\n",
                rounds, ma, qPrintable(a), mb, qPrintable(b), 100 * (mb - ma) / ma);
    const double ca = Median(cpuA), cb = Median(cpuB);
    std::printf("processor time to the first painted page, all threads: A %.1f ms, B %.1f ms, B against A %+.1f %%\n",
                ca, cb, ca > 0 ? 100 * (cb - ca) / ca : 0.0);
    return 0;
}
