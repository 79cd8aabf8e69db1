// Key to page while the thumbnail panel fills: the reader turns A4 pages scanned at 300 dpi in a
// 1920 x 1080 view while a panel beside it makes thumbnails of another book's A4 pages (its tile
// cache empty, a screen further down just before each key), against the same turns with the
// panel hidden and idle, in alternate rounds. From the command to the painted page.
//   qvx_bench_turns_thumbnails [ROUNDS]
// Two kinds of turn: the next page after a second on one (read ahead meanwhile), and a cold jump
// to a page nothing of which is decoded. Prints the figures beside their anchor; exit 1 when a
// turn while reading misses 33 ms at p95 or a cold jump with the panel filling takes more than
// 1.5 times as long (median) as without.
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
#include "bench/BenchProcess.h"
#include "book/CBook.h"
#include "book/platform/CPageLoader.h"
#include "document/CReaderDoc.h"
#include "kit/CommandIds.h"
#include "tests/support/CPackageBuilder.h"
#include "tests/support/CQuietFrameLink.h"
#include "view/CPageViewCore.h"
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
    // As the programs do, before any thread starts.
    SetPageMemoryPolicy();
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true); // settings and positions stay out of the profile
    const int rounds = argc > 1 ? std::max(4, atoi(argv[1])) : 12;
    QTemporaryDir dir;
    QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + "/thumbnails").removeRecursively();

    const QString readerBook = dir.filePath("reader.hvx");
    const QString panelBook = dir.filePath("panel.hvx");
    const QByteArray jpeg = CPackageBuilder::DrawPage("T00001_00.WQP", kA4At300, "JPEG", 85);
    CPackageBuilder reader;
    reader.Sections(0, 0, 0, 1, kReaderPages, 0, 0, 0).PageImages(kA4At300, "JPEG", 85);
    CPackageBuilder panel;
    panel.Sections(0, 0, 0, 1, kPanelPages, 0, 0, 0).PageImages(QSize(8, 8));
    QList<ThumbnailItem> items;
    for (int page = 1; page <= std::max(kReaderPages, kPanelPages); ++page)
    {
        const QString entry = PageImageEntryName(MakePageCode(SectionText, page));
        // The same scanned page on every page of the panel's book: each costs a whole decode
        // all the same.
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
    view.viewport()->grab();

    CThumbnailPanel thumbnails;
    thumbnails.resize(420, 1080);
    const QString source = QFileInfo(panelBook).canonicalFilePath();
    int fresh = 0;
    thumbnails.SetBook(source, QString("%1").arg(fresh, 40, 16, QChar('0')), items);

    // [kind][filling]: kind 0 a turn while reading (a second on the page, its neighbour read
    // ahead meanwhile), kind 1 a cold jump (nothing of the page decoded).
    std::vector<double> wall[2][2], cpu[2][2];
    int made = 0; // pages decoded for thumbnails, over every fill of the panel
    int far = 0;
    for (int round = 0; round < rounds; ++round)
        for (int kind = 0; kind < 2; ++kind)
            for (int fill = 1; fill >= 0; --fill)
            {
                if (!fill)
                {
                    thumbnails.hide();
                    thumbnails.WaitForIdle(30000);
                }
                QString target;
                if (kind == 0)
                {
                    if (!doc.Book()->CanGoForward())
                        view.OnCommand(ID_FIRST);
                    Dwell(1000);
                }
                else
                {
                    if (CPageLoader* loader = view.Core().Loader())
                    {
                        Dwell(300);
                        loader->WaitForIdle(30000);
                        QCoreApplication::processEvents();
                        loader->Cache().Clear();
                    }
                    far = (far + 5) % kReaderPages;
                    target = PageImageEntryName(MakePageCode(SectionText, far + 1));
                }
                if (fill)
                {
                    // Rows not made yet come into sight just before the key: a screen of their
                    // pages is being decoded as it comes. Past the end, the panel starts again on
                    // an empty tile cache.
                    thumbnails.show();
                    QScrollBar* bar = thumbnails.View()->verticalScrollBar();
                    if (bar->value() >= bar->maximum())
                    {
                        made += thumbnails.DecodeRequests();
                        thumbnails.SetBook(source, QString("%1").arg(++fresh, 40, 16, QChar('0')), items);
                        bar->setValue(0);
                    }
                    else
                        bar->setValue(bar->value() + thumbnails.View()->viewport()->height());
                    thumbnails.View()->viewport()->repaint();
                    Dwell(20);
                }
                const double cpuStart = ProcessCpuMs();
                QElapsedTimer t;
                t.start();
                if (kind == 0)
                    view.OnCommand(ID_NEXT);
                else
                    view.GoToPage(target);
                if (!WaitForPaintedPage(view, doc.Book()->CurrentImageEntry(), t))
                {
                    std::fprintf(stderr, "the page asked for (%s) was not painted\n",
                                 qPrintable(doc.Book()->CurrentImageEntry()));
                    return 2;
                }
                wall[kind][fill].push_back(Ms(t));
                cpu[kind][fill].push_back(ProcessCpuMs() - cpuStart);
            }
    made += thumbnails.DecodeRequests();
    bool met = true;
    const char* names[2] = {"turn while reading (1 s on the page)", "cold jump (nothing decoded)"};
    for (int kind = 0; kind < 2; ++kind)
    {
        const double filling = Percentile(wall[kind][1], 0.5), idle = Percentile(wall[kind][0], 0.5);
        const double ratio = idle > 0 ? filling / idle : -1;
        // A turn while reading is a millisecond or two: a ratio of such is noise, its p95 tells.
        const bool ok = kind == 0 ? Percentile(wall[kind][1], 0.95) <= 33.0 : ratio > 0 && ratio <= 1.5;
        met = met && ok;
        std::printf("key to page while the thumbnail panel fills, %s, A4 at 300 dpi, %d rounds: median %.1f ms "
                    "(p95 %.1f), processor time %.1f ms  beside the panel idle: median %.1f ms (p95 %.1f), processor "
                    "time %.1f ms  ratio %.2f  target %s  %s\n",
                    names[kind], rounds, filling, Percentile(wall[kind][1], 0.95), Percentile(cpu[kind][1], 0.5), idle,
                    Percentile(wall[kind][0], 0.95), Percentile(cpu[kind][0], 0.5), ratio,
                    kind == 0 ? "p95 <= 33 ms" : "median <= 1.5 x idle", ok ? "met" : "MISSED");
    }
    std::printf("(%d thumbnails made while the panel filled, over %d turns)\n", made, 2 * rounds);
    return met ? 0 : 1;
}
