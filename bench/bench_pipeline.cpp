// The page pipeline off the GUI thread: an A4 300-dpi page asked of the page loader (request to
// delivered page, decoded and scaled to fit a 1920-pixel-wide window) beside the bare decode and
// scale of the same bytes, taken in turns in one loop. While the loader works, a timer firing on
// every pass of the GUI thread's event loop measures the loop's longest stall.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <functional>
#include <vector>

#include "bench/BenchContext.h"
#include "bench/BenchFixtures.h"
#include "bench/BenchProbe.h"
#include "book/platform/CPageLoader.h"

using BenchContext::Fixture;
using BenchProbe::Now;

namespace
{
// The page's displayed width in a 1920-pixel window less a scroll bar, and its height at that
// width (A4 2480 x 3508).
constexpr QSize kFitWidth(1904, 2693);

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * (v.size() - 1) + 0.5))];
}

PageRequest A4Request()
{
    PageRequest r;
    r.book = QFileInfo(Fixture(BenchFixtures::kA4Package)).canonicalFilePath();
    r.entry = "T00001_00.WQP";
    r.section = 4;
    r.page = 1;
    r.displaySize = kFitWidth;
    r.options = PageRequest::SmoothScale;
    return r;
}

// Asks the loader and runs the event loop until the answer arrives; seconds from the request
// to the delivered page, or -1. longestStall receives the longest gap between two passes of the
// GUI thread's event loop meanwhile.
double AsyncTurn(CPageLoader& loader, const PageRequest& request, double& longestStall)
{
    QEventLoop loop;
    bool ok = false;
    double delivered = 0;
    const auto connection = QObject::connect(&loader, &CPageLoader::PageLoaded, &loop, [&](const LoadedPage& page) {
        delivered = Now();
        ok = page.IsLoaded() && page.scaled.size() == kFitWidth;
        loop.quit();
    });
    // A zero timer fires on every pass of the event loop without sleeping, so the gaps are the
    // loop's own stalls (a 1 ms timer would also measure the kernel's sleep granularity).
    QTimer tick;
    tick.setInterval(0);
    double last = 0;
    longestStall = 0;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const double now = Now();
        longestStall = std::max(longestStall, now - last);
        last = now;
    });
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    const double start = Now();
    last = start;
    tick.start();
    loader.Request(request);
    // The request itself is on the GUI thread too; it counts as a stall.
    longestStall = Now() - start;
    loop.exec();
    tick.stop();
    longestStall = std::max(longestStall, delivered - last);
    QObject::disconnect(connection);
    return ok ? delivered - start : -1;
}

// A cold turn: the page is in no cache.
void BM_LoaderColdTurnA4(benchmark::State& state)
{
    QFile file(Fixture(BenchFixtures::kA4Jpeg));
    if (!file.open(QIODevice::ReadOnly))
    {
        state.SkipWithError("no A4 page");
        return;
    }
    const QByteArray bytes = file.readAll();
    CPageLoader loader;
    const PageRequest request = A4Request();
    std::vector<double> figures, anchors, stalls, figuresCpu, anchorsCpu;
    bool anchorFirst = true;
    for (auto _ : state)
    {
        // Nothing of the book decoded, not even the page delivered last (the cache keeps the page
        // on display through a Clear).
        loader.Cache().RemoveBook(request.book);
        double stall = 0;
        const auto figure = [&] { return AsyncTurn(loader, request, stall); };
        const auto anchor = [&]() -> double {
            const double start = Now();
            const QImage page = QImage::fromData(bytes, "JPEG");
            const QImage scaled = page.scaled(kFitWidth, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            const double seconds = Now() - start;
            benchmark::DoNotOptimize(scaled.constBits());
            return scaled.size() == kFitWidth ? seconds : -1;
        };
        // Each with the processor time of the process over it (the loader's workers included).
        const auto timed = [](const auto& run, std::vector<double>& cpu) {
            const double start = BenchContext::ProcessCpu();
            const double seconds = run();
            cpu.push_back(BenchContext::ProcessCpu() - start);
            return seconds;
        };
        double f = 0, a = 0;
        if (anchorFirst)
        {
            a = timed(anchor, anchorsCpu);
            f = timed(figure, figuresCpu);
        }
        else
        {
            f = timed(figure, figuresCpu);
            a = timed(anchor, anchorsCpu);
        }
        anchorFirst = !anchorFirst;
        if (f < 0 || a < 0)
        {
            state.SkipWithError(f < 0 ? "the loader did not deliver the page" : "the bare decode failed");
            return;
        }
        figures.push_back(f);
        anchors.push_back(a);
        stalls.push_back(stall);
        state.SetIterationTime(f);
    }
    BenchContext::Set("cold.figure", Median(figures));
    BenchContext::Set("cold.anchor", Median(anchors));
    BenchContext::Set("cold.figureCpu", Median(figuresCpu));
    BenchContext::Set("cold.anchorCpu", Median(anchorsCpu));
    BenchContext::Set("cold.maxStall", *std::max_element(stalls.begin(), stalls.end()));
    BenchContext::Set("cold.medianStall", Median(stalls));
    state.counters["median_ms"] = Median(figures) * 1e3;
    state.counters["anchor_median_ms"] = Median(anchors) * 1e3;
}

// A turn onto a page that was read ahead: the request is answered from the cache, the display
// image made at the asked size already.
void BM_LoaderReadAheadTurnA4(benchmark::State& state)
{
    CPageLoader loader;
    const PageRequest request = A4Request();
    std::vector<double> turns, stalls;
    for (auto _ : state)
    {
        loader.Cache().RemoveBook(request.book); // the page comes from the read-ahead, not from the last turn
        loader.ReadAhead({request});
        loader.WaitForIdle(30000);
        QCoreApplication::processEvents(); // the read-ahead answer enters the cache
        double stall = 0;
        const double t = AsyncTurn(loader, request, stall);
        if (t < 0)
        {
            state.SkipWithError("the loader did not deliver the page");
            return;
        }
        turns.push_back(t);
        stalls.push_back(stall);
        state.SetIterationTime(t);
    }
    BenchContext::Set("ahead.median", Median(turns));
    BenchContext::Set("ahead.p95", Percentile(turns, 0.95));
    BenchContext::Set("ahead.maxStall", *std::max_element(stalls.begin(), stalls.end()));
    state.counters["median_ms"] = Median(turns) * 1e3;
}
} // namespace

BENCHMARK(BM_LoaderColdTurnA4)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_LoaderReadAheadTurnA4)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
