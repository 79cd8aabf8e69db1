// Repainting while drawing with the mouse on a page that holds 200 annotation objects, in a
// 1920x1080 window: each step of a drag repaints only the region the annotation automation
// reports, the way the reader view's paint event does (the page's pixels under the region, then
// the layer clipped to it). Anchor: the same step repainting the whole window.
//   qvx_bench_annotation [--benchmark_...]
// Prints the median, 95th percentile and worst time of one step per drag kind and exits 1 when a
// median misses 8 ms.
#include <QApplication>
#include <QPainter>
#include <QRandomGenerator>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "book/PageSlot.h"
#include "book/platform/CAnnContainer.h"
#include "view/CAnnotationTool.h"
#include "kit/CommandIds.h"

namespace
{
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kObjects = 200;
constexpr int kStrokeSteps = 300;
constexpr double kTargetMs = 8.0;

struct Figures
{
    double median = 0, p95 = 0, worst = 0;
};
std::map<std::string, Figures> g_figures;

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A page like a scanned one: paper with noise and lines of dark "print".
QImage MakePage()
{
    QImage page(kWidth, kHeight, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < kHeight; ++y)
    {
        QRgb* line = reinterpret_cast<QRgb*>(page.scanLine(y));
        const bool print = (y / 18) % 2 == 0 && y % 18 > 4;
        for (int x = 0; x < kWidth; ++x)
        {
            const int paper = 235 + static_cast<int>(random.bounded(20));
            const int v = (print && (x / 11) % 5 != 0 && x > 120 && x < kWidth - 120) ? 40 : paper;
            line[x] = qRgb(v, v, v - 8);
        }
    }
    return page;
}

void AddObjects(CAnnContainer& layer)
{
    QRandomGenerator random(11);
    const auto point = [&] { return QPointF(random.bounded(kWidth), random.bounded(kHeight)); };
    const QRgb colours[] = {qRgb(0, 255, 0), qRgb(255, 0, 0), qRgb(0, 0, 255), qRgb(255, 128, 0)};
    for (int i = 0; i < kObjects; ++i)
    {
        const QRgb c = colours[i % 4];
        const double w = 1 + i % 5;
        const QPointF a = point();
        const QPointF b = a + QPointF(random.bounded(300) - 150, random.bounded(200) - 100);
        switch (i % 4)
        {
        case 0:
            layer.AddLine(a, b, c, w);
            break;
        case 1:
        {
            QList<QPointF> stroke{a};
            for (int k = 0; k < 60; ++k)
                stroke.append(stroke.last() +
                              QPointF(random.bounded(9) - 4, random.bounded(9) - 4));
            layer.AddFreeLine(stroke, c, w);
            break;
        }
        case 2:
            layer.AddRectangle(a, b, c, w);
            break;
        default:
            layer.AddNote(a, a + QPointF(180, 60), QStringLiteral("第%1条批注：重要的一段").arg(i),
                          c, w);
            break;
        }
    }
}

// The reader view at one moment: its back buffer, the page on display and the automation.
class Scene
{
public:
    Scene() : m_screen(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied), m_page(MakePage())
    {
        m_slot.display = m_page;
        m_slot.pageShown = true;
        m_tool.InitAnnotation(m_slot, m_page.size(), QSizeF(150, 150), TOOL_NONE, qRgb(0, 255, 0),
                              2.0);
        AddObjects(*m_slot.annotation);
        m_slot.annotation->SetScale(1.0, 1.0);
        m_slot.annotation->SetOffset(0.0, 0.0);
        QObject::connect(&m_tool, &CAnnotationTool::Dirty,
                         [this](const QRegion& r) { m_dirty += r; });
        Repaint(QRegion(m_screen.rect()));
    }

    CAnnotationTool& Tool() { return m_tool; }
    CAnnContainer& Layer() { return *m_slot.annotation; }

    QRegion TakeDirty()
    {
        QRegion r = m_dirty;
        m_dirty = QRegion();
        return r;
    }

    // What the view's paint event does for a region.
    void Repaint(const QRegion& region)
    {
        if (region.isEmpty())
            return;
        QPainter painter(&m_screen);
        painter.setClipRegion(region);
        const QRect box = region.boundingRect();
        painter.drawImage(box.topLeft(), m_page, box);
        m_tool.Paint(painter, box);
    }

private:
    QImage m_screen;
    QImage m_page;
    PageSlot m_slot;
    CAnnotationTool m_tool;
    QRegion m_dirty;
};

// A wavy stroke over most of the page, one point per step.
QPoint StrokePoint(int stroke, int step)
{
    const double t = static_cast<double>(step) / kStrokeSteps;
    const double x = 200 + t * (kWidth - 400);
    const double y = 200 + (stroke * 97) % 600 + 120 * std::sin(t * 18.0);
    return QPoint(static_cast<int>(x), static_cast<int>(y));
}

void Record(const std::string& name, std::vector<double>& steps, benchmark::State& state)
{
    if (steps.empty())
        return;
    std::sort(steps.begin(), steps.end());
    Figures f;
    f.median = steps[steps.size() / 2] * 1000.0;
    f.p95 = steps[std::min(steps.size() - 1, steps.size() * 95 / 100)] * 1000.0;
    f.worst = steps.back() * 1000.0;
    g_figures[name] = f;
    state.counters["median_ms"] = f.median;
    state.counters["p95_ms"] = f.p95;
    state.counters["max_ms"] = f.worst;
}

// Drawing: press, then one mouse move and its repaint per iteration. The stroke ends (and is
// taken away again, so the page keeps 200 objects) after kStrokeSteps points.
void DrawDrag(benchmark::State& state, int tool, bool fullRepaint, const char* name)
{
    Scene scene;
    scene.Tool().OnToolCommand(TOOL_NONE, tool);
    std::vector<double> steps;
    int stroke = 0, step = 0;
    scene.Tool().MousePress(StrokePoint(stroke, 0));
    scene.Repaint(scene.TakeDirty());
    for (auto _ : state)
    {
        if (++step > kStrokeSteps)
        {
            state.PauseTiming();
            scene.Tool().MouseRelease(StrokePoint(stroke, kStrokeSteps));
            scene.Layer().RemoveObject(scene.Layer().Count() - 1);
            scene.TakeDirty();
            step = 1;
            ++stroke;
            scene.Tool().MousePress(StrokePoint(stroke, 0));
            scene.Repaint(scene.TakeDirty());
            state.ResumeTiming();
        }
        const double start = Now();
        scene.Tool().MouseMove(StrokePoint(stroke, step));
        const QRegion dirty = scene.TakeDirty();
        scene.Repaint(fullRepaint ? QRegion(0, 0, kWidth, kHeight) : dirty);
        const double took = Now() - start;
        steps.push_back(took);
        state.SetIterationTime(took);
    }
    Record(name, steps, state);
}

void BM_FreeLineDrag(benchmark::State& state)
{
    DrawDrag(state, TOOL_FREELINE, false, "free line");
}
void BM_RectangleDrag(benchmark::State& state)
{
    DrawDrag(state, TOOL_RECT, false, "rectangle");
}
void BM_LineDrag(benchmark::State& state)
{
    DrawDrag(state, TOOL_LINE, false, "straight line");
}
void BM_FreeLineDragFullRepaint(benchmark::State& state)
{
    DrawDrag(state, TOOL_FREELINE, true, "free line, whole window (anchor)");
}

// Moving a note with the arrow tool across the page.
void BM_MoveDrag(benchmark::State& state)
{
    Scene scene;
    const int note = scene.Layer().AddNote(QPointF(100, 100), QPointF(400, 200),
                                           QStringLiteral("移动我"), qRgb(255, 0, 0), 2.0);
    scene.Tool().OnToolCommand(TOOL_NONE, TOOL_ARROW);
    std::vector<double> steps;
    int step = 0, stroke = 0;
    const auto at = [&](int s) { return StrokePoint(stroke, s) - QPoint(100, 50); };
    const auto grab = [&]
    {
        const QRectF box =
            scene.Layer().PageToWindow().mapRect(scene.Layer().Object(note)->PageBounds());
        scene.Tool().MousePress(box.center().toPoint());
    };
    grab();
    scene.Repaint(scene.TakeDirty());
    QPoint last = scene.Layer()
                      .PageToWindow()
                      .mapRect(scene.Layer().Object(note)->PageBounds())
                      .center()
                      .toPoint();
    for (auto _ : state)
    {
        if (++step > kStrokeSteps)
        {
            state.PauseTiming();
            scene.Tool().MouseRelease(last);
            step = 1;
            ++stroke;
            grab();
            last = scene.Layer()
                       .PageToWindow()
                       .mapRect(scene.Layer().Object(note)->PageBounds())
                       .center()
                       .toPoint();
            scene.Repaint(scene.TakeDirty());
            state.ResumeTiming();
        }
        const QPoint next = at(step);
        const double start = Now();
        scene.Tool().MouseMove(next);
        scene.Repaint(scene.TakeDirty());
        const double took = Now() - start;
        last = next;
        steps.push_back(took);
        state.SetIterationTime(took);
    }
    Record("moving a note", steps, state);
}

BENCHMARK(BM_FreeLineDrag)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3000);
BENCHMARK(BM_RectangleDrag)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3000);
BENCHMARK(BM_LineDrag)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3000);
BENCHMARK(BM_MoveDrag)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3000);
BENCHMARK(BM_FreeLineDragFullRepaint)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(600);
} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                    : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    bool met = true;
    std::printf("\none repaint during a drag, %d objects on a %dx%d page:\n", kObjects, kWidth,
                kHeight);
    for (const auto& [name, f] : g_figures)
    {
        const bool anchor = name.find("anchor") != std::string::npos;
        const bool ok = anchor || f.median <= kTargetMs;
        met = met && ok;
        std::printf("  %-34s median %.3f ms  p95 %.3f ms  max %.3f ms%s\n", name.c_str(), f.median,
                    f.p95, f.worst,
                    anchor ? "" : (ok ? "  target <= 8 ms met" : "  target <= 8 ms MISSED"));
    }
    return met ? 0 : 1;
}
