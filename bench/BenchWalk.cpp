/*
 * Measures what a page costs through the book and its loader, then through libzip and QImage alone
 * as a baseline. RunWalk samples wall time, processor time and peak memory at fixed load counts
 * and prints them at the end. The book's walk comes first because a process's peak memory never
 * falls: run earlier, the raw pass could raise the walk's readings.
 */
#include "bench/BenchWalk.h"

#include <QFile>
#include <QImage>
#include <algorithm>
#include <cstdio>
#include <zip.h>

#include "bench/BenchProbe.h"
#include "book/CLocalHvxBook.h"
#include "book/PageDelivery.h"
#include "book/platform/CPageLoader.h"

using BenchProbe::Now;

namespace
{
// The same pages without the book: locate, read and decode each page entry in archive order.
double RawSecondsPerPage(const QString& packagePath, int* pages)
{
    int error = 0;
    zip_t* zip = zip_open(QFile::encodeName(packagePath).constData(), ZIP_RDONLY, &error);
    if (!zip)
        return -1;
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    QList<QByteArray> names;
    for (zip_int64_t i = 0; i < count; ++i)
    {
        const QByteArray name = zip_get_name(zip, static_cast<zip_uint64_t>(i), 0);
        if (name.endsWith(".WQP"))
            names.append(name);
    }
    QImage shown;
    // Opening the archive and listing its names are done by now, so only lookup, reading and
    // decoding are timed.
    const double start = Now();
    for (const QByteArray& name : names)
    {
        const zip_int64_t index = zip_name_locate(zip, name.constData(), 0);
        zip_stat_t st;
        zip_stat_index(zip, static_cast<zip_uint64_t>(index), 0, &st);
        QByteArray data(static_cast<qsizetype>(st.size), Qt::Uninitialized);
        zip_file_t* file = zip_fopen_index(zip, static_cast<zip_uint64_t>(index), 0);
        zip_fread(file, data.data(), st.size);
        zip_fclose(file);
        // Frees the previous page before the next is decoded, so two decoded pages are never held
        // together.
        shown = QImage();
        QImage image;
        image.loadFromData(data);
        shown = image;
    }
    const double seconds = Now() - start;
    zip_discard(zip);
    *pages = static_cast<int>(names.size());
    // An archive without page entries gives -1, which also avoids dividing by zero.
    return names.isEmpty() ? -1 : seconds / names.size();
}
} // namespace

int RunWalk(const QString& packagePath)
{
    double first1000 = 0, all = 0, cpuFirst1000 = 0, cpuAll = 0;
    // A mark the walk never reaches keeps its starting value: a 64-page book prints -1 for peak100
    // and 0 for the first 1000.
    long peak100 = -1, peak2000 = -1, peakAll = -1;
    int loads = 0, total = 0;
    {
        // This block closes the book before the raw pass opens the same package.
        CLocalHvxBook book(packagePath);
        if (!book.IsOpen())
            return 1;
        total = book.GetTotalPageCount();
        std::printf("peak_open_kb %ld\n", BenchProbe::PeakRssKb());
        const double start = Now();
        // Counts the calling thread only; work on other threads shows in the wall time alone.
        const double cpuStart = BenchProbe::ThreadCpu();
        // Each page the walk decides is loaded as the reader's loader loads it, waited for.
        CPageLoader loader(1);
        // Gives 1 only when the book decided on a page and that page loaded. Any other outcome
        // ends the loop, and nothing is loaded once the walk has stopped.
        const auto load = [&](int decided) { return decided == 1 && LoadDecidedPage(book, loader).IsLoaded() ? 1 : 0; };
        for (int r = load(book.GetFirstPage()); r == 1; r = load(book.GetNextPage()))
        {
            ++loads;
            if (loads == 100)
                peak100 = BenchProbe::PeakRssKb();
            if (loads == 1000)
            {
                first1000 = Now() - start;
                cpuFirst1000 = BenchProbe::ThreadCpu() - cpuStart;
            }
            if (loads == 2000)
                peak2000 = BenchProbe::PeakRssKb();
            if (loads == total)
            {
                all = Now() - start;
                cpuAll = BenchProbe::ThreadCpu() - cpuStart;
                peakAll = BenchProbe::PeakRssKb();
            }
        }
    }
    int rawPages = 0;
    const double raw = RawSecondsPerPage(packagePath, &rawPages);
    std::printf("pages %d\nloads %d\n", total, loads);
    std::printf("first1000_per_page_s %.9f\nall_per_page_s %.9f\n", first1000 / 1000, all / std::max(1, total));
    std::printf("cpu_first1000_per_page_s %.9f\ncpu_all_per_page_s %.9f\n", cpuFirst1000 / 1000,
                cpuAll / std::max(1, total));
    std::printf("peak100_kb %ld\npeak2000_kb %ld\npeak_all_kb %ld\n", peak100, peak2000, peakAll);
    std::printf("raw_per_page_s %.9f\nraw_pages %d\n", raw, rawPages);
    // A walk cut short and a book without pages both count as failure.
    return loads == total && total > 0 ? 0 : 1;
}
