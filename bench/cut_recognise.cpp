// The cut and recognition tools' figures, in one run each beside its anchor:
//   - a cut of a whole 300-dpi A4 page shown at 200 % (the arithmetic, the copy and the clipboard)
//     against a bare QImage::copy of the same page and a clipboard set; target ≤ 1.2 ×;
//   - recognition of a 1,000 × 300 region of printed Chinese through the plug-in, and the longest
//     gap between two repaints of a window while it runs on the worker; target ≤ 16 ms.
//   qvx_bench_cut_recognise [path of libauxlet.so]
// Exits 1 when a target is missed.
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLibrary>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include "bench/BenchProcess.h"
#include "view/CRecognizer.h"
#include "view/CRegionTool.h"

namespace
{
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

QImage ScannedPage()
{
    QImage page(2480, 3508, QImage::Format_RGB32);
    page.fill(QColor(245, 243, 236));
    QPainter p(&page);
    for (int y = 300; y < 3200; y += 60)
        p.fillRect(250, y, 1980, 22, QColor(40, 40, 40));
    return page;
}

QImage ChineseRegion()
{
    QImage image(1000, 300, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    QFont font("WenQuanYi Zen Hei");
    font.setPixelSize(40);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(QRect(20, 20, 960, 260), Qt::TextWordWrap,
               QString::fromUtf8("书是人类进步的阶梯。读书使人明智，使人聪慧，使人高尚。"
                                 "澄页阅读器为读者提供方便的阅读方式。"));
    return image;
}

// Counts the gaps between paints of a window that asks to be repainted all the time.
class CPaintClock final : public QWidget
{
public:
    QElapsedTimer clock;
    qint64 last = -1;
    qint64 worst = 0;
    int paints = 0;
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), paints % 2 ? Qt::white : Qt::lightGray);
        const qint64 now = clock.nsecsElapsed();
        if (last >= 0)
            worst = std::max(worst, now - last);
        last = now;
        ++paints;
    }
};
} // namespace

int main(int argc, char** argv)
{
    qputenv("OMP_THREAD_LIMIT", "1");
    QApplication app(argc, argv);
    bool ok = true;

    // ---- cut ----
    const QImage page = ScannedPage();
    const QRect shown(0, 0, page.width() * 2, page.height() * 2);
    QClipboard* clipboard = QGuiApplication::clipboard();
    std::vector<double> cut, bare, cutCpu, bareCpu;
    for (int i = 0; i < 15; ++i)
    {
        QElapsedTimer t;
        double cpu = ProcessCpuMs();
        t.start();
        const QRect r = CRegionTool::ImageSourceRect(
            shown.topLeft(), shown.bottomRight() + QPoint(1, 1), shown, page.size(), {2.0f, 200});
        const QString text = CRegionTool::CopyToClipboard(CRegionTool::Extract(page, r));
        cut.push_back(t.nsecsElapsed() / 1e6);
        cutCpu.push_back(ProcessCpuMs() - cpu);
        if (text != CRegionTool::SuccessText() || r.size() != page.size())
            ok = false;
        clipboard->clear();
        cpu = ProcessCpuMs();
        t.restart();
        clipboard->setImage(page.copy(page.rect()));
        bare.push_back(t.nsecsElapsed() / 1e6);
        bareCpu.push_back(ProcessCpuMs() - cpu);
        clipboard->clear();
    }
    const double ratio = Median(cut) / Median(bare);
    std::printf(
        "cut of a 2480x3508 page at 200 %%: median %.2f ms, processor time %.2f ms; anchor copy + clipboard %.2f ms, "
        "processor time %.2f ms; ratio %.2f (target <= 1.2)\n",
        Median(cut), Median(cutCpu), Median(bare), Median(bareCpu), ratio);
    ok = ok && ratio <= 1.2;

    // ---- recognition ----
    QLibrary library(argc > 1 ? QString::fromLocal8Bit(argv[1])
                              : QCoreApplication::applicationDirPath() + "/libauxlet.so");
    auto entry = library.load() ? CRecognizer::EntryOf(library) : nullptr;
    if (!entry)
    {
        std::printf("recognition: plug-in not found (%s)\n", qPrintable(library.errorString()));
        return 1;
    }
    const QImage region = ChineseRegion();
    QElapsedTimer first;
    const double firstCpu = ProcessCpuMs();
    first.start();
    const QString warm = CRecognizer::RecogniseNow(entry, region); // loads the models once
    const double loadMs = first.nsecsElapsed() / 1e6, loadCpu = ProcessCpuMs() - firstCpu;
    std::vector<double> runs, runsCpu;
    for (int i = 0; i < 5; ++i)
    {
        QElapsedTimer t;
        const double cpu = ProcessCpuMs();
        t.start();
        CRecognizer::RecogniseNow(entry, region);
        runs.push_back(t.nsecsElapsed() / 1e6);
        runsCpu.push_back(ProcessCpuMs() - cpu);
    }
    std::printf(
        "recognition of 1000x300 Chinese: first call (models loaded) %.0f ms, processor time %.0f ms; then median "
        "%.0f ms, processor time %.0f ms; %lld characters read\n",
        loadMs, loadCpu, Median(runs), Median(runsCpu), static_cast<long long>(warm.simplified().size()));

    CRecognizer::SetEntry(entry);
    CPaintClock window;
    window.resize(400, 300);
    window.show();
    QTimer pump;
    QObject::connect(&pump, &QTimer::timeout, &window, [&] { window.update(); });
    pump.start(1);
    bool finished = false;
    window.clock.start();
    CRecognizer::Instance().Start(region, [&](const QString&) { finished = true; });
    while (!finished)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    pump.stop();
    const double worstMs = window.worst / 1e6;
    std::printf("window during recognition: %d repaints, longest gap %.1f ms (target <= 16)\n",
                window.paints, worstMs);
    ok = ok && worstMs <= 16.0;
    CRecognizer::SetEntry(nullptr);
    return ok ? 0 : 1;
}
