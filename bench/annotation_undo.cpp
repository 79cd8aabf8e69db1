// Undo and redo of one annotation edit on a page that holds 200 objects: the time of one step,
// as the 撤销批注 command takes it (the layer put back and its repaint region reported).
//   qvx_bench_annotation_undo
// Prints the median and worst time of one step and exits 1 when the median misses 2 ms.
#include <QApplication>
#include <QRandomGenerator>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

#include "bench/BenchProcess.h"
#include "tests/support/CHeldLayer.h"
#include "book/platform/CAnnContainer.h"
#include "kit/CommandIds.h"
#include "view/CAnnotationTool.h"

namespace
{
constexpr int kObjects = 200;
constexpr int kSteps = 400;
constexpr double kTargetMs = 2.0;

double Now()
{
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    CHeldLayer slot;
    slot.pageShown = true;
    slot.annotation = std::make_unique<CAnnContainer>();
    QRandomGenerator random(7);
    for (int i = 0; i < kObjects; ++i)
    {
        const QPointF a(random.bounded(1800), random.bounded(1000));
        QList<QPointF> stroke;
        for (int p = 0; p < 40; ++p)
            stroke << a + QPointF(p * 2, random.bounded(20));
        if (i % 2)
            slot.annotation->AddFreeLine(stroke, 0xFFFF0000, 2.0);
        else
            slot.annotation->AddRectangle(a, a + QPointF(80, 60), 0xFF0000FF, 2.0);
    }
    CAnnotationTool tool;
    tool.InitAnnotation(slot, QSize(1920, 1080), QSizeF(96, 96), TOOL_LINE, 0xFF00FF00, 2.0);
    // Edits to step through.
    for (int i = 0; i < 20; ++i)
    {
        tool.MousePress(QPoint(100 + i * 10, 100));
        tool.MouseMove(QPoint(400 + i * 10, 300));
        tool.MouseRelease(QPoint(400 + i * 10, 300));
    }
    std::vector<double> times, cpu;
    times.reserve(kSteps);
    cpu.reserve(kSteps);
    for (int i = 0; i < kSteps; ++i)
    {
        const bool undo = (i / 20) % 2 == 0;
        const double start = Now(), cpuStart = ProcessCpuMs();
        const bool stepped = undo ? tool.Undo() : tool.Redo();
        times.push_back(Now() - start);
        cpu.push_back(ProcessCpuMs() - cpuStart);
        if (!stepped)
        {
            std::fprintf(stderr, "step %d did not happen\n", i);
            return 2;
        }
    }
    std::sort(times.begin(), times.end());
    std::sort(cpu.begin(), cpu.end());
    const double median = times[times.size() / 2];
    std::printf("annotation undo/redo, %d objects: median %.3f ms, worst %.3f ms, processor time median %.3f ms "
                "(target %.1f ms)\n",
                kObjects, median, times.back(), cpu[cpu.size() / 2], kTargetMs);
    return median <= kTargetMs ? 0 : 1;
}
