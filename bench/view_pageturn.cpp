// qvx_view_bench: the reader window's page turn and repaint against the library calls they are
// built on, offscreen at 1920 x 1080 on A4 pages scanned at 300 dpi (2480 x 3508 JPEG).
//   qvx_view_bench [--benchmark_...]
// Prints each figure beside its anchor; exit 1 when one misses its target.
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QScrollBar>
#include <QStyle>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <vector>

#include "app/CMainFrame.h"
#include "app/CReaderApp.h"
#include "book/CBook.h"
#include "doc/CReaderDoc.h"
#include "doc/CReaderSettings.h"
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

std::vector<double> g_turns, g_anchor, g_repaints, g_startups;

double Ms(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// From the command to the painted frame.
void BM_PageTurnForwardFitWidth(benchmark::State& state)
{
    OpenView v;
    for (auto _ : state)
    {
        if (!v.doc.Book()->CanGoForward())
        {
            state.PauseTiming();
            v.view.OnCommand(ID_FIRST);
            v.view.viewport()->grab();
            state.ResumeTiming();
        }
        QElapsedTimer t;
        t.start();
        v.view.OnCommand(ID_NEXT);
        benchmark::DoNotOptimize(v.view.viewport()->grab());
        g_turns.push_back(Ms(t));
    }
}

// The anchor: decoding the page and one smooth scale to its displayed width.
void BM_DecodeAndSmoothScale(benchmark::State& state)
{
    const QByteArray bytes = PageJpeg();
    const int width = kWindow.width() - QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    for (auto _ : state)
    {
        QElapsedTimer t;
        t.start();
        const QImage page = QImage::fromData(bytes, "JPEG");
        const QImage scaled = page.scaledToWidth(width, Qt::SmoothTransformation);
        benchmark::DoNotOptimize(scaled.constBits());
        g_anchor.push_back(Ms(t));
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

// Start-up inside the process: the application object's start-up on the sample book up to its
// first painted page (the process launch and QApplication are outside the figure).
void BM_StartupToFirstPage(benchmark::State& state)
{
    const QString sample = CReaderSettings::InstallFolder() + "/sample.hvx";
    if (!QFile::exists(sample))
    {
        state.SkipWithError("no sample book in the data folder");
        return;
    }
    for (auto _ : state)
    {
        QElapsedTimer t;
        t.start();
        CReaderApp app;
        app.InitInstance({sample});
        benchmark::DoNotOptimize(app.Frame()->View()->viewport()->grab());
        g_startups.push_back(Ms(t));
        state.PauseTiming();
        app.Frame()->close();
        app.ExitInstance();
        state.ResumeTiming();
    }
}

BENCHMARK(BM_DecodeAndSmoothScale)->Unit(benchmark::kMillisecond)->Iterations(12);
BENCHMARK(BM_PageTurnForwardFitWidth)->Unit(benchmark::kMillisecond)->Iterations(12);
BENCHMARK(BM_RepaintUnchangedPage)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_StartupToFirstPage)->Unit(benchmark::kMillisecond)->Iterations(5);

double Median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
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
    std::printf("start-up to the first painted page (in process): median %.1f ms\n", startup);
    return met ? 0 : 1;
}
