// Key to page while the thumbnail panel fills: the reader turns A4 pages scanned at 300 dpi in a
// 1920 x 1080 view while a panel beside it makes thumbnails of another book's A4 pages (its tile
// cache empty, a screen further down before each turn), against the same turns with the panel
// hidden and idle, in alternate rounds. From the command to the painted page.
//   qvx_bench_turns_thumbnails [ROUNDS]
// Prints the figures beside their anchor; exit 1 when the page with the panel filling takes more
// than 1.5 times as long (median) as without.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QListView>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include "app/CThumbnailPanel.h"
#include "base/PageAddress.h"
#include "book/CBook.h"
#include "document/CReaderDoc.h"
#include "kit/CommandIds.h"
#include "tests/support/CPackageBuilder.h"
#include "tests/support/CQuietFrameLink.h"
#include "view/CReaderView.h"

namespace
{
constexpr QSize kA4At300(2480, 3508);
constexpr int kReaderPages = 24;
constexpr int kPanelPages = 400;

double Ms(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

double ProcessCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

void Dwell(int msecs)
{
    QEventLoop loop;
    QTimer::singleShot(msecs, &loop, &QEventLoop::quit);
    loop.exec();
}

// The event loop as the reader runs it (sleeping until something comes) until the view has
// painted the page the book is on.
bool WaitForPaintedPage(CReaderView& view, const QString& entry, const QElapsedTimer& since)
{
    QTimer heartbeat;
    heartbeat.start(100);
    while (view.property("shownEntry").toString() != entry)
    {
        if (since.elapsed() > 10000)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(4, atoi(argv[1])) : 30;
    QTemporaryDir dir;
    QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + "/thumbnails").removeRecursively();

    const QString readerBook = dir.filePath("reader.hvx");
    const QString panelBook = dir.filePath("panel.hvx");
    const QByteArray jpeg = CPackageBuilder::DrawPage("T00001_00.WQP", kA4At300, "JPEG", 85);
    CPackageBuilder reader;
    reader.Sections(0, 0, 0, 1, kReaderPages, 0, 0, 0).PageImages(QSize(8, 8));
    CPackageBuilder panel;
    panel.Sections(0, 0, 0, 1, kPanelPages, 0, 0, 0).PageImages(QSize(8, 8));
    QList<ThumbnailItem> items;
    for (int page = 1; page <= std::max(kReaderPages, kPanelPages); ++page)
    {
        const QString entry = PageImageEntryName(MakePageCode(SectionText, page));
        // The same scanned page everywhere: each costs a whole decode all the same.
        if (page <= kReaderPages)
            reader.Missing(entry).Entry(entry, jpeg);
        if (page <= kPanelPages)
        {
            panel.Missing(entry).Entry(entry, jpeg);
            items.append({entry, SectionText, page, SectionPageLabel(SectionText, page)});
        }
    }
    if (!reader.Write(readerBook) || !panel.Write(panelBook))
        return 2;

    CReaderDoc doc;
    CQuietFrameLink frame;
    CReaderView view(&doc, &frame);
    view.resize(1920, 1080);
    view.show();
    doc.OnOpenDocument(readerBook);
    doc.UpdateAllViews();
    if (!view.WaitForPage())
        return 2;

    CThumbnailPanel thumbnails;
    thumbnails.resize(420, 1080);
    thumbnails.SetBook(QFileInfo(panelBook).canonicalFilePath(), "0123456789abcdef0123456789abcdef01234567", items);

    std::vector<double> filling, idle, fillingCpu, idleCpu;
    int madeDuring = 0;
    for (int round = 0; round < 2 * rounds; ++round)
    {
        const bool fill = round % 2 == 0;
        if (!doc.Book()->CanGoForward())
            view.OnCommand(ID_FIRST);
        if (fill)
        {
            // Rows not made yet come into sight: their pages are being decoded as the key comes.
            thumbnails.show();
            QScrollBar* bar = thumbnails.View()->verticalScrollBar();
            bar->setValue(bar->value() >= bar->maximum() ? 0 : bar->value() + thumbnails.View()->viewport()->height());
            thumbnails.View()->viewport()->repaint();
        }
        else
        {
            thumbnails.hide();
            thumbnails.WaitForIdle(30000);
        }
        // Reading ahead of the page shown settles; the thumbnails go on.
        Dwell(fill ? 60 : 400);
        const int before = thumbnails.DecodeRequests();
        const double cpuStart = ProcessCpuMs();
        QElapsedTimer t;
        t.start();
        view.OnCommand(ID_NEXT);
        if (!WaitForPaintedPage(view, doc.Book()->CurrentImageEntry(), t))
        {
            std::fprintf(stderr, "the page asked for was not painted\n");
            return 2;
        }
        (fill ? filling : idle).push_back(Ms(t));
        (fill ? fillingCpu : idleCpu).push_back(ProcessCpuMs() - cpuStart);
        if (fill)
            madeDuring += thumbnails.DecodeRequests() - before;
        if (!fill)
            Dwell(400);
    }
    const double medianFilling = Percentile(filling, 0.5), medianIdle = Percentile(idle, 0.5);
    const double ratio = medianIdle > 0 ? medianFilling / medianIdle : -1;
    const bool met = ratio > 0 && ratio <= 1.5;
    std::printf("key to page while the thumbnail panel fills (A4 at 300 dpi, %d rounds each, %d thumbnails asked "
                "during the turns): median %.1f ms (p95 %.1f), processor time %.1f ms  beside the panel idle: "
                "median %.1f ms (p95 %.1f), processor time %.1f ms  ratio %.2f  target <= 1.5  %s\n",
                rounds, madeDuring, medianFilling, Percentile(filling, 0.95), Percentile(fillingCpu, 0.5), medianIdle,
                Percentile(idle, 0.95), Percentile(idleCpu, 0.5), ratio, met ? "met" : "MISSED");
    return met ? 0 : 1;
}
