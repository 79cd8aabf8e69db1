// Drawing with the mouse in the reader window, on a page that holds 200 annotation objects, in a
// 1920x1080 window: a book is open in a CReaderView, the tool is chosen by its command, and mouse
// events go to the view's viewport as the window system delivers them. Each drag step is timed
// from the mouse move to the end of the repaint it caused: the event loop runs until the
// viewport has been painted by CReaderView::paintEvent (layout, page lock, background, page, the
// layer) and flushed.
//
// Anchor, in the same loop: every other step of the same drag repaints the whole viewport
// through the same paint event and flush (the move, then update() of the viewport). It is the
// same code path, page, layer and window, and differs only in what is repainted, so it shows
// what repainting only the region the automation reports is worth, and what a view that
// repainted everything on every move would cost.
//   qvx_bench_annotation
// Prints the median, 95th percentile and worst of one step per drag kind beside the anchor's;
// exit 1 when a median misses 8 ms.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMouseEvent>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <utility>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

#include "bench/BenchProcess.h"
#include "book/CBook.h"
#include "book/platform/CAnnContainer.h"
#include "document/CReaderDoc.h"
#include "kit/CommandIds.h"
#include "tests/support/CPackageBuilder.h"
#include "tests/support/CQuietFrameLink.h"
#include "view/CAnnotationTool.h"
#include "view/CReaderView.h"

namespace
{
constexpr QSize kWindow(1920, 1080);
constexpr QSize kPage(1920, 1080);
constexpr int kObjects = 200;
constexpr int kStrokeSteps = 300; // figure and anchor steps together
constexpr int kStrokes = 4;
constexpr double kTargetMs = 8.0;

QByteArray ManyObjectsLayer()
{
    CAnnContainer layer;
    QRandomGenerator random(11);
    const auto point = [&] { return QPointF(random.bounded(kPage.width()), random.bounded(kPage.height())); };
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
                stroke.append(stroke.last() + QPointF(random.bounded(9) - 4, random.bounded(9) - 4));
            layer.AddFreeLine(stroke, c, w);
            break;
        }
        case 2:
            layer.AddRectangle(a, b, c, w);
            break;
        default:
            layer.AddNote(a, a + QPointF(180, 60), QStringLiteral("第%1条批注：重要的一段").arg(i), c, w);
            break;
        }
    }
    QByteArray bytes;
    layer.SaveToBuffer(bytes);
    return bytes;
}

using CNoFrame = CQuietFrameLink;

// Counts the viewport's paint events, so a step ends when its repaint has happened.
class CPaintCounter final : public QObject
{
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

struct Figures
{
    double median = 0, p95 = 0, worst = 0;
    double cpu = 0; // the median processor time of the process over a step
};

Figures Summarise(std::vector<double> steps, std::vector<double> cpu)
{
    Figures f;
    if (steps.empty())
        return f;
    std::sort(cpu.begin(), cpu.end());
    f.cpu = cpu.empty() ? 0 : cpu[cpu.size() / 2];
    std::sort(steps.begin(), steps.end());
    f.median = steps[steps.size() / 2];
    f.p95 = steps[std::min(steps.size() - 1, steps.size() * 95 / 100)];
    f.worst = steps.back();
    return f;
}

double Ms(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// The reader window with the book open on its page of 200 objects.
class CWindow
{
public:
    explicit CWindow(const QString& package)
    {
        m_view.resize(kWindow);
        m_view.show();
        m_doc.OnOpenDocument(package);
        m_doc.UpdateAllViews();
        m_ok = m_view.WaitForPage() && m_view.AnnotationLayer() &&
               m_view.AnnotationLayer()->Count() == kObjects;
        m_view.viewport()->installEventFilter(&m_counter);
        QObject::connect(&m_view.Automation(), &CAnnotationTool::Dirty, [this] { ++m_dirty; });
        Settle();
    }
    bool Ok() const { return m_ok; }
    CReaderView& View() { return m_view; }
    QWidget* Port() { return m_view.viewport(); }

    // Where a point of the page is in the window.
    QPoint OnWindow(QPointF page) const
    {
        return m_view.AnnotationLayer()->PageToWindow().map(page).toPoint();
    }

    void Send(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, QPointF(at), QPointF(Port()->mapToGlobal(at)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(Port(), &event);
    }

    // One step of a drag: the move, and the repaint it asked for (or, wholeViewport, a repaint
    // of all of it), through the event loop as the window system would have them. Milliseconds.
    double Step(QPoint at, bool wholeViewport)
    {
        const int paints = m_counter.paints;
        const int dirty = m_dirty;
        QElapsedTimer t;
        const double cpu = ProcessCpuMs();
        t.start();
        Send(QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
        if (wholeViewport)
            Port()->update();
        if (wholeViewport || m_dirty != dirty)
            while (m_counter.paints == paints && t.elapsed() < 5000)
                QCoreApplication::processEvents();
        const double ms = Ms(t);
        m_lastCpu = ProcessCpuMs() - cpu;
        if (!wholeViewport && m_counter.paints != paints)
            ++m_paintedSteps;
        return ms;
    }
    // Figure steps that ended with a paint of the viewport (a step whose move changed nothing
    // on screen has none to wait for).
    int TakePaintedSteps() { return std::exchange(m_paintedSteps, 0); }
    // The processor time of the last step.
    double LastCpu() const { return m_lastCpu; }

    // Between strokes: pending repaints done and the finished stroke journaled, untimed.
    void Settle()
    {
        QCoreApplication::processEvents();
        while (m_view.JournalPending())
        {
            QEventLoop loop;
            QTimer::singleShot(50, &loop, &QEventLoop::quit);
            loop.exec();
        }
        QCoreApplication::processEvents();
    }

private:
    CReaderDoc m_doc;
    CNoFrame m_frame;
    CReaderView m_view{&m_doc, &m_frame};
    CPaintCounter m_counter;
    int m_dirty = 0;
    int m_paintedSteps = 0;
    double m_lastCpu = 0;
    bool m_ok = false;
};

// A wavy stroke over most of the page, in page coordinates.
QPointF StrokePoint(int stroke, int step)
{
    const double t = static_cast<double>(step) / kStrokeSteps;
    const double x = 200 + t * (kPage.width() - 400);
    const double y = 200 + (stroke * 97) % 600 + 120 * std::sin(t * 18.0);
    return {x, y};
}

struct Result
{
    const char* name;
    Figures figure, anchor;
    int steps = 0, painted = 0;
};

// Drawing with a tool: press, kStrokeSteps moves (even steps the figure, odd the anchor),
// release; the stroke is taken away again so the page keeps its 200 objects.
Result Draw(CWindow& w, int command, const char* name)
{
    w.View().OnCommand(command);
    std::vector<double> figure, anchor, figureCpu, anchorCpu;
    for (int stroke = 0; stroke < kStrokes; ++stroke)
    {
        w.Send(QEvent::MouseButtonPress, w.OnWindow(StrokePoint(stroke, 0)), Qt::LeftButton, Qt::LeftButton);
        QCoreApplication::processEvents();
        for (int step = 1; step <= kStrokeSteps; ++step)
        {
            (step % 2 ? figure : anchor).push_back(w.Step(w.OnWindow(StrokePoint(stroke, step)), step % 2 == 0));
            (step % 2 ? figureCpu : anchorCpu).push_back(w.LastCpu());
        }
        w.Send(QEvent::MouseButtonRelease, w.OnWindow(StrokePoint(stroke, kStrokeSteps)), Qt::LeftButton,
               Qt::NoButton);
        CAnnContainer* layer = w.View().AnnotationLayer();
        if (layer->Count() > kObjects)
            layer->RemoveObject(layer->Count() - 1);
        w.Port()->update();
        w.Settle();
    }
    w.View().OnCommand(command); // chosen again: off
    return {name, Summarise(figure, figureCpu), Summarise(anchor, anchorCpu), int(figure.size()), w.TakePaintedSteps()};
}

// Moving a note across the page with the arrow tool.
Result MoveNote(CWindow& w)
{
    CAnnContainer* layer = w.View().AnnotationLayer();
    const int note = layer->AddNote(QPointF(100, 100), QPointF(400, 200), QStringLiteral("移动我"), qRgb(255, 0, 0), 2.0);
    w.Port()->update();
    w.Settle();
    w.View().OnCommand(ID_NOTES_ARROW);
    std::vector<double> figure, anchor, figureCpu, anchorCpu;
    for (int stroke = 0; stroke < kStrokes; ++stroke)
    {
        const QPoint grab = w.OnWindow(layer->Object(note)->PageBounds().center());
        w.Send(QEvent::MouseButtonPress, grab, Qt::LeftButton, Qt::LeftButton);
        QCoreApplication::processEvents();
        QPoint last = grab;
        for (int step = 1; step <= kStrokeSteps; ++step)
        {
            last = w.OnWindow(StrokePoint(stroke, step) - QPointF(100, 50));
            (step % 2 ? figure : anchor).push_back(w.Step(last, step % 2 == 0));
            (step % 2 ? figureCpu : anchorCpu).push_back(w.LastCpu());
        }
        w.Send(QEvent::MouseButtonRelease, last, Qt::LeftButton, Qt::NoButton);
        w.Settle();
    }
    w.View().OnCommand(ID_NOTES_ARROW);
    return {"moving a note", Summarise(figure, figureCpu), Summarise(anchor, anchorCpu), int(figure.size()),
            w.TakePaintedSteps()};
}
} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The reader's profile, journals and reading positions stay out of the user's own.
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir dir;
    const QString package = dir.filePath("drag.hvx");
    if (!CPackageBuilder()
             .Sections(0, 0, 0, 1, 1, 0, 0, 0)
             .PageImages(kPage, "JPEG", 85)
             .Entry("T00001_00.ANN", ManyObjectsLayer())
             .Write(package))
    {
        std::fprintf(stderr, "qvx_bench_annotation: cannot write %s\n", qPrintable(package));
        return 2;
    }
    CWindow window(package);
    if (!window.Ok())
    {
        std::fprintf(stderr, "qvx_bench_annotation: the page and its %d objects did not open\n", kObjects);
        return 2;
    }
    const Result results[] = {
        Draw(window, ID_NOTES_FREELINE, "free line"),
        Draw(window, ID_NOTES_RECT, "rectangle"),
        Draw(window, ID_NOTES_LINE, "straight line"),
        MoveNote(window),
    };

    bool met = true;
    std::printf("one drag step in the reader window, move to painted and flushed viewport, %d objects, %dx%d "
                "(%s):\n",
                kObjects, kWindow.width(), kWindow.height(), qPrintable(QGuiApplication::platformName()));
    window.TakePaintedSteps();
    for (const Result& r : results)
    {
        const bool ok = r.figure.median <= kTargetMs;
        met = met && ok;
        std::printf("  %-14s median %.3f ms  p95 %.3f ms  max %.3f ms  processor time median %.3f ms  (anchor, whole "
                    "viewport repainted: median %.3f ms  p95 %.3f ms  max %.3f ms  processor time median %.3f ms)  "
                    "target <= %.0f ms %s\n",
                    r.name, r.figure.median, r.figure.p95, r.figure.worst, r.figure.cpu, r.anchor.median,
                    r.anchor.p95, r.anchor.worst, r.anchor.cpu, kTargetMs, ok ? "met" : "MISSED");
        std::printf("  %-14s %d of %d steps repainted the viewport\n", "", r.painted, r.steps);
    }
    return met ? 0 : 1;
}
