// qvx_bench: the reader's core against the library calls it is built on.
//   qvx_bench --make-fixtures FOLDER        writes the fixture packages
//   qvx_bench --walk PACKAGE                the page walk alone (run by the next form)
//   qvx_bench FOLDER [--skip-walk] [--benchmark_...]
//                                           every benchmark, then each figure beside its anchor
// Exit 1 when a figure misses its target or a benchmark failed.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <optional>
#include <string>

#include "bench/BenchProcess.h"
#include "book/platform/CPageLoader.h"
#include "bench/BenchContext.h"
#include "bench/BenchFixtures.h"
#include "bench/BenchWalk.h"

namespace
{
// The console report as usual; failures are kept for the summary.
class CollectingReporter : public benchmark::ConsoleReporter
{
public:
    // The library hands over finished runs in batches. Errors are picked out first, then the base
    // class prints the batch, so the console output stays as it would be without this class.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // The key is the bare function name, without the suffixes for iterations or manual time,
        // for example BM_LoaderColdTurnA4. Several failing runs of one function therefore share
        // one entry, and the last message wins.
        for (const Run& run : runs)
            if (run.error_occurred)
                errors[run.run_name.function_name] = run.error_message;
        ConsoleReporter::ReportRuns(runs);
    }

    // Read by main after the run. One entry here is enough to turn the exit code to 1.
    std::map<std::string, std::string> errors;
};

// Prints the figures and gathers the verdict. A check may clear allMet but must not set it back to
// true, so a single miss anywhere decides the exit code.
struct Summary
{
    bool allMet = true;

    // "figure: X ms  (anchor ...: Y ms)  ratio R  target <= T  met"
    void Ratio(const char* figure, std::optional<double> value, const char* anchor,
               std::optional<double> anchorValue, double target, const char* unit = "ms")
    {
        // A missing number counts as a miss, so a benchmark that gave no result cannot pass
        // unnoticed. The test on the anchor also keeps the division below away from zero.
        if (!value || !anchorValue || *anchorValue <= 0)
        {
            std::printf("%s: not measured\n", figure);
            allMet = false;
            return;
        }
        // Value and anchor must come in the same unit, since only their quotient is judged. With
        // 12 ms against an anchor of 10 ms the ratio is 1.20, which meets a target of 1.30; a
        // ratio equal to the target is met too.
        const double ratio = *value / *anchorValue;
        const bool met = ratio <= target;
        allMet = allMet && met;
        std::printf("%s: %.3f %s  (anchor %s: %.3f %s)  ratio %.2f  target <= %.2f  %s\n", figure,
                    *value, unit, anchor, *anchorValue, unit, ratio, target, met ? "met" : "MISSED");
    }

    // The processor time of a paired figure and of its anchor (the whole process, medians).
    static void Cpu(const std::string& key)
    {
        // The stored times are in seconds and are printed in milliseconds. This line is for
        // information: it prints nothing when either half is absent and has no effect on allMet.
        const auto figure = BenchContext::Get(key + ".figureCpu"), anchor = BenchContext::Get(key + ".anchorCpu");
        if (figure && anchor)
            std::printf("  processor time: %.3f ms  (anchor %.3f ms)  ratio %.2f\n", *figure * 1e3, *anchor * 1e3,
                        *anchor > 0 ? *figure / *anchor : 0);
    }
};

// Starts this same program again with --walk and collects the "key value" lines it prints. An
// empty map means the child did not start, crashed or ran beyond 30 minutes; otherwise the map
// also holds the child's exit code under "exit". Needs the application object, which supplies the
// path of the executable.
std::map<std::string, double> RunWalkProcess(const QString& package)
{
    std::map<std::string, double> values;
    QProcess walk;
    // The child's error output goes straight to this process's own, so only standard output is
    // left to be parsed.
    walk.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    walk.start(QCoreApplication::applicationFilePath(), {"--walk", package});
    if (!walk.waitForFinished(30 * 60 * 1000) || walk.exitStatus() != QProcess::NormalExit)
        return values;
    for (const QByteArray& line : walk.readAllStandardOutput().split('\n'))
    {
        // Only lines of exactly two fields separated by one space are taken. Other text, and the
        // empty piece after the last newline, is dropped.
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() == 2)
            values[parts[0].toStdString()] = parts[1].toDouble();
    }
    // Stored after the parsing, so a printed line with the same key cannot replace the real exit
    // code.
    values["exit"] = walk.exitCode();
    return values;
}

// Looks up one walk figure and converts its unit: 1e3 turns seconds into milliseconds, 1.0 / 1024
// turns kB into MiB. An absent key stays absent instead of becoming 0, which lets Ratio report it
// as not measured.
std::optional<double> Value(const std::map<std::string, double>& values, const char* key, double scale = 1)
{
    const auto it = values.find(key);
    if (it == values.end())
        return std::nullopt;
    return it->second * scale;
}

// Does the same conversion for a figure that may be missing; 0.012 s with a scale of 1e3 becomes
// 12 ms.
std::optional<double> Scaled(std::optional<double> value, double scale)
{
    if (!value)
        return std::nullopt;
    return *value * scale;
}
} // namespace

int main(int argc, char** argv)
{
    // The walk child passes through here as well, so both processes get the same preparation.
    PrepareBenchProcess();
    QGuiApplication app(argc, argv);

    if (argc == 3 && std::string(argv[1]) == "--make-fixtures")
        return BenchFixtures::MakeAll(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
    // The value returned here becomes the exit code that RunWalkProcess stores under "exit", and
    // what is printed to standard output is what it parses.
    if (argc == 3 && std::string(argv[1]) == "--walk")
        return RunWalk(QString::fromLocal8Bit(argv[2]));

    // Removes the --benchmark_ options it knows from argc and argv, so the count below sees only
    // the folder and --skip-walk. Anything else left over leads to the usage text and exit code 2,
    // apart from the 1 of a missed target.
    benchmark::Initialize(&argc, argv);
    const bool skipWalk = argc == 3 && std::string(argv[2]) == "--skip-walk";
    if (argc != 2 && !skipWalk)
    {
        std::fprintf(stderr, "usage: qvx_bench FIXTURE_FOLDER [--skip-walk] [--benchmark_...]\n");
        return 2;
    }
    // Must come before the walk and the benchmarks, which find their packages through this folder.
    BenchContext::SetFixtureFolder(QString::fromLocal8Bit(argv[1]));

    // The walk goes first, over the large package as the fixture maker left it (the store
    // benchmark adds layers to it).
    std::map<std::string, double> walk;
    if (!skipWalk)
    {
        std::printf("walking %s in its own process...\n", BenchFixtures::kLargePackage);
        // Without the flush the line could sit in the buffer during the whole wait for the child.
        std::fflush(stdout);
        walk = RunWalkProcess(BenchContext::Fixture(BenchFixtures::kLargePackage));
    }

    CollectingReporter reporter;
    // The benchmarks leave their medians in BenchContext under string keys, and the report below
    // reads them by the same strings. Renaming a key on one side only loses the figure.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // The counts in this heading are plain text. The 20 cold pairs repeat the Iterations(20) in
    // bench_pipeline.cpp, so both have to change together.
    std::printf("\n== figures (medians; open: 60 pairs, load: 40 pairs, cold turn: 20 pairs, each pair taken in turns; "
                "stores: 300) ==\n");
    Summary s;
    using BenchContext::Get;
    s.Ratio("open 10k package, TZ set as the programs set it (CLocalHvxBook: archive, descriptor, bookmarks)",
            Scaled(Get("open.figure"), 1e3), "raw libzip open+locate+read DOB.XML", Scaled(Get("open.anchor"), 1e3),
            1.3);
    Summary::Cpu("open");
    if (const auto book = Get("openNoTZ.figure"), raw = Get("openNoTZ.anchor"); book && raw)
        std::printf("  open info: with TZ unset (glibc stats /etc/localtime for each of libzip's 10,000 entry "
                    "times, in figure and anchor alike): %.3f ms (anchor %.3f ms)  ratio %.2f\n",
                    *book * 1e3, *raw * 1e3, *raw > 0 ? *book / *raw : 0);
    s.Ratio("reopen the 10k-page book at its stored page (document open + resume lookup + that page)",
            Scaled(Get("resume.figure"), 1e3), "the same open at the first page", Scaled(Get("resume.anchor"), 1e3),
            1.10);
    Summary::Cpu("resume");
    s.Ratio("load A4 300-dpi page (GetNextPage)", Scaled(Get("load.figure"), 1e3),
            "QImage::loadFromData of the same bytes", Scaled(Get("load.anchor"), 1e3), 1.15);
    Summary::Cpu("load");

    s.Ratio("cold turn through the page loader, A4 300-dpi JPEG, request to delivered page scaled to fit width "
            "1920",
            Scaled(Get("cold.figure"), 1e3), "bare QImage decode + smooth scale of the same bytes",
            Scaled(Get("cold.anchor"), 1e3), 1.10);
    Summary::Cpu("cold");
    if (const auto stall = Get("cold.maxStall"))
    {
        // An absolute limit, not a ratio: a stall of 0.0065 s is 6.5 ms and passes. If the stall
        // is absent, so is cold.figure, as the benchmark sets them together, and Ratio above has
        // already counted the miss.
        const bool met = *stall * 1e3 <= 8.0;
        s.allMet = s.allMet && met;
        std::printf("  cold turn: longest GUI event-loop stall while the page loads, worst of all turns: %.2f ms "
                    "(median turn's %.2f ms)  target <= 8 ms  %s\n",
                    *stall * 1e3, Get("cold.medianStall").value_or(-1) * 1e3, met ? "met" : "MISSED");
    }
    if (const auto ahead = Get("ahead.median"), p95 = Get("ahead.p95"), stall = Get("ahead.maxStall");
        ahead && p95 && stall)
        std::printf("  turn onto a page read ahead (loader only, request to delivered page): median %.3f ms, p95 "
                    "%.3f ms, longest stall %.2f ms; command to painted frame: the window bench's page turn while "
                    "reading\n",
                    *ahead * 1e3, *p95 * 1e3, *stall * 1e3);

    const auto large = Scaled(Get("store.large.median"), 1e3);
    const auto small = Scaled(Get("store.small.median"), 1e3);
    // The two medians stand for the whole group. The other store values below are read without a
    // test, so a benchmark that sets a median must set them too.
    if (large && small)
    {
        // Only the large package's median is judged. With 4 ms against 2 ms the printed ratio is
        // 2.00 and the target is still met.
        const bool met = *large <= 5.0;
        s.allMet = s.allMet && met;
        std::printf("store changed %.0f-byte layer (UpdateAnnotation), %.0f MB package: %.3f ms  "
                    "(anchor same store in %.1f MB package: %.3f ms)  ratio %.2f  target <= 5 ms  %s\n",
                    *Get("store.large.layerBytes"), *Get("store.large.packageMB"), *large,
                    *Get("store.small.packageMB"), *small, *large / *small, met ? "met" : "MISSED");
        std::printf("  store percentiles, %.0f MB: p95 %.3f ms, max %.3f ms; %.1f MB: p95 %.3f ms, max %.3f ms\n",
                    *Get("store.large.packageMB"), *Get("store.large.p95") * 1e3, *Get("store.large.max") * 1e3,
                    *Get("store.small.packageMB"), *Get("store.small.p95") * 1e3, *Get("store.small.max") * 1e3);
        std::printf("  store medians, new layer entry / replacing a stored one: %.0f MB: %.3f / %.3f ms; "
                    "%.1f MB: %.3f / %.3f ms\n",
                    *Get("store.large.packageMB"), *Get("store.large.firstMedian") * 1e3,
                    *Get("store.large.againMedian") * 1e3, *Get("store.small.packageMB"),
                    *Get("store.small.firstMedian") * 1e3, *Get("store.small.againMedian") * 1e3);
        for (const char* key : {"store.large", "store.small"})
        {
            const std::string k = key;
            const double during = *Get(k + ".rewritesDuring");
            const double atClose = *Get(k + ".rewritesAtClose");
            // The stores must leave the package file alone and closing must rewrite it exactly
            // once. The values are whole counts held as doubles, so comparing with == is exact.
            const bool once = during == 0 && atClose == 1;
            s.allMet = s.allMet && once;
            std::printf("close after %.0f stores, %.0f MB package: package rewritten %.0f times during the "
                        "stores, %.0f at close (one commit: inode changed once)  commit %.1f ms  %s\n",
                        *Get(k + ".stores"), *Get(k + ".packageMB"), during, atClose,
                        *Get(k + ".closeSeconds") * 1e3, once ? "met" : "MISSED");
        }
    }
    else
    {
        std::printf("store changed layer: not measured\n");
        s.allMet = false;
    }

    // An absent optional compares unequal to 0.0, so a map without "exit" is reported here as
    // well, shown as -1.
    if (Value(walk, "exit") != 0.0)
        std::printf("walk: the walk process failed (exit %g)\n", Value(walk, "exit").value_or(-1));
    s.Ratio("walk 10,000 pages: CPU time per page over all 10,000", Value(walk, "cpu_all_per_page_s", 1e3),
            "per page over the first 1,000", Value(walk, "cpu_first1000_per_page_s", 1e3), 1.10);
    if (const auto all = Value(walk, "all_per_page_s", 1e3), first = Value(walk, "first1000_per_page_s", 1e3);
        all && first && *first > 0)
        std::printf("  walk info: wall-clock time per page over all 10,000: %.3f ms, over the first 1,000: %.3f ms  "
                    "ratio %.2f (other load on the machine weighs on these)\n",
                    *all, *first, *all / *first);
    // VmHWM is a high-water mark and does not fall, so this catches memory that grows with the
    // number of loads. From 200 MiB after 100 loads, at most 202 MiB is allowed after 2,000.
    s.Ratio("walk: peak RSS (VmHWM) after 2,000 page loads", Value(walk, "peak2000_kb", 1.0 / 1024),
            "after 100 loads", Value(walk, "peak100_kb", 1.0 / 1024), 1.01, "MiB");
    if (const auto raw = Value(walk, "raw_per_page_s", 1e3))
        std::printf("  walk info: peak RSS after opening %.1f MiB, after all %g loads %.1f MiB; raw libzip read + "
                    "QImage decode of the same pages: %.3f ms per page\n",
                    Value(walk, "peak_open_kb", 1.0 / 1024).value_or(-1), Value(walk, "loads").value_or(-1),
                    Value(walk, "peak_all_kb", 1.0 / 1024).value_or(-1), *raw);

    // A failed benchmark fails the whole run, even if no target depends on it.
    for (const auto& [name, message] : reporter.errors)
    {
        std::printf("FAILED %s: %s\n", name.c_str(), message.c_str());
        s.allMet = false;
    }
    std::printf(s.allMet ? "every target met\n" : "some targets MISSED\n");
    return s.allMet ? 0 : 1;
}
