// Online reading against the stand-in service on 127.0.0.1: opening a 10,000-page plain book
// (requests, bytes against its central directory, time against opening the same package
// locally plus two round trips), one page (requests and bytes against the entry), and page
// turns with 50 ms added to every reply (how long each turn waits). Prints each figure beside
// its anchor; exit 1 when a target is missed.
#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include "bench/BenchProcess.h"
#include "book/CLocalHvxBook.h"
#include "book/COnlineHvxBook.h"
#include "service/CServiceLoan.h"
#include "book/CPackageWriter.h"
#include "book/platform/CPageLoader.h"
#include "book/platform/CZipArchive.h"
#include "base/CUserPrompt.h"
#include "service/CServiceExchange.h"
#include "tools/qvx-library/CLibraryService.h"

namespace
{
// The package, its metadata and the page names all follow this number. The names hold five digits,
// which 10,000 just fills.
constexpr int kPages = 10000;

// Makes one small page in memory. The hue follows the page number and repeats after 360, so page
// 361 looks like page 1.
QByteArray Png(int n)
{
    QImage image(64, 80, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(n % 360, 80, 230));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The central directory's size, from the end record.
qint64 DirectoryBytes(const QString& path)
{
    QFile file(path);
    // 22 bytes is the end record without an archive comment; a smaller file cannot hold one and
    // gives -1. The seek below counts on there being no comment.
    if (!file.open(QIODevice::ReadOnly) || file.size() < 22)
        return -1;
    file.seek(file.size() - 22);
    const QByteArray end = file.read(22);
    // The size is a little-endian 32-bit number at offset 12: the bytes 10 27 00 00 in hex give
    // 10,000. The cast to quint8 stops a byte above 127 from turning negative, and widening to
    // qint64 comes before the shift so that the top byte cannot overflow.
    return qint64(quint8(end[12])) | qint64(quint8(end[13])) << 8 | qint64(quint8(end[14])) << 16 |
           qint64(quint8(end[15])) << 24;
}

double Millis(const QElapsedTimer& t)
{
    // Counted from nanoseconds to keep fractions, which the timer's whole milliseconds would lose.
    return double(t.nsecsElapsed()) / 1e6;
}

// Raised by Figure for each miss and turned into the exit code at the end of main.
int g_missed = 0;
void Figure(const char* what, double value, const char* unit, double anchor, const char* anchorText)
{
    // The anchor is the limit itself here, not something to divide by, and a value equal to it
    // passes.
    const bool ok = value <= anchor;
    g_missed += ok ? 0 : 1;
    std::printf("  %-44s %10.2f %-6s target <= %10.2f (%s) %s\n", what, value, unit, anchor, anchorText,
                ok ? "ok" : "MISSED");
}
} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin while the application object is built, so this has to be set
    // before it. No display is needed then.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Holds the package for the whole run and is deleted with its contents when main returns.
    QTemporaryDir work;
    PackageMetadata m;
    m.title = QString::fromUtf8("在线基准");
    m.identifier = "BENCH-ONLINE";
    m.textStart = 1;
    m.textEnd = kPages;
    QList<CPackageWriter::Entry> entries;
    for (int i = 1; i <= kPages; ++i)
        entries.append({QString::asprintf("T%05d_00.WQP", i), Png(i)});
    const QString path = work.filePath("big.hvx");
    if (!CPackageWriter::Write(path, m, entries))
        return 1;
    CLibraryService service(work.path());
    if (service.Start() < 0)
        return 1;
    std::printf("online reading (%d pages, %lld bytes, directory %lld bytes):\n", kPages,
                static_cast<long long>(QFileInfo(path).size()), static_cast<long long>(DirectoryBytes(path)));

    // A round trip: the smallest exchange with the service.
    QElapsedTimer t;
    // Starts far above any real time, so the first sample replaces it. Keeping the smallest of
    // five stops one slow exchange from loosening the open target below.
    double roundTrip = 1e9;
    for (int i = 0; i < 5; ++i)
    {
        CServiceExchange ping(service.BaseUrl() + "qvz/x", "ping");
        t.start();
        ping.Run(CServiceExchange::TextBody);
        roundTrip = std::min(roundTrip, Millis(t));
    }
    double local = 1e9, online = 1e9, localCpu = 1e9, onlineCpu = 1e9;
    qint64 requests = 0, bytes = 0;
    // Each round opens the package locally and then through the service, and the best of three is
    // kept for each side.
    for (int i = 0; i < 3; ++i)
    {
        double cpu = ProcessCpuMs();
        t.start();
        {
            CLocalHvxBook book(path);
            if (!book.IsOpen())
                return 1;
            // Read while the book is still open, so closing it is not part of the time. The inner
            // scope then closes it before the online book is opened.
            local = std::min(local, Millis(t));
            localCpu = std::min(localCpu, ProcessCpuMs() - cpu);
        }
        cpu = ProcessCpuMs();
        t.start();
        COnlineHvxBook book(std::make_unique<CServiceLoan>(KindOnlinePlain, "big", service.BaseUrl()));
        if (!book.IsOpen())
            return 1;
        online = std::min(online, Millis(t));
        onlineCpu = std::min(onlineCpu, ProcessCpuMs() - cpu);
        // Overwritten in each round, so the figures below describe the last opening only.
        requests = book.Traffic().requests;
        bytes = book.Traffic().bytes;
    }
    Figure("open: requests", double(requests), "", 3, "3");
    // With a directory of 600,000 bytes the limit is 665,536 / 1024, about 649.94 KiB.
    Figure("open: KiB transferred", double(bytes) / 1024, "KiB", double(DirectoryBytes(path) + 65536) / 1024,
           "directory + 64 KiB");
    // The limit moves with the machine: 20 ms locally and a 1 ms round trip allow 1.5 x 20 + 2 x 1
    // = 32 ms.
    Figure("open: time", online, "ms", 1.5 * local + 2 * roundTrip, "1.5 x local + 2 round trips");
    std::printf("  %-44s %10.2f ms     (local open: %.2f ms; the service's share included)\n",
                "open: processor time", onlineCpu, localCpu);

    {
        COnlineHvxBook book(std::make_unique<CServiceLoan>(KindOnlinePlain, "big", service.BaseUrl()));
        // Opening has already caused traffic, so the counters are noted here and subtracted below.
        const qint64 r0 = book.Traffic().requests, b0 = book.Traffic().bytes;
        {
            CPageLoader once(1);
            PageRequest page;
            page.book = book.PageSource();
            page.entry = "T05000_00.WQP";
            once.LoadNow(page);
        }
        Figure("one page: requests", double(book.Traffic().requests - r0), "", 1, "1");
        // The list starts with page 1, so index 4999 is page 5000, the one just loaded. What
        // remains after taking off its data is the overhead of the transfer.
        Figure("one page: bytes beyond the entry", double(book.Traffic().bytes - b0 - entries[4999].data.size()), "B",
               1024, "1 KiB");

        // Turns as the view makes them: the page through the loader, then the next one read
        // ahead, at a steady pace (250 ms here rather than the second, to keep the run short).
        service.SetReplyDelay(50);
        CPageLoader loader(2);
        bool delivered = false;
        QObject::connect(&loader, &CPageLoader::PageLoaded, [&delivered](const LoadedPage&) { delivered = true; });
        // Takes the book by reference. The loader is declared after the book and is therefore
        // destroyed first.
        const auto request = [&book](int page) {
            PageRequest r;
            r.book = book.PageSource();
            r.entry = QString::asprintf("T%05d_00.WQP", page);
            r.section = 4;
            r.page = page;
            return r;
        };
        double worst = 0, first = 0;
        std::vector<double> turnCpu;
        for (int i = 0; i < 20; ++i)
        {
            // Reset before the request; a flag left over from the previous turn would end the wait
            // at once.
            delivered = false;
            const double cpu = ProcessCpuMs();
            t.start();
            loader.Request(request(6000 + i));
            while (!delivered)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            (i == 0 ? first : worst) = std::max(i == 0 ? first : worst, Millis(t));
            // Turn i reads page 6001 + i, which is exactly what turn i + 1 asks for.
            loader.ReadAhead({request(6001 + i)});
            // Events keep running during the pause, and 250 ms leaves room for the read-ahead
            // reply with its 50 ms delay before the next turn starts.
            QElapsedTimer pace;
            pace.start();
            while (pace.elapsed() < 250)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            turnCpu.push_back(ProcessCpuMs() - cpu); // the turn and the next page read ahead
        }
        std::sort(turnCpu.begin(), turnCpu.end());
        std::printf("  (first turn, not read ahead: %.2f ms)\n", first);
        // The limit lies below the 50 ms delay, so a turn that still has to wait for a reply
        // misses it. The first turn had nothing read ahead and is left out.
        Figure("turn with 50 ms replies: worst wait after the first", worst, "ms", 16, "16 ms");
        std::printf("  %-44s %10.2f ms     (the turn, reading the next page ahead and the service's share)\n",
                    "turn: processor time, median", turnCpu[turnCpu.size() / 2]);
    }
    return g_missed == 0 ? 0 : 1;
}
