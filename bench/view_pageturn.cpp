// qvx_view_bench: the reader window's page turn and repaint against the library calls they are
// built on, offscreen at 1920 x 1080 on A4 pages scanned at 300 dpi (2480 x 3508 JPEG).
// Start-up is timed as a process, from launch to the first painted page, beside a trivial Qt 6
// window launched the same way.
//   qvx_view_bench [--benchmark_...]
// Prints each figure beside its anchor; exit 1 when one misses its target.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QScrollBar>
#include <QStyle>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <QThreadPool>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

#include "bench/BenchProcess.h"
#include "app/CMainFrame.h"
#include "app/CReaderApp.h"
#include "bench/BenchProbe.h"
#include "book/CBook.h"
#include "book/platform/CPageLoader.h"
#include "document/CReaderDoc.h"
#include "base/CReaderSettings.h"
#include "tests/support/CPackageBuilder.h"
#include "tests/support/CQuietFrameLink.h"
#include "view/CPageViewCore.h"
#include "view/CReaderView.h"

namespace
{
constexpr QSize kA4At300(2480, 3508);
constexpr QSize kWindow(1920, 1080);
constexpr int kPages = 24;

QTemporaryDir& Folder()
{
    static QTemporaryDir dir;
    return dir;
}

QString Package()
{
    static const QString path = [] {
        const QString p = Folder().filePath("a4.hvx");
        CPackageBuilder().Sections(0, 0, 0, 1, kPages, 0, 0, 0).PageImages(kA4At300, "JPEG", 85).Write(p);
        return p;
    }();
    return path;
}

QByteArray PageJpeg()
{
    static const QByteArray bytes = CPackageBuilder::DrawPage("T00001_00.WQP", kA4At300, "JPEG", 85);
    return bytes;
}

using CNoFrame = CQuietFrameLink;

struct OpenView
{
    CReaderDoc doc;
    CNoFrame frame;
    CReaderView view{&doc, &frame};
    OpenView()
    {
        view.resize(kWindow);
        view.show();
        doc.OnOpenDocument(Package());
        doc.UpdateAllViews();
        view.WaitForPage();
        view.viewport()->grab();
    }
};

std::vector<double> g_turns, g_anchor, g_stalls, g_repaints, g_startups, g_trivial, g_reading, g_readingAnchor;
// Processor time beside each wall-clock figure: the process's for the reader, the thread's for
// the anchor (it runs on the calling thread only).
std::vector<double> g_turnsCpu, g_anchorCpu, g_readingCpu, g_readingAnchorCpu, g_repaintsCpu;
std::vector<double> g_pdfStartups, g_imageStartups, g_pdfStartupsCpu, g_imageStartupsCpu;
std::vector<double> g_startupsCpu, g_trivialCpu;

double CpuMs(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double ProcessCpuMs()
{
    return CpuMs(CLOCK_PROCESS_CPUTIME_ID);
}

// Under X11: a round trip to the server, so the frame sent before has been handled.
void RoundTrip();
double g_rapidLast = -1, g_rapidPeakMiB = -1, g_rapidBaseMiB = -1, g_rss100 = -1, g_rss2000 = -1, g_rss100Anchor = -1;

double Median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double Ms(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

double RssMiB()
{
    QFile statm("/proc/self/statm");
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : -1;
}

// Runs the event loop until the view has painted the page the book is on (the view names the
// page it painted last in its property "shownEntry"), at most 10 s; with stall given, the
// longest time the loop worked without going back to sleep while the page came.
bool WaitForPaintedPage(CReaderView& view, const QString& entry, const QElapsedTimer& since, double* stall = nullptr)
{
    // The event loop as the reader runs it: it sleeps until something arrives. A loop spinning
    // on processEvents would hold a processor beside the loader's workers and slow them. A stall
    // is the time the loop works between waking and going back to sleep.
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    QElapsedTimer working;
    working.start();
    const QMetaObject::Connection woke =
        QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [&] { working.restart(); });
    const QMetaObject::Connection sleeps = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [&] {
        if (stall)
            *stall = std::max(*stall, Ms(working));
    });
    QTimer heartbeat; // wakes the loop now and then, for the time limit
    heartbeat.start(100);
    bool shown = true;
    while (view.property("shownEntry").toString() != entry)
    {
        if (since.elapsed() > 10000)
        {
            shown = false;
            break;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    // The work that painted the page ends the wait before the loop sleeps again.
    if (stall && shown)
        *stall = std::max(*stall, Ms(working));
    QObject::disconnect(woke);
    QObject::disconnect(sleeps);
    return shown;
}

// The anchor: decoding the page and one smooth scale to its displayed width (Qt's reader over the
// same libjpeg, not the program's own decoder); the wall clock as Qt does it (its smooth scale of
// a page this size runs on several threads of its pool). Its processor time into cpu when given:
// the same work again on one thread of Qt's pool, where Qt scales on the calling thread, so the
// thread's own clock holds all of it (on any other thread the pool's share would go uncounted).
double DecodeScaleMs(const QByteArray& bytes, int width, std::vector<double>* cpu = nullptr)
{
    QElapsedTimer t;
    t.start();
    {
        const QImage page = QImage::fromData(bytes, "JPEG");
        const QImage scaled = page.scaledToWidth(width, Qt::SmoothTransformation);
        benchmark::DoNotOptimize(scaled.constBits());
    }
    const double wall = Ms(t);
    if (cpu)
    {
        double spent = -1;
        QThreadPool::globalInstance()->start([&] {
            const double start = CpuMs(CLOCK_THREAD_CPUTIME_ID);
            const QImage page = QImage::fromData(bytes, "JPEG");
            const QImage scaled = page.scaledToWidth(width, Qt::SmoothTransformation);
            benchmark::DoNotOptimize(scaled.constBits());
            spent = CpuMs(CLOCK_THREAD_CPUTIME_ID) - start;
        });
        QThreadPool::globalInstance()->waitForDone();
        cpu->push_back(spent);
    }
    return wall;
}

int DisplayedWidth()
{
    return kWindow.width() - QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
}

// A cold turn: a jump to a page far away, nothing of it decoded before (the loader's cache is
// emptied and reading ahead has finished). From the command to the painted frame through the
// view's own paint event, and the longest stall of the GUI thread meanwhile, beside the bare
// decode + scale in the same loop, in turns.
void BM_ColdTurnBesideDecodeScale(benchmark::State& state)
{
    OpenView v;
    const QByteArray bytes = PageJpeg();
    const int width = DisplayedWidth();
    bool anchorFirst = true;
    int far = 0;
    for (auto _ : state)
    {
        if (anchorFirst)
            g_anchor.push_back(DecodeScaleMs(bytes, width, &g_anchorCpu));
        if (CPageLoader* loader = v.view.Core().Loader())
        {
            loader->WaitForIdle(30000);
            QCoreApplication::processEvents();
            loader->Cache().Clear();
        }
        far = (far + 3) % kPages;
        const QString target = QString("T%1_00.WQP").arg(far + 1, 5, 10, QChar('0'));
        double stall = 0;
        const double cpuStart = ProcessCpuMs();
        QElapsedTimer t;
        t.start();
        v.view.GoToPage(target);
        stall = Ms(t);
        if (!WaitForPaintedPage(v.view, target, t, &stall))
        {
            state.SkipWithError("the page asked for was not painted");
            return;
        }
        RoundTrip();
        g_turns.push_back(Ms(t));
        g_turnsCpu.push_back(ProcessCpuMs() - cpuStart);
        g_stalls.push_back(stall);
        if (!anchorFirst)
        {
            // The turn starts with the workers idle; so does its anchor (reading ahead of the
            // page just shown would otherwise run beside it).
            if (CPageLoader* loader = v.view.Core().Loader())
            {
                loader->WaitForIdle(30000);
                QCoreApplication::processEvents();
            }
            g_anchor.push_back(DecodeScaleMs(bytes, width, &g_anchorCpu));
        }
        anchorFirst = !anchorFirst;
    }
}

// Runs the event loop for a while, as a reader looking at the page (reading ahead may work
// meanwhile).
void Dwell(int msecs)
{
    QEventLoop loop;
    QTimer::singleShot(msecs, &loop, &QEventLoop::quit);
    loop.exec();
}

// The reader stays on each page for a second, then presses Right: command to painted frame,
// beside the bare decode + smooth scale of the page in the same loop.
void BM_PageTurnWhileReading(benchmark::State& state)
{
    OpenView v;
    const QByteArray bytes = PageJpeg();
    const int width = DisplayedWidth();
    bool anchorFirst = true;
    for (auto _ : state)
    {
        if (anchorFirst)
            g_readingAnchor.push_back(DecodeScaleMs(bytes, width, &g_readingAnchorCpu));
        if (!v.doc.Book()->CanGoForward())
            v.view.OnCommand(ID_FIRST);
        // The processor time of a turn: the dwell before it (the page read ahead then) and the
        // turn itself.
        const double cpuStart = ProcessCpuMs();
        Dwell(1000);
        QElapsedTimer t;
        t.start();
        v.view.OnCommand(ID_NEXT);
        if (!WaitForPaintedPage(v.view, v.doc.Book()->CurrentImageEntry(), t))
        {
            state.SkipWithError("the page asked for was not painted");
            return;
        }
        RoundTrip();
        g_reading.push_back(Ms(t));
        g_readingCpu.push_back(ProcessCpuMs() - cpuStart);
        if (!anchorFirst)
            g_readingAnchor.push_back(DecodeScaleMs(bytes, width, &g_readingAnchorCpu));
        anchorFirst = !anchorFirst;
    }
}

// One turn forward, wrapping to the first page at the end, as the keys do.
void TurnOn(OpenView& v)
{
    v.view.OnCommand(v.doc.Book()->CanGoForward() ? ID_NEXT : ID_FIRST);
}

// 200 turns as fast as the keys repeat (30 a second): how long after the last key the page asked
// for is painted, and the memory the process holds meanwhile.
void BM_RapidTurns(benchmark::State& state)
{
    const double base = RssMiB();
    OpenView v;
    for (auto _ : state)
    {
        double peak = RssMiB();
        int turns = 0;
        QEventLoop loop;
        QTimer keys;
        keys.setInterval(33);
        QObject::connect(&keys, &QTimer::timeout, [&] {
            TurnOn(v);
            peak = std::max(peak, RssMiB());
            if (++turns == 200)
            {
                keys.stop();
                loop.quit();
            }
        });
        keys.start();
        loop.exec();
        QElapsedTimer t;
        t.start();
        if (!WaitForPaintedPage(v.view, v.doc.Book()->CurrentImageEntry(), t))
        {
            state.SkipWithError("the last page asked for was not painted");
            return;
        }
        g_rapidLast = Ms(t);
        g_rapidPeakMiB = std::max(peak, RssMiB());
        g_rapidBaseMiB = base;
    }
}

// Memory over 2,000 turns, each page painted before the next key: the process's resident size
// after 100 turns and after 2,000. A single reading swings by a page or two (a neighbour being
// read ahead or not, the allocator keeping a freed page or not), so each is the median of the
// hundred turns from there: 100 to 199, and 1,901 to 2,000.
void BM_MemoryOverTurns(benchmark::State& state)
{
    OpenView v;
    for (auto _ : state)
    {
        std::vector<double> early, late;
        for (int i = 1; i <= 2000; ++i)
        {
            QElapsedTimer t;
            t.start();
            TurnOn(v);
            if (!WaitForPaintedPage(v.view, v.doc.Book()->CurrentImageEntry(), t))
            {
                state.SkipWithError("a page asked for was not painted");
                return;
            }
            if (i >= 100 && i < 200)
                early.push_back(RssMiB());
            else if (i > 1900)
                late.push_back(RssMiB());
        }
        g_rss100 = Median(early);
        g_rss2000 = Median(late);
    }
    // The anchor: a minimal Qt viewer of the same page images (bench/page_viewer_anchor.cpp),
    // measured the same way, in a process of its own.
    QStringList arguments{"200"};
    for (int i = 0; i < kPages; ++i)
    {
        const QString name = QString("T%1_00.WQP").arg(i + 1, 5, 10, QChar('0'));
        QFile file(Folder().filePath(name + ".jpg"));
        if (!file.open(QIODevice::WriteOnly) || file.write(CPackageBuilder::DrawPage(name, kA4At300, "JPEG", 85)) < 0)
            return;
        arguments << file.fileName();
    }
    QProcess anchor;
    anchor.start(QVX_PAGE_VIEWER_ANCHOR, arguments);
    if (anchor.waitForFinished(300000) && anchor.exitCode() == 0)
        g_rss100Anchor = anchor.readAllStandardOutput().trimmed().toDouble();
}

// A repaint of the page on display after a scroll step (the page itself unchanged).
void BM_RepaintUnchangedPage(benchmark::State& state)
{
    OpenView v;
    int step = 1;
    for (auto _ : state)
    {
        const double cpuStart = ProcessCpuMs();
        QElapsedTimer t;
        t.start();
        if (!v.view.ScrollBy(QPoint(0, 10 * step)))
            step = -step;
        // Painted and flushed to the window as the event loop does it (not a grab).
        v.view.viewport()->repaint();
        RoundTrip();
        g_repaints.push_back(Ms(t));
        g_repaintsCpu.push_back(ProcessCpuMs() - cpuStart);
    }
}

// Start-up as the user waits for it: launching the reader on the sample book until its first
// painted page, beside launching a trivial Qt 6 window until its first paint, in turns.
void BM_StartupProcessBesideTrivialWindow(benchmark::State& state)
{
    const QString sample = CReaderSettings::InstallFolder() + "/sample.hvx";
    if (!QFile::exists(sample))
    {
        state.SkipWithError("no sample book in the data folder");
        return;
    }
    bool anchorFirst = true;
    for (auto _ : state)
    {
        double reader = 0, trivial = 0, readerCpu = -1, trivialCpu = -1;
        for (int i = 0; i < 2; ++i)
        {
            if ((i == 0) == anchorFirst)
                trivial = BenchProbe::LaunchToFirstPaint(QVX_PROBE_LIBRARY, Folder().path(), QVX_TRIVIAL_WINDOW, {}, "QWidget",
                                                         nullptr, &trivialCpu);
            else
                reader = BenchProbe::LaunchToFirstPaint(QVX_PROBE_LIBRARY, Folder().path(), QVX_READER, {sample}, "CReaderView",
                                                        "shownEntry", &readerCpu);
        }
        anchorFirst = !anchorFirst;
        if (reader < 0 || trivial < 0)
        {
            state.SkipWithError(reader < 0 ? "the reader did not paint its first page" : "the window did not paint");
            return;
        }
        g_startups.push_back(reader);
        g_trivial.push_back(trivial);
        g_startupsCpu.push_back(readerCpu);
        g_trivialCpu.push_back(trivialCpu);
    }
}

// Start-up on the PDF sample beside start-up on the image sample, launched the same way in turns:
// to the first painted page (with the PDF sample, its rendering at the size shown).
void BM_StartupPdfBesideImageSample(benchmark::State& state)
{
    const QString folder = CReaderSettings::InstallFolder();
    if (!QFile::exists(folder + "/sample.hvx") || !QFile::exists(folder + "/sample.kvx"))
    {
        state.SkipWithError("no sample books in the data folder");
        return;
    }
    bool imageFirst = true;
    for (auto _ : state)
    {
        double pdf = 0, image = 0, pdfCpu = -1, imageCpu = -1;
        for (int i = 0; i < 2; ++i)
        {
            if ((i == 0) == imageFirst)
                image = BenchProbe::LaunchToFirstPaint(QVX_PROBE_LIBRARY, Folder().path(), QVX_READER,
                                                       {folder + "/sample.hvx"}, "CReaderView", "shownEntry", &imageCpu);
            else
                pdf = BenchProbe::LaunchToFirstPaint(QVX_PROBE_LIBRARY, Folder().path(), QVX_READER,
                                                     {folder + "/sample.kvx"}, "CReaderView", "shownEntry", &pdfCpu);
        }
        imageFirst = !imageFirst;
        if (pdf < 0 || image < 0)
        {
            state.SkipWithError("the reader did not paint its first page");
            return;
        }
        g_pdfStartups.push_back(pdf);
        g_imageStartups.push_back(image);
        g_pdfStartupsCpu.push_back(pdfCpu);
        g_imageStartupsCpu.push_back(imageCpu);
    }
}

void RoundTrip()
{
    if (QGuiApplication::platformName() != "xcb")
        return;
    if (auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>())
        if (xcb_connection_t* c = x11->connection())
            free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

BENCHMARK(BM_ColdTurnBesideDecodeScale)->Unit(benchmark::kMillisecond)->Iterations(12);
BENCHMARK(BM_PageTurnWhileReading)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_RapidTurns)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MemoryOverTurns)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RepaintUnchangedPage)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_StartupProcessBesideTrivialWindow)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_StartupPdfBesideImageSample)->Unit(benchmark::kMillisecond)->Iterations(10);
double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * (v.size() - 1) + 0.5))];
}
} // namespace

int main(int argc, char** argv)
{
    PrepareBenchProcess();
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true); // settings, shelves and registration stay out of the profile
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const double turn = Median(g_turns), anchor = Median(g_anchor);
    const double stall = g_stalls.empty() ? -1 : *std::max_element(g_stalls.begin(), g_stalls.end());
    const double repaint = Median(g_repaints), startup = Median(g_startups);
    bool met = true;
    const auto verdict = [&met](bool ok) {
        met = met && ok;
        return ok ? "met" : "MISSED";
    };
    const double ratio = anchor > 0 ? turn / anchor : 0;
    const char* platform = QGuiApplication::platformName() == "xcb" ? "X11, to the frame flushed to the server"
                                                                     : "offscreen";
    std::printf("window figures on: %s\n", platform);
    std::printf("cold turn (a far page, nothing decoded), fit width 1920x1080, A4 300 dpi JPEG, command to painted "
                "frame: median %.1f ms  (anchor decode + smooth scale, same loop: %.1f ms)  ratio %.2f  target <= "
                "1.10  %s\n",
                turn, anchor, ratio, verdict(anchor > 0 && ratio <= 1.1));
    const double turnCpu = Median(g_turnsCpu), anchorCpu = Median(g_anchorCpu);
    std::printf("cold turn, processor time of the process from the command to the painted frame (reading ahead "
                "started meanwhile included): median %.1f ms  (anchor decode + smooth scale on one thread, its "
                "processor time: %.1f ms)  ratio %.2f  target <= 1.10  %s\n",
                turnCpu, anchorCpu, anchorCpu > 0 ? turnCpu / anchorCpu : 0.0,
                verdict(anchorCpu > 0 && turnCpu <= 1.1 * anchorCpu));
    std::printf("longest GUI-thread stall during a cold turn: %.1f ms  target <= 8 ms  %s\n", stall,
                verdict(stall >= 0 && stall <= 8.0));
    const double reading = Median(g_reading), reading95 = Percentile(g_reading, 0.95);
    std::printf("page turn while reading (stays 1 s on each page, then Right), command to painted frame: median "
                "%.1f ms, p95 %.1f ms  (anchor decode + smooth scale, same loop: %.1f ms)  target median <= 16 ms, "
                "p95 <= 33 ms  %s\n",
                reading, reading95, Median(g_readingAnchor),
                verdict(reading >= 0 && reading <= 16.0 && reading95 <= 33.0));
    const double readingCpu = Median(g_readingCpu), readingAnchorCpu = Median(g_readingAnchorCpu);
    std::printf("page turn while reading, processor time of the process per turn (the dwell's reading ahead of the "
                "next page, its finishing and the turn): median %.1f ms  (anchor decode + smooth scale on one thread, "
                "its processor time: %.1f ms)  ratio %.2f  target <= 1.10  %s\n",
                readingCpu, readingAnchorCpu, readingAnchorCpu > 0 ? readingCpu / readingAnchorCpu : 0.0,
                verdict(readingAnchorCpu > 0 && readingCpu <= 1.1 * readingAnchorCpu));
    const double bound = double(CPageCache::kDefaultBytes) / (1024.0 * 1024.0);
    // Not the program's own figure: the page under way when the last key came may have to end
    // first, then the last page is decoded and scaled: two decodes and scales at most.
    std::printf("200 turns at 30/s: last page painted %.1f ms after the last key  (anchor 2 x decode + smooth scale "
                "on one thread: %.1f ms)  %s\n",
                g_rapidLast, 2 * anchor, verdict(g_rapidLast >= 0 && anchor > 0 && g_rapidLast <= 2 * anchor));
    std::printf("200 turns at 30/s: peak resident %.0f MiB, %.0f MiB above the process before the book opened  "
                "(anchor cache bound + 64 MiB: %.0f MiB)  %s\n",
                g_rapidPeakMiB, g_rapidPeakMiB - g_rapidBaseMiB, bound + 64,
                verdict(g_rapidPeakMiB >= 0 && g_rapidPeakMiB - g_rapidBaseMiB <= bound + 64));
    const double growth = g_rss100 > 0 ? (g_rss2000 - g_rss100) / g_rss100 : 0;
    std::printf("resident after 2,000 turns (median of turns 1,901-2,000): %.0f MiB  (anchor after 100 turns, "
                "median of turns 100-199: %.0f MiB)  growth %.1f %%  target <= 5 %%  %s\n",
                g_rss2000, g_rss100, 100 * growth, verdict(g_rss100 > 0 && growth <= 0.05));
    const double rssRatio = g_rss100Anchor > 0 ? g_rss100 / g_rss100Anchor : 0;
    std::printf("resident after 100 A4 JPEG turns (median of turns 100-199): %.0f MiB  (anchor a minimal Qt 6 viewer "
                "showing the same pages one by one at fit width, measured the same way: %.0f MiB; Evince is not "
                "installed)  ratio %.2f  target <= 2.00  %s\n",
                g_rss100, g_rss100Anchor, rssRatio, verdict(g_rss100Anchor > 0 && rssRatio <= 2.0));
    std::printf("repaint of an unchanged page after a scroll step, painted and flushed: median %.3f ms, processor "
                "time %.3f ms  target <= 2 ms  %s\n",
                repaint, Median(g_repaintsCpu), verdict(repaint >= 0 && repaint <= 2.0));
    const double trivial = Median(g_trivial);
    const double startRatio = trivial > 0 ? startup / trivial : 0;
    std::printf("start-up, launch to the first painted page of the sample book (process, probe preloaded): %.1f ms  "
                "(anchor trivial Qt 6 window, launch to first paint: %.1f ms)  ratio %.2f  target <= 1.50  %s\n",
                startup, trivial, startRatio, verdict(startup > 0 && trivial > 0 && startRatio <= 1.5));
    // The clock ratio moves with the machine's load (the reader's threads wait for processors, the
    // one-threaded window hardly does); the processor time tells a change in the reader's own work.
    const double startCpu = Median(g_startupsCpu), trivialCpu = Median(g_trivialCpu);
    std::printf("start-up, processor time of the process (all its threads) to the first painted page of the sample "
                "book: %.1f ms  (anchor the trivial Qt 6 window's to its first paint: %.1f ms)  ratio %.2f\n",
                startCpu, trivialCpu, trivialCpu > 0 ? startCpu / trivialCpu : 0.0);
    const double pdfStart = Median(g_pdfStartups), imageStart = Median(g_imageStartups);
    const double pdfRatio = imageStart > 0 ? pdfStart / imageStart : 0;
    std::printf("start-up on the PDF sample, launch to its first painted page: %.1f ms  (anchor the same on the image "
                "sample, in turns: %.1f ms)  ratio %.2f  target <= 1.25  %s\n",
                pdfStart, imageStart, pdfRatio, verdict(pdfStart > 0 && imageStart > 0 && pdfRatio <= 1.25));
    const double pdfCpu = Median(g_pdfStartupsCpu), imageCpu = Median(g_imageStartupsCpu);
    std::printf("start-up on the PDF sample, processor time of the process (all its threads) to its first painted "
                "page: %.1f ms  (anchor the same on the image sample: %.1f ms)  ratio %.2f\n",
                pdfCpu, imageCpu, imageCpu > 0 ? pdfCpu / imageCpu : 0.0);
    return met ? 0 : 1;
}
