// qvx_view_bench: the reader window's page turn and repaint against the library calls they are
// built on, offscreen at 1920 x 1080 on A4 pages scanned at 300 dpi (2480 x 3508 JPEG).
// Start-up is timed as a process, from launch to the first painted page, beside a trivial Qt 6
// window launched the same way.
//   qvx_view_bench [--benchmark_...]
// Prints each figure beside its anchor; exit 1 when one misses its target.
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScrollBar>
#include <QStyle>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <ctime>
#include <vector>

#include "app/CMainFrame.h"
#include "app/CReaderApp.h"
#include "book/CBook.h"
#include "document/CReaderDoc.h"
#include "document/CReaderSettings.h"
#include "tests/support/CPackageBuilder.h"
#include "view/CFrameLink.h"
#include "view/CImageBookView.h"
#include "view/CReaderView.h"

namespace
{
constexpr QSize kA4At300(2480, 3508);
constexpr QSize kWindow(1920, 1080);

QTemporaryDir& Folder()
{
    static QTemporaryDir dir;
    return dir;
}

QString Package()
{
    static const QString path = [] {
        const QString p = Folder().filePath("a4.hvx");
        CPackageBuilder().Sections(0, 0, 0, 1, 6, 0, 0, 0).PageImages(kA4At300, "JPEG", 85).Write(p);
        return p;
    }();
    return path;
}

QByteArray PageJpeg()
{
    static const QByteArray bytes = CPackageBuilder::DrawPage("T00001_00.WQP", kA4At300, "JPEG", 85);
    return bytes;
}

class CNoFrame final : public CFrameLink
{
public:
    void SetPane(int, const QString&, bool) override {}
    void SetSliderPosition(int) override {}
    int SliderPosition() const override { return 0; }
    void OnBookClose() override {}
    void RestartBookTimers() override {}
    bool FrameCommandState(int, bool&, bool&) const override { return false; }
};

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
        view.viewport()->grab();
    }
};

std::vector<double> g_turns, g_anchor, g_repaints, g_startups, g_trivial, g_reading, g_readingAnchor;

double Ms(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// From the command to the painted frame, and the anchor (decoding the page and one smooth scale
// to its displayed width) in the same loop, in turns, so that other load on the machine weighs
// on both alike.
void BM_PageTurnBesideDecodeScale(benchmark::State& state)
{
    OpenView v;
    const QByteArray bytes = PageJpeg();
    const int width = kWindow.width() - QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    bool anchorFirst = true;
    const auto turn = [&] {
        if (!v.doc.Book()->CanGoForward())
        {
            v.view.OnCommand(ID_FIRST);
            v.view.viewport()->grab();
        }
        QElapsedTimer t;
        t.start();
        v.view.OnCommand(ID_NEXT);
        benchmark::DoNotOptimize(v.view.viewport()->grab());
        g_turns.push_back(Ms(t));
    };
    const auto anchor = [&] {
        QElapsedTimer t;
        t.start();
        const QImage page = QImage::fromData(bytes, "JPEG");
        const QImage scaled = page.scaledToWidth(width, Qt::SmoothTransformation);
        benchmark::DoNotOptimize(scaled.constBits());
        g_anchor.push_back(Ms(t));
    };
    for (auto _ : state)
    {
        if (anchorFirst)
        {
            anchor();
            turn();
        }
        else
        {
            turn();
            anchor();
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

// Waits until the view has painted the page the book is on, then takes the frame. A view that
// loads pages asynchronously names the page it painted last in its property "shownEntry";
// without that property the command has loaded the page synchronously already.
bool WaitForPaintedPage(CReaderView& view, const QString& entry, const QElapsedTimer& since)
{
    while (view.property("shownEntry").isValid() && view.property("shownEntry").toString() != entry)
    {
        if (since.elapsed() > 10000)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    benchmark::DoNotOptimize(view.viewport()->grab());
    return true;
}

// The reader stays on each page for a second, then presses Right: command to painted frame,
// beside the bare decode + smooth scale of the page in the same loop.
void BM_PageTurnWhileReading(benchmark::State& state)
{
    OpenView v;
    const QByteArray bytes = PageJpeg();
    const int width = kWindow.width() - QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const auto anchor = [&] {
        QElapsedTimer t;
        t.start();
        const QImage page = QImage::fromData(bytes, "JPEG");
        const QImage scaled = page.scaledToWidth(width, Qt::SmoothTransformation);
        benchmark::DoNotOptimize(scaled.constBits());
        g_readingAnchor.push_back(Ms(t));
    };
    bool anchorFirst = true;
    for (auto _ : state)
    {
        if (anchorFirst)
            anchor();
        if (!v.doc.Book()->CanGoForward())
            v.view.OnCommand(ID_FIRST);
        Dwell(1000);
        QElapsedTimer t;
        t.start();
        v.view.OnCommand(ID_NEXT);
        if (!WaitForPaintedPage(v.view, v.doc.Book()->CurrentImageEntry(), t))
        {
            state.SkipWithError("the page asked for was not painted");
            return;
        }
        g_reading.push_back(Ms(t));
        if (!anchorFirst)
            anchor();
        anchorFirst = !anchorFirst;
    }
}

// A repaint of the page on display after a scroll step (the page itself unchanged).
void BM_RepaintUnchangedPage(benchmark::State& state)
{
    OpenView v;
    int step = 1;
    for (auto _ : state)
    {
        QElapsedTimer t;
        t.start();
        if (!v.view.ScrollBy(QPoint(0, 10 * step)))
            step = -step;
        benchmark::DoNotOptimize(v.view.viewport()->grab());
        g_repaints.push_back(Ms(t));
    }
}

double MonotonicMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Milliseconds from starting the program to the end of its first paint of a widget of the
// class, as the preloaded probe reports it; -1 when it did not report.
double LaunchToFirstPaint(const QString& program, const QStringList& arguments, const char* widgetClass)
{
    const QString out = Folder().filePath("first-paint");
    QFile::remove(out);
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LD_PRELOAD", QVX_PROBE_LIBRARY);
    env.insert("QVX_PROBE_CLASS", widgetClass);
    env.insert("QVX_PROBE_OUT", out);
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const double start = MonotonicMs();
    process.start(program, arguments);
    if (!process.waitForFinished(30000))
    {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    QFile file(out);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return file.readAll().trimmed().toLongLong() / 1e6 - start;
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
        double reader = 0, trivial = 0;
        for (int i = 0; i < 2; ++i)
        {
            if ((i == 0) == anchorFirst)
                trivial = LaunchToFirstPaint(QVX_TRIVIAL_WINDOW, {}, "QWidget");
            else
                reader = LaunchToFirstPaint(QVX_READER, {sample}, "CReaderView");
        }
        anchorFirst = !anchorFirst;
        if (reader < 0 || trivial < 0)
        {
            state.SkipWithError(reader < 0 ? "the reader did not paint its first page" : "the window did not paint");
            return;
        }
        g_startups.push_back(reader);
        g_trivial.push_back(trivial);
    }
}

BENCHMARK(BM_PageTurnBesideDecodeScale)->Unit(benchmark::kMillisecond)->Iterations(12);
BENCHMARK(BM_PageTurnWhileReading)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_RepaintUnchangedPage)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_StartupProcessBesideTrivialWindow)->Unit(benchmark::kMillisecond)->Iterations(10);
double Median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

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
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QVX_LOG_QUIET"))
        qputenv("QVX_LOG_QUIET", "1");
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true); // settings, shelves and registration stay out of the profile
    CBook::SetPageViewFactory([](CBook&) -> std::unique_ptr<CPageViewBase> {
        return std::make_unique<CImageBookView>();
    });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const double turn = Median(g_turns), anchor = Median(g_anchor);
    const double repaint = Median(g_repaints), startup = Median(g_startups);
    bool met = true;
    const double ratio = anchor > 0 ? turn / anchor : 0;
    met = met && anchor > 0 && ratio <= 1.3;
    std::printf("page turn forward, fit width 1920x1080, A4 300 dpi JPEG: %.1f ms  (anchor decode + smooth "
                "scale: %.1f ms)  ratio %.2f  target <= 1.30  %s\n",
                turn, anchor, ratio, ratio <= 1.3 && anchor > 0 ? "met" : "MISSED");
    met = met && repaint >= 0 && repaint <= 2.0;
    std::printf("repaint of an unchanged page: median %.3f ms  target <= 2 ms  %s\n", repaint,
                repaint >= 0 && repaint <= 2.0 ? "met" : "MISSED");
    const double trivial = Median(g_trivial);
    const double startRatio = trivial > 0 ? startup / trivial : 0;
    const bool startMet = startup > 0 && trivial > 0 && startRatio <= 1.5;
    met = met && startMet;
    std::printf("start-up, launch to the first painted page of the sample book (process, probe preloaded): %.1f ms  "
                "(anchor trivial Qt 6 window, launch to first paint: %.1f ms)  ratio %.2f  target <= 1.50  %s\n",
                startup, trivial, startRatio, startMet ? "met" : "MISSED");
    // Not counted in the exit status until the view loads through the page loader and reads ahead.
    const double reading = Median(g_reading), reading95 = Percentile(g_reading, 0.95);
    const bool readingMet = reading >= 0 && reading <= 16.0 && reading95 <= 33.0;
    std::printf("page turn while reading (stays 1 s on each page, then Right), command to painted frame: median "
                "%.1f ms, p95 %.1f ms  (anchor decode + smooth scale, same loop: %.1f ms)  target median <= 16 ms, "
                "p95 <= 33 ms  %s (pending: the view does not load through the page loader yet)\n",
                reading, reading95, Median(g_readingAnchor), readingMet ? "met" : "MISSED");
    return met ? 0 : 1;
}
