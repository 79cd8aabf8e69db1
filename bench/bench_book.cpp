// Opening a package, loading a page and storing an annotation layer, each beside the plain
// library call it is built on.
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <algorithm>
#include <ctime>
#include <functional>
#include <benchmark/benchmark.h>
#include <memory>
#include <vector>
#include <zip.h>

#include "bench/BenchContext.h"
#include "bench/BenchFixtures.h"
#include "bench/BenchProbe.h"
#include "book/CLocalHvxBook.h"
#include "book/PageDelivery.h"
#include "book/platform/CPageLoader.h"
#include "document/CReaderDoc.h"
#include "document/CReadingPositions.h"
#include "book/CBook.h"
#include "book/platform/CAnnContainer.h"
#include "store/CBookMarkStore.h"

using BenchContext::Fixture;
using BenchProbe::Now;

namespace
{
double Median(std::vector<double> samples)
{
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    const std::size_t n = samples.size();
    return n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
}

// A figure and its anchor measured in turns within every iteration (which goes first alternates),
// so that other load on the machine weighs on both alike. Each function returns its timed
// seconds, or a negative value when it failed. The iteration time is the figure's; the medians of
// both go to the summary as KEY.figure and KEY.anchor (seconds).
void Paired(benchmark::State& state, const std::string& key, const std::function<double()>& figure,
            const std::function<double()>& anchor)
{
    std::vector<double> figures, anchors, figuresCpu, anchorsCpu;
    // Each with the processor time of the process over it.
    const auto timed = [](const std::function<double()>& run, std::vector<double>& cpu) {
        const double start = BenchContext::ProcessCpu();
        const double seconds = run();
        cpu.push_back(BenchContext::ProcessCpu() - start);
        return seconds;
    };
    bool anchorFirst = true;
    for (auto _ : state)
    {
        double f = 0, a = 0;
        if (anchorFirst)
        {
            a = timed(anchor, anchorsCpu);
            f = timed(figure, figuresCpu);
        }
        else
        {
            f = timed(figure, figuresCpu);
            a = timed(anchor, anchorsCpu);
        }
        anchorFirst = !anchorFirst;
        if (f < 0 || a < 0)
        {
            state.SkipWithError(f < 0 ? "the figure's operation failed" : "the anchor's operation failed");
            return;
        }
        figures.push_back(f);
        anchors.push_back(a);
        state.SetIterationTime(f);
    }
    const double mf = Median(figures), ma = Median(anchors);
    BenchContext::Set(key + ".figure", mf);
    BenchContext::Set(key + ".anchor", ma);
    BenchContext::Set(key + ".figureCpu", Median(figuresCpu));
    BenchContext::Set(key + ".anchorCpu", Median(anchorsCpu));
    state.counters["median_ms"] = mf * 1e3;
    state.counters["anchor_median_ms"] = ma * 1e3;
    state.counters["ratio"] = ma > 0 ? mf / ma : 0;
}

// (a) The book: archive, descriptor and bookmarks. Closing (nothing changed) is not timed, and
// must not rewrite the package. Anchor: what any reader must do at least.
void OpenPackage(benchmark::State& state, const std::string& key)
{
    const QString path = Fixture(BenchFixtures::kOpenPackage);
    const QByteArray native = QFile::encodeName(path);
    const std::uint64_t inode = BenchProbe::InodeOf(path);
    const auto book = [&]() -> double {
        const double start = Now();
        auto opened = std::make_unique<CLocalHvxBook>(path);
        const double seconds = Now() - start;
        const bool ok = opened->IsOpen() && opened->GetTotalPageCount() == 10000 && opened->BookMarks() &&
                        opened->BookMarks()->Items().size() == 20;
        return ok ? seconds : -1;
    };
    const auto raw = [&]() -> double {
        const double start = Now();
        int error = 0;
        zip_t* zip = zip_open(native.constData(), ZIP_RDONLY, &error);
        const zip_int64_t index = zip ? zip_name_locate(zip, "DOB.XML", 0) : -1;
        zip_stat_t st;
        zip_stat_init(&st);
        zip_file_t* file = nullptr;
        if (index >= 0 && zip_stat_index(zip, static_cast<zip_uint64_t>(index), 0, &st) == 0)
            file = zip_fopen_index(zip, static_cast<zip_uint64_t>(index), 0);
        QByteArray descriptor(static_cast<qsizetype>(st.size), Qt::Uninitialized);
        const zip_int64_t read = file ? zip_fread(file, descriptor.data(), st.size) : -1;
        if (file)
            zip_fclose(file);
        const double seconds = Now() - start;
        if (zip)
            zip_discard(zip);
        return read > 0 && read == static_cast<zip_int64_t>(st.size) ? seconds : -1;
    };
    Paired(state, key, book, raw);
    if (BenchProbe::InodeOf(path) != inode)
        state.SkipWithError("opening and closing an unchanged book rewrote the package");
}

// TZ for the length of a benchmark; empty value: unset.
class ScopedTZ
{
public:
    explicit ScopedTZ(const char* value) : m_saved(qgetenv("TZ")), m_wasSet(qEnvironmentVariableIsSet("TZ"))
    {
        if (value)
            qputenv("TZ", value);
        else
            qunsetenv("TZ");
        tzset();
    }
    ~ScopedTZ()
    {
        if (m_wasSet)
            qputenv("TZ", m_saved);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray m_saved;
    bool m_wasSet;
};

// The figure as the programs run: the reader and qvxtool set TZ before anything else (libzip
// converts every entry's DOS time with mktime, and glibc's mktime stats /etc/localtime on every
// call while TZ is unset).
void BM_OpenPackage(benchmark::State& state)
{
    const QByteArray given = qgetenv("TZ");
    ScopedTZ tz(given.isEmpty() ? ":/etc/localtime" : given.constData());
    OpenPackage(state, "open");
}

// For comparison only: with TZ unset, 10,000 stat calls per open weigh on figure and anchor alike.
void BM_OpenPackageTZUnset(benchmark::State& state)
{
    ScopedTZ tz(nullptr);
    OpenPackage(state, "openNoTZ");
}

// (b) GetNextPage onto the A4 page and its load through the page loader's synchronous call
// (extraction from the package, decoding) against Qt's decode of the same bytes. Like the view,
// the anchor releases the image shown before when the next one arrives, inside the timed part;
// the loader's cache is emptied before each round, so every round decodes.
void BM_LoadPage(benchmark::State& state)
{
    QFile file(Fixture(BenchFixtures::kA4Jpeg));
    if (!file.open(QIODevice::ReadOnly))
    {
        state.SkipWithError("no A4 page");
        return;
    }
    const QByteArray bytes = file.readAll();
    CLocalHvxBook opened(Fixture(BenchFixtures::kA4Package));
    const QSize a4(2480, 3508);
    CPageLoader loader(1);
    QImage onDisplay;
    const auto book = [&]() -> double {
        opened.SetSection(SectionText);
        opened.SetPageNo(0);
        loader.ForgetBook(opened.PageSource());
        const double start = Now();
        onDisplay = QImage();
        const int r = opened.GetNextPage();
        const LoadedPage page = r == 1 ? LoadDecidedPage(opened, loader) : LoadedPage();
        onDisplay = page.image;
        const double seconds = Now() - start;
        return page.IsLoaded() && onDisplay.size() == a4 ? seconds : -1;
    };
    QImage shown;
    const auto qt = [&]() -> double {
        const double start = Now();
        shown = QImage();
        QImage image;
        const bool ok = image.loadFromData(bytes);
        shown = image;
        const double seconds = Now() - start;
        return ok && shown.size() == a4 ? seconds : -1;
    };
    Paired(state, "load", book, qt);
}

// Reopening the 10,000-page book where the reader left it (the document finds the stored
// position by the package's fingerprint and the book walks to that page) against opening it at
// its first page, both as the document and the view do it: open, then show the start page.
void BM_ResumeLargeBook(benchmark::State& state)
{
    const QString path = Fixture(BenchFixtures::kLargePackage);
    const QString stored = QStringLiteral("T05000_00.WQP");
    // The start page decided, then loaded as the view's loader loads it.
    CPageLoader loader(1);
    const auto show = [&loader](CReaderDoc& doc) {
        CBook* book = doc.Book();
        if (!book || !book->IsOpen())
            return false;
        int r = 0;
        if (doc.startPageEntry.isEmpty())
            r = book->GetFirstPage();
        else
        {
            const QString current = book->CurrentAnnotationEntry();
            doc.MoveToEntry(doc.startPageEntry);
            r = book->GetPage(current, doc.startPageEntry);
        }
        const bool loaded = r == 1 && LoadDecidedPage(*book, loader).IsLoaded();
        loader.ForgetBook(book->PageSource());
        return loaded;
    };
    const auto resumed = [&]() -> double {
        QFile::remove(CReadingPositions::DefaultFile());
        auto doc = std::make_unique<CReaderDoc>();
        doc->Positions().Remember(CReadingPositions::LocalKey(PackageFingerprint::Of(path)), {stored, 1, 0});
        const double start = Now();
        doc->OnOpenDocument(path);
        const bool ok = show(*doc) && doc->Book()->CurrentImageEntry() == stored;
        const double seconds = Now() - start;
        doc.reset();
        return ok ? seconds : -1;
    };
    const auto first = [&]() -> double {
        QFile::remove(CReadingPositions::DefaultFile());
        auto doc = std::make_unique<CReaderDoc>();
        const double start = Now();
        doc->OnOpenDocument(path);
        const bool ok = show(*doc) && doc->startPageEntry.isEmpty();
        const double seconds = Now() - start;
        doc.reset();
        return ok ? seconds : -1;
    };
    Paired(state, "resume", resumed, first);
}

// A layer of about 2 KB: a free line of 120 points, lines, a rectangle and a note.
QByteArray LayerDocument()
{
    CAnnContainer layer;
    QList<QPointF> points;
    for (int i = 0; i < 120; ++i)
        points.append(QPointF(100 + i * 3.5, 400 + (i % 17) * 2.25));
    layer.AddFreeLine(points, qRgb(255, 0, 0), 2);
    for (int i = 0; i < 6; ++i)
        layer.AddLine(QPointF(80, 600 + i * 40.5), QPointF(1900, 600 + i * 40.5), qRgb(0, 160, 0), 1.5);
    layer.AddRectangle(QPointF(300, 900), QPointF(1200, 1400), qRgb(0, 0, 255), 3);
    layer.AddNote(QPointF(1300, 900), QPointF(2100, 1100), QString::fromUtf8("此处与上一章的记载不同，待核对。"),
                  qRgb(255, 255, 0), 1);
    QByteArray bytes;
    layer.SaveToBuffer(bytes);
    return bytes;
}

double Percentile(std::vector<double> samples, double p)
{
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    const std::size_t at = std::min(samples.size() - 1, static_cast<std::size_t>(p * (samples.size() - 1) + 0.5));
    return samples[at];
}

// (c) A changed layer stored through the book while it is open: each store changes a layer of
// one of 50 pages in turn. Then the book closes, which commits everything in one rewrite.
void StoreLayers(benchmark::State& state, const char* fixture, const std::string& key)
{
    const QString path = Fixture(fixture);
    const QByteArray base = LayerDocument();
    const std::uint64_t inodeBefore = BenchProbe::InodeOf(path);
    std::uint64_t inodeSeen = inodeBefore;
    int rewritesDuring = 0;
    std::vector<double> samples, firstSamples, againSamples;
    QByteArray lastLayer;
    QString lastEntry;
    double closeSeconds = 0;
    QString journal;
    {
        auto book = std::make_unique<CLocalHvxBook>(path);
        if (!book->IsOpen() || book->Archive().IsReadOnly())
        {
            state.SkipWithError("the package did not open for writing");
            return;
        }
        int i = 0;
        for (auto _ : state)
        {
            std::unique_ptr<CAnnContainer> layer = CAnnContainer::LoadFromMemory(base);
            layer->Move(0.25 * (i + 1), 0.5 * (i % 4));
            layer->SaveToBuffer(lastLayer);
            lastEntry = AnnotationEntryName(MakePageCode(SectionText, 1 + i % 50));
            const double start = Now();
            const int r = book->UpdateAnnotation(lastEntry, std::move(layer));
            const double done = Now();
            if (r != 1)
            {
                state.SkipWithError("UpdateAnnotation did not store the layer");
                break;
            }
            const std::uint64_t inode = BenchProbe::InodeOf(path);
            if (inode != inodeSeen)
                ++rewritesDuring;
            inodeSeen = inode;
            samples.push_back(done - start);
            // The first store of a page's layer adds an entry; later ones replace a pending one.
            (i < 50 ? firstSamples : againSamples).push_back(done - start);
            state.SetIterationTime(done - start);
            ++i;
        }
        // The journal is named by the content the package has until the commit.
        journal = CPackageJournal::JournalPathFor(PackageFingerprint::Of(path));
        const double start = Now();
        book.reset();
        closeSeconds = Now() - start;
    }
    const int rewritesAtClose = BenchProbe::InodeOf(path) != inodeSeen ? 1 : 0;
    if (QFile::exists(journal))
        state.SkipWithError("the journal is still there after the commit");

    // What was stored last must be in the package now.
    CZipArchive check;
    QByteArray stored;
    if (!check.Open(path) || check.ExtractFile(lastEntry, stored) != 1 || stored != lastLayer ||
        check.PendingChangeCount() != 0)
        state.SkipWithError("the last stored layer is not in the package after closing");
    check.Close();

    BenchContext::Set(key + ".median", Percentile(samples, 0.5));
    BenchContext::Set(key + ".p95", Percentile(samples, 0.95));
    BenchContext::Set(key + ".max", Percentile(samples, 1.0));
    BenchContext::Set(key + ".firstMedian", Percentile(firstSamples, 0.5));
    BenchContext::Set(key + ".againMedian", Percentile(againSamples, 0.5));
    BenchContext::Set(key + ".stores", static_cast<double>(samples.size()));
    BenchContext::Set(key + ".layerBytes", static_cast<double>(lastLayer.size()));
    BenchContext::Set(key + ".packageMB", QFileInfo(path).size() / 1e6);
    BenchContext::Set(key + ".rewritesDuring", rewritesDuring);
    BenchContext::Set(key + ".rewritesAtClose", rewritesAtClose);
    BenchContext::Set(key + ".closeSeconds", closeSeconds);
    state.counters["layer_bytes"] = static_cast<double>(lastLayer.size());
    state.counters["rewrites_during"] = rewritesDuring;
    state.counters["rewrites_at_close"] = rewritesAtClose;
    state.counters["close_ms"] = closeSeconds * 1e3;
}

void BM_StoreLayerLarge(benchmark::State& state)
{
    StoreLayers(state, BenchFixtures::kLargePackage, "store.large");
}

void BM_StoreLayerSmall(benchmark::State& state)
{
    StoreLayers(state, BenchFixtures::kSmallPackage, "store.small");
}
} // namespace

BENCHMARK(BM_OpenPackage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(60);
BENCHMARK(BM_OpenPackageTZUnset)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(60);
BENCHMARK(BM_ResumeLargeBook)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_LoadPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_StoreLayerLarge)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(300);
BENCHMARK(BM_StoreLayerSmall)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(300);
