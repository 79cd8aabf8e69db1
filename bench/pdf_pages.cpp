// PDF-kind pages, each figure beside its anchor measured in turns in the same run:
//   render of a text-heavy A4 page at fit width on 1920x1080 by the page loader (parse + render,
//   and a re-render of the kept page) against a bare Poppler-Qt6 render at the same dpi;
//   the first frame painted after a zoom step (the previous rendering scaled; target 16 ms) and
//   the sharp rendering, timed from the zoom step, against the bare render at its dpi;
//   search of a 1,000-page book for a word on its last page against pdftotext of the same pages
//   as one merged PDF, with the longest gap between the window's repaints meanwhile;
//   a selection drag's repaint on a page of 5,000 characters (target 4 ms median).
// Beside each clock figure, the processor time of the same work (all the process's threads; an
// anchor program's own). The search is taken in interleaved rounds with pdftotext.
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <poppler-qt6.h>
#include <vector>

#include "book/CBook.h"
#include "book/CBookSearch.h"
#include "book/CPackageWriter.h"
#include "base/PageAddress.h"
#include "bench/BenchProcess.h"
#include "book/platform/CPagewrightImage.h"
#include "document/CReaderDoc.h"
#include "base/CUserPrompt.h"
#include "tests/support/CQuietFrameLink.h"
#include "view/CFindBar.h"
#include "view/CPageViewCore.h"
#include "view/CReaderView.h"
#include "view/CBookView.h"

namespace
{
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double Ms(QElapsedTimer& t)
{
    return t.nsecsElapsed() / 1e6;
}

const char* kLine = "天下大势，分久必合，合久必分。The empire, long divided, must unite; 周末七国分争。";

// Pages of lines of text; lineCount lines at fontPx on A4, or fewer on the last page.
QByteArray TextPages(int pages, int lineCount, int fontPx, const QString& lastPageWord = {})
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter p(&writer);
    QFont font("WenQuanYi Zen Hei");
    font.setPixelSize(fontPx);
    p.setFont(font);
    for (int page = 0; page < pages; ++page)
    {
        if (page > 0)
            writer.newPage();
        for (int i = 0; i < lineCount; ++i)
            p.drawText(QPointF(30, 30 + i * (fontPx + 2)), QString::fromUtf8(kLine));
        if (page == pages - 1 && !lastPageWord.isEmpty())
            p.drawText(QPointF(30, 820), lastPageWord);
    }
    p.end();
    return bytes;
}

void Report(const char* name, double figure, double anchor, const char* unit, const char* target)
{
    std::printf("%-44s %10.2f %s   anchor %10.2f %s   ratio %5.2f   (%s)\n", name, figure, unit, anchor, unit,
                anchor > 0 ? figure / anchor : 0.0, target);
}

// The processor time of the figure above, beside its anchor's (none: -1).
void ReportCpu(double cpu, double anchorCpu)
{
    if (anchorCpu >= 0)
        std::printf("%-44s %10.2f ms   anchor %10.2f ms   ratio %5.2f\n", "  processor time", cpu, anchorCpu,
                    anchorCpu > 0 ? cpu / anchorCpu : 0.0);
    else
        std::printf("%-44s %10.2f ms\n", "  processor time", cpu);
}

// Clock and processor time of one piece of work, from here to Stop.
struct Timing
{
    QElapsedTimer clock;
    double cpuStart = ProcessCpuMs();
    Timing() { clock.start(); }
    void Stop(std::vector<double>& wall, std::vector<double>& cpu)
    {
        wall.push_back(clock.nsecsElapsed() / 1e6);
        cpu.push_back(ProcessCpuMs() - cpuStart);
    }
};

using CQuietFrame = CQuietFrameLink;

class CSilentPrompt final : public CUserPrompt
{
public:
    void Message(const QString&) override {}
    bool YesNo(const QString&) override { return false; }
    bool OkCancel(const QString&) override { return false; }
};
} // namespace

int main(int argc, char** argv)
{
    // The programs' memory policy, as the reader runs (page-sized blocks as mappings of their own).
    PrepareBenchProcess();
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir work;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, work.filePath("config"));
    CSilentPrompt prompt;
    CUserPrompt::Install(&prompt);
    const int rounds = 15;

    // ---- render at fit width: 1920 wide less the page bar, about 1500 pixels of A4 ----
    const QByteArray page = TextPages(1, 60, 11);
    const double dpi = 1500.0 / (595.0 / 72.0);
    // Figure and anchor in one loop, on the same bytes, at the same (integral) dpi the loader is
    // given, with the hints the loader sets.
    {
        const int loaderDpi = int(dpi);
        std::vector<double> loader, rerender, bare, bareRender, chars;
        std::vector<double> loaderCpu, rerenderCpu, bareCpu, bareRenderCpu, charsCpu;
        auto doc = Poppler::Document::loadFromData(page);
        doc->setRenderHint(Poppler::Document::Antialiasing);
        doc->setRenderHint(Poppler::Document::TextAntialiasing);
        auto popplerPage = doc->page(0);
        int code = 0;
        const auto kept = CPdfPageDocument::Parse(page, code);
        // Each pair in both orders, so neither side gains by going first.
        for (int i = 0; i < 2 * rounds; ++i)
        {
            const auto measureLoader = [&]
            {
                Timing t;
                CPagewrightImage fresh;
                QImage a;
                fresh.LoadMemory(page, a, loaderDpi, 1);
                t.Stop(loader, loaderCpu);
                // The characters come after the page, on a worker: not on the way to it.
                Timing c;
                (void)fresh.GetCharCount();
                c.Stop(chars, charsCpu);
            };
            const auto measureBare = [&]
            {
                Timing t;
                auto d = Poppler::Document::loadFromData(page);
                d->setRenderHint(Poppler::Document::Antialiasing);
                d->setRenderHint(Poppler::Document::TextAntialiasing);
                QImage c = d->page(0)->renderToImage(loaderDpi, loaderDpi);
                t.Stop(bare, bareCpu);
            };
            const auto measureKept = [&]
            {
                Timing t;
                QImage b;
                kept->Render(loaderDpi, loaderDpi, b, nullptr);
                t.Stop(rerender, rerenderCpu);
            };
            const auto measureBareKept = [&]
            {
                Timing t;
                QImage e = popplerPage->renderToImage(loaderDpi, loaderDpi);
                t.Stop(bareRender, bareRenderCpu);
            };
            if (i % 2)
            {
                measureBare();
                measureLoader();
                measureBareKept();
                measureKept();
            }
            else
            {
                measureLoader();
                measureBare();
                measureKept();
                measureBareKept();
            }
        }
        Report("load + render, text-heavy A4 at fit width", Median(loader), Median(bare), "ms", "<= 1.1x");
        ReportCpu(Median(loaderCpu), Median(bareCpu));
        Report("re-render of the kept page", Median(rerender), Median(bareRender), "ms", "<= 1.1x");
        ReportCpu(Median(rerenderCpu), Median(bareRenderCpu));
        std::printf("%-44s %10.2f ms   (once per page, after its first rendering)\n",
                    "characters of that page", Median(chars));
        ReportCpu(Median(charsCpu), -1);
    }

    // ---- the reader window: zoom's first frame, the sharp render, the selection drag ----
    const QString dense = work.filePath("dense.kvx");
    PackageMetadata m;
    m.title = "bench";
    m.textStart = 1;
    m.textEnd = 1;
    m.pageNumber = 1;
    // About 5,000 characters: 100 lines of 50.
    CPackageWriter::Write(dense, m, {{"T00001_00.WQP", TextPages(1, 100, 6)}});
    {
        CReaderDoc doc;
        CQuietFrame frame;
        CReaderView view(&doc, &frame);
        view.resize(1500, 1000);
        // Like with like: the bare render has no paper image blended in. Off before the book
        // opens, so the page is not rendered again for the change.
        view.Core().SetPaper(false);
        view.show();
        (void)QTest::qWaitForWindowExposed(&view);
        doc.OnOpenDocument(dense);
        doc.UpdateAllViews();
        (void)view.WaitForPage(); // the page comes through the page loader
        CBookView& pdf = *view.PageView();
        const auto settle = [&] {
            (void)view.WaitForPage();
            view.viewport()->repaint();
            (void)QTest::qWaitFor([&] { return !pdf.RenderPending(); }, 10000);
            view.viewport()->repaint();
        };
        settle();
        // The loader's page at 96 dpi, then one rendering at the scale shown.
        const int rendersAtOpen = doc.Book()->PdfPage()->RenderCount();
        // The bare anchor on its own parsed page, kept and used before like the reader's.
        auto bareDoc = Poppler::Document::loadFromData(doc.Book()->PdfPage()->Data());
        bareDoc->setRenderHint(Poppler::Document::Antialiasing);
        bareDoc->setRenderHint(Poppler::Document::TextAntialiasing);
        auto barePage = bareDoc->page(0);
        (void)barePage->renderToImage(96, 96);
        std::vector<double> firstFrame, sharp, bareAtScale, firstFrameCpu, sharpCpu, bareAtScaleCpu;
        int rendersWhileZooming = 0;
        for (int i = 0; i < 6; ++i)
        {
            const int before = doc.Book()->PdfPage()->RenderCount();
            Timing t;
            view.OnCommand(i % 2 ? ID_ZOOM_OUT : ID_ZOOM_IN);
            view.viewport()->repaint();
            firstFrame.push_back(t.clock.nsecsElapsed() / 1e6);
            firstFrameCpu.push_back(ProcessCpuMs() - t.cpuStart);
            // The sharp rendering is timed from the zoom step: it starts with the first frame.
            // Waiting as the reader's event loop waits, not spinning beside the render.
            while (pdf.RenderPending() && t.clock.elapsed() < 10000)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            t.Stop(sharp, sharpCpu);
            rendersWhileZooming += doc.Book()->PdfPage()->RenderCount() - before;
            const double d = 96.0 * pdf.TextScale();
            Timing bareTiming;
            QImage c = barePage->renderToImage(d, d);
            bareTiming.Stop(bareAtScale, bareAtScaleCpu);

            view.viewport()->repaint();
        }
        Report("first frame after a zoom step", Median(firstFrame), 16.0, "ms", "<= 16 ms");
        ReportCpu(Median(firstFrameCpu), -1);
        Report("sharp rendering, from the zoom step", Median(sharp), Median(bareAtScale), "ms", "<= 1.1x");
        // A page waited for is rendered in bands on the free workers: less clock, more processor.
        ReportCpu(Median(sharpCpu), Median(bareAtScaleCpu));
        std::printf("%-44s %10d      (2: the loader's page and one at scale)\n", "renderings of the page at open",
                    rendersAtOpen);
        std::printf("%-44s %10d      (1 each)\n", "renderings per zoom step, 6 steps", rendersWhileZooming);

        // Back to the whole width, so the drag runs over text on screen.
        view.OnCommand(ID_WIDTH);
        (void)QTest::qWaitFor([&] { return !pdf.RenderPending(); }, 10000);
        view.viewport()->repaint();
        view.OnCommand(ID_TEXT_SELECT);
        const QRect dest = view.State().dest.translated(-view.ScrollPosition());
        std::vector<double> repaint, repaintCpu;
        QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, dest.topLeft() + QPoint(2, 2));
        for (int i = 1; i <= 40; ++i)
        {
            const QPoint to = dest.topLeft() + QPoint(dest.width() * i / 40, std::min(dest.height(), view.viewport()->height()) * i / 40);
            QTest::mouseMove(view.viewport(), to);
            Timing t;
            view.viewport()->repaint();
            t.Stop(repaint, repaintCpu);
        }
        QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::NoModifier, dest.center());
        std::printf("%-44s %10.2f ms   (%d characters, %d selected; <= 4 ms median)\n",
                    "selection drag repaint, median", Median(repaint), doc.Book()->GetCharList()->GetCount(),
                    int(pdf.SelectedText().size()));
        ReportCpu(Median(repaintCpu), -1);
    }

    // ---- search 1,000 pages for a word on the last one ----
    const int pages = 1000;
    const QString book = work.filePath("thousand.kvx");
    const QString merged = work.filePath("thousand.pdf");
    {
        QList<CPackageWriter::Entry> entries;
        const QByteArray plain = TextPages(1, 40, 11);
        for (int i = 1; i < pages; ++i)
            entries.append({PageImageEntryName(MakePageCode(SectionText, i)), plain});
        entries.append({PageImageEntryName(MakePageCode(SectionText, pages)), TextPages(1, 40, 11, "needleword")});
        PackageMetadata t;
        t.title = "thousand";
        t.textStart = 1;
        t.textEnd = pages;
        t.pageNumber = pages;
        CPackageWriter::Write(book, t, entries);
        QFile f(merged);
        f.open(QIODevice::WriteOnly);
        f.write(TextPages(pages, 40, 11, "needleword"));
    }
    // One search in a window of its own; with gaps, the window repaints every millisecond
    // meanwhile and the longest gaps between repaints are measured (the repaints then cost
    // processor time of their own, so the timed rounds run without them).
    struct Search
    {
        double wallMs = -1, cpuMs = -1, longestGap = 0, longestBeforeHit = 0;
        int hits = 0;
    };
    const auto searchInWindow = [&book](bool gaps)
    {
        Search result;
        CReaderDoc doc;
        CQuietFrame frame;
        CReaderView view(&doc, &frame);
        view.resize(1200, 900);
        view.show();
        (void)QTest::qWaitForWindowExposed(&view);
        doc.OnOpenDocument(book);
        doc.UpdateAllViews();
        (void)view.WaitForPage();
        view.OnCommand(ID_VIEW_FIND);
        CFindBar* bar = view.FindBar();
        bar->Edit()->setText("needleword");
        // The reader types the word: the bar is shown, laid out and painted before the search
        // starts, and the page's own rendering at the window's scale has arrived.
        QTest::qWait(200);
        QElapsedTimer gap;
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            result.longestGap = std::max(result.longestGap, Ms(gap));
            if (bar->Hits().isEmpty())
                result.longestBeforeHit = result.longestGap;
            view.viewport()->repaint();
            gap.restart();
        });
        Timing t;
        gap.start();
        if (gaps)
            ticker.start();
        bar->FindNext(true);
        // The event loop as the reader runs it: QTest's waits sleep 10 ms between their turns,
        // which would be counted as the window's own gaps.
        while (bar->Searching() && t.clock.elapsed() < 600000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        result.wallMs = t.clock.nsecsElapsed() / 1e6;
        result.cpuMs = ProcessCpuMs() - t.cpuStart;
        ticker.stop();
        result.hits = int(bar->Hits().size());
        return result;
    };
    {
        const Search watched = searchInWindow(true);
        std::vector<double> wall, cpu, anchorWall, anchorCpu;
        bool ran = true;
        // Rounds in turns with pdftotext of the same pages, in both orders.
        for (int round = 0; round < 4 && ran; ++round)
            for (int k = 0; k < 2; ++k)
                if ((k == 0) == (round % 2 == 0))
                {
                    const Search s = searchInWindow(false);
                    wall.push_back(s.wallMs);
                    cpu.push_back(s.cpuMs);
                }
                else
                {
                    const ChildRun r = RunChild({"pdftotext", merged.toStdString(), work.filePath("out.txt").toStdString()});
                    ran = r.wallMs >= 0;
                    anchorWall.push_back(r.wallMs);
                    anchorCpu.push_back(r.cpuMs);
                }
        Report("search 1,000 pages, word on the last", Median(wall), ran ? Median(anchorWall) : 0, "ms",
               ran ? "<= 1.5x pdftotext, medians of 4 rounds in turns" : "pdftotext missing");
        ReportCpu(Median(cpu), ran ? Median(anchorCpu) : -1);
        std::printf("%-44s %10.2f ms   (<= 16 ms)\n", "longest gap between repaints while searching",
                    watched.longestBeforeHit);
        std::printf("%-44s %10.2f ms   (hits %d; the turn to the hit's page included)\n",
                    "longest gap between repaints, whole search", watched.longestGap, watched.hits);
    }
    CUserPrompt::Install(nullptr);
    return 0;
}
