#include <QtTest>

#include "book/CLocalHvxBook.h"
#include "book/PageSlot.h"
#include "book/platform/CPageCache.h"
#include "book/platform/CPageLoader.h"
#include "book/platform/CZipArchive.h"
#include "book/platform/CZipEntryReader.h"
#include "tests/support/CScriptedPrompt.h"
#include "tests/support/PdfPages.h"
#include "tests/support/TestPackages.h"

namespace
{
QImage Solid(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::gray);
    return image;
}

QByteArray Bits(const QImage& image)
{
    return QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
}

// Holds the loader's workers in the finisher, each page made up to its display image, until
// opened. It opens when it goes as well, so a failed check never leaves a worker waiting: declare
// it after the loader.
struct Gate
{
    QSemaphore open;
    std::atomic<int> entered{0};
    CPageLoader::Finisher Finisher()
    {
        return [this](QImage&, const PageRequest&)
        {
            ++entered;
            open.acquire();
            open.release();
        };
    }
    void Open() { open.release(); }
    ~Gate() { open.release(); }
};
} // namespace

class TestPageLoader : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_book; // T1..T12 plus damaged pages

    PageRequest Ask(const QString& entry, QSize display = {}) const
    {
        PageRequest r;
        r.book = m_book;
        r.entry = entry;
        r.section = SectionText;
        r.page = entry.mid(1, 5).toInt();
        r.displaySize = display;
        r.layerEntry = entry.left(9) + ".ANN";
        return r;
    }

    // Lets every job finish and every answer that was posted arrive.
    static void Settle(CPageLoader& loader)
    {
        QVERIFY(loader.WaitForIdle(30000));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        m_book = QFileInfo(m_dir.filePath("book.hvx")).absoluteFilePath();
        QStringList pages;
        for (int i = 1; i <= 12; ++i)
            pages << QString("T%1_00.WQP").arg(i, 5, 10, QChar('0'));
        // A JPEG whose header ends before the image starts: known format, nothing to decode.
        QByteArray jpeg = TestPackages::PageImage("X", 200, 300, "JPEG").left(200);
        QVERIFY(TestPackages::Make(m_book, TestPackages::Metadata(0, 0, 0, 1, 12, 0, 0, 0), pages,
                                   {{"Y00001_00.WQP", "not an image at all"},
                                    {"Y00002_00.WQP", jpeg},
                                    {"Y00003_00.WQP", "%PDF-1.4\n%%EOF\n"},
                                    {"T00002_00.ANN", "stored layer of T2"}}));
        m_book = QFileInfo(m_book).canonicalFilePath();
    }

    // The reader turned on before the first answer arrived: only the last request is answered,
    // whether the first one was still waiting for a worker or had already been decoded.
    void supersededAnswerNotDelivered_data()
    {
        QTest::addColumn<bool>("firstFinished");
        QTest::newRow("first still under way") << false;
        QTest::newRow("first already decoded") << true;
    }
    void supersededAnswerNotDelivered()
    {
        QFETCH(bool, firstFinished);
        CPageLoader loader;
        QSignalSpy spy(&loader, &CPageLoader::PageLoaded);
        loader.Request(Ask("T00001_00.WQP", {60, 80}));
        if (firstFinished)
            QVERIFY(loader.WaitForIdle(30000)); // its answer now waits in the event queue
        const PageRequest second = Ask("T00003_00.WQP", {60, 80});
        loader.Request(second);
        Settle(loader);
        QCOMPARE(spy.count(), 1);
        const auto page = spy.at(0).at(0).value<LoadedPage>();
        QCOMPARE(page.request.entry, QString("T00003_00.WQP"));
        QVERIFY(page.request == second);
        QVERIFY(page.IsLoaded());
        QCOMPARE(page.scaled.size(), QSize(60, 80));
    }

    // A request that does not know its display size yet brings a sizer: the page comes scaled
    // to the size the sizer gives for the page's own size (turned as asked), whether it is
    // decoded afresh or was decoded already, and the answer says that size, so that asking for
    // it next is answered from the cache.
    void sizerScalesToTheSizeItGives_data()
    {
        QTest::addColumn<bool>("decodedBefore");
        QTest::addColumn<int>("rotation");
        QTest::newRow("decoded afresh") << false << 0;
        QTest::newRow("decoded afresh, turned") << false << 90;
        QTest::newRow("decoded before") << true << 0;
    }
    void sizerScalesToTheSizeItGives()
    {
        QFETCH(bool, decodedBefore);
        QFETCH(int, rotation);
        CPageLoader loader;
        QSignalSpy spy(&loader, &CPageLoader::PageLoaded);
        PageRequest r = Ask("T00005_00.WQP");
        r.rotation = rotation;
        if (decodedBefore)
        {
            loader.Request(r);
            Settle(loader);
        }
        std::atomic<int> givenWidth{0}, givenHeight{0};
        loader.Request(r, [&](QSize page) {
            givenWidth = page.width();
            givenHeight = page.height();
            return QSize(page.width() / 3, page.height() / 5);
        });
        Settle(loader);
        QCOMPARE(spy.count(), decodedBefore ? 2 : 1);
        const auto page = spy.last().at(0).value<LoadedPage>();
        QVERIFY(page.IsLoaded());
        const QSize turned = rotation % 180 ? page.image.size().transposed() : page.image.size();
        QCOMPARE(QSize(givenWidth, givenHeight), turned);
        const QSize expected(turned.width() / 3, turned.height() / 5);
        QCOMPARE(page.request.displaySize, expected);
        QCOMPARE(page.scaled.size(), expected);
        r.displaySize = expected;
        loader.Request(r);
        Settle(loader);
        const auto again = spy.last().at(0).value<LoadedPage>();
        QVERIFY(again.fromCache);
        QCOMPARE(again.scaled, page.scaled);
    }

    // Asking the same page again answers the later request from the cache, once.
    void eachRequestAnsweredOnce()
    {
        CPageLoader loader;
        QSignalSpy spy(&loader, &CPageLoader::PageLoaded);
        loader.Request(Ask("T00004_00.WQP"));
        Settle(loader);
        loader.Request(Ask("T00004_00.WQP"));
        Settle(loader);
        QCOMPARE(spy.count(), 2);
        QVERIFY(!spy.at(0).at(0).value<LoadedPage>().fromCache);
        QVERIFY(spy.at(1).at(0).value<LoadedPage>().fromCache);
    }

    // A page that exists but cannot be decoded answers the loader's code, once, even when it
    // was being read ahead as the reader asked for it; it never enters the cache.
    void decodeFailureReportedOnce_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<int>("code");
        QTest::newRow("unknown format") << "Y00001_00.WQP" << int(CPagewrightImage::ErrorUnknownFormat);
        QTest::newRow("damaged JPEG") << "Y00002_00.WQP" << int(CPagewrightImage::ErrorDecodeFailed);
        QTest::newRow("PDF page") << "Y00003_00.WQP" << int(CPagewrightImage::ErrorPdfDamaged);
    }
    void decodeFailureReportedOnce()
    {
        QFETCH(QString, entry);
        QFETCH(int, code);
        CScriptedPrompt prompt;
        CPageLoader loader;
        QSignalSpy spy(&loader, &CPageLoader::PageLoaded);
        PageRequest r = Ask(entry);
        r.section = SectionAppendix;
        loader.ReadAhead({r});
        loader.Request(r);
        Settle(loader);
        QCOMPARE(spy.count(), 1);
        const auto page = spy.at(0).at(0).value<LoadedPage>();
        QCOMPARE(page.status, LoadedPage::DecodeFailed);
        QCOMPARE(page.loaderCode, code);
        QVERIFY(page.image.isNull());
        QVERIFY(!loader.Cache().Contains(PageKey::Of(r)));
        QVERIFY(prompt.Shown().isEmpty()); // telling the reader is the view's, once, on delivery
    }

    // A PDF page turned through the loader brings its parsed document, which gives its
    // characters, also when a later request at another display size only scales the cached page.
    // They are taken from the page only when asked for, never on the way to delivering it.
    void pdfPageBringsItsCharacters()
    {
        const QString path = m_dir.filePath("pdf.kvx");
        QVERIFY(PdfPages::MakePackage(path, {{QString::fromUtf8("澄页阅读")}}));
        CPageLoader loader;
        QSignalSpy spy(&loader, &CPageLoader::PageLoaded);
        PageRequest r;
        r.book = QFileInfo(path).canonicalFilePath();
        r.entry = "T00001_00.WQP";
        r.section = SectionText;
        r.page = 1;
        r.displaySize = {150, 200};
        loader.Request(r);
        Settle(loader);
        r.displaySize = {120, 160};
        loader.Request(r);
        Settle(loader);
        QCOMPARE(spy.count(), 2);
        for (int i = 0; i < 2; ++i)
        {
            const auto page = spy.at(i).at(0).value<LoadedPage>();
            QVERIFY(page.IsLoaded());
            QVERIFY(page.pdf);
            QCOMPARE(page.pdf, spy.at(0).at(0).value<LoadedPage>().pdf);
            if (i == 0)
                QVERIFY(!page.pdf->TextReady());
            const QVector<PDFCHAR> chars = page.pdf->CharsAt(96.0, 96.0);
            QVERIFY(page.pdf->TextReady());
            QCOMPARE(chars.size(), 4);
            QCOMPARE(chars.at(0).code, 0x6F84); // 澄
            const PDFCHAR& last = chars.at(3);
            QVERIFY(last.left > chars.at(0).left && last.right <= page.image.width());
        }
    }

    void missingEntry()
    {
        CPageLoader loader;
        const LoadedPage page = loader.LoadNow(Ask("T00099_00.WQP"));
        QCOMPARE(page.status, LoadedPage::Missing);
    }

    void cacheBound_data()
    {
        QTest::addColumn<int>("maxPages");
        QTest::addColumn<qint64>("maxBytes");
        QTest::addColumn<int>("expectedCount");
        const qint64 page = Solid(100, 100).sizeInBytes();
        QTest::newRow("pages bind") << 8 << 100 * page << 8;
        QTest::newRow("bytes bind") << 8 << 3 * page + page / 2 << 3;
        QTest::newRow("page above the byte bound") << 8 << page / 2 << 0;
    }
    void cacheBound()
    {
        QFETCH(int, maxPages);
        QFETCH(qint64, maxBytes);
        QFETCH(int, expectedCount);
        CPageCache cache(maxPages, maxBytes);
        for (int i = 1; i <= 12; ++i)
        {
            LoadedPage page;
            page.request = Ask(QString("T%1_00.WQP").arg(i, 5, 10, QChar('0')));
            page.status = LoadedPage::Loaded;
            page.image = Solid(100, 100);
            cache.Insert(page);
            QVERIFY(cache.Count() <= maxPages);
            QVERIFY(cache.Bytes() <= maxBytes);
        }
        QCOMPARE(cache.Count(), expectedCount);
        // The most recently kept page stays; the oldest went first.
        QCOMPARE(cache.Contains(PageKey::Of(Ask("T00012_00.WQP"))), expectedCount > 0);
        QVERIFY(!cache.Contains(PageKey::Of(Ask("T00001_00.WQP"))));
    }

    // Reading ahead through the loader keeps to the default bound of 8 pages as well, and a
    // page looked up is kept over older ones.
    void readAheadKeepsTheBound()
    {
        CPageLoader loader;
        QCOMPARE(loader.Cache().MaxPages(), 8);
        QCOMPARE(loader.Cache().MaxBytes(), 256LL * 1024 * 1024);
        QList<PageRequest> all;
        for (int i = 1; i <= 12; ++i)
            all << Ask(QString("T%1_00.WQP").arg(i, 5, 10, QChar('0')), {30, 40});
        for (const PageRequest& r : all)
        {
            loader.ReadAhead({r});
            Settle(loader);
        }
        QCOMPARE(loader.Cache().Count(), 8);
        QVERIFY(!loader.Cache().Contains(PageKey::Of(all.first())));
        QVERIFY(loader.Cache().Contains(PageKey::Of(all.last())));
    }

    // The page on display counts against both bounds and is never dropped for another page; the
    // one shown before stays as the most recently used page.
    void cacheCountsThePageOnDisplay()
    {
        const qint64 bytes = Solid(100, 100).sizeInBytes();
        CPageCache cache(8, 3 * bytes + bytes / 2);
        const auto page = [this](int i)
        {
            LoadedPage p;
            p.request = Ask(QString("T%1_00.WQP").arg(i, 5, 10, QChar('0')));
            p.status = LoadedPage::Loaded;
            p.image = Solid(100, 100);
            return p;
        };
        const auto key = [&](int i) { return PageKey::Of(page(i).request); };
        for (int i = 1; i <= 3; ++i)
            cache.Insert(page(i));
        cache.Show(*cache.Find(key(1))); // a kept page goes on display: counted once
        QCOMPARE(cache.Count(), 3);
        QCOMPARE(cache.Bytes(), 3 * bytes);
        for (int i = 4; i <= 9; ++i)
        {
            cache.Insert(page(i));
            QVERIFY(cache.Bytes() <= cache.MaxBytes());
            QVERIFY(cache.Contains(key(1)));
        }
        QCOMPARE(cache.Count(), 3);
        // A page shown that was never kept counts too; the one it replaces is kept again.
        cache.Show(page(10));
        QCOMPARE(cache.Count(), 3);
        QCOMPARE(cache.Bytes(), 3 * bytes);
        QVERIFY(cache.Contains(key(10)) && cache.Contains(key(1)) && cache.Contains(key(9)));
        QVERIFY(!cache.Contains(key(8)));
        cache.Insert(page(11));
        QVERIFY(cache.Contains(key(1)) && !cache.Contains(key(9)));
        cache.Clear();
        QCOMPARE(cache.Count(), 1);
        QCOMPARE(cache.Bytes(), bytes);
        QCOMPARE(cache.Shown()->request.entry, QString("T00010_00.WQP"));
        cache.RemoveBook(m_book);
        QCOMPARE(cache.Count(), 0);
        QCOMPARE(cache.Bytes(), 0);
        QVERIFY(!cache.Shown());
    }

    // A page is made only once there is room for it: kept pages leave first, least recently used
    // first, the page on display never.
    void roomMadeBeforeAPageIsMade()
    {
        const qint64 page = CPageLoader().LoadNow(Ask("T00001_00.WQP", {30, 40})).Bytes();
        const qint64 bound = 3 * page + page / 2;
        CPageLoader loader(2, nullptr, bound);
        QSignalSpy spy(&loader, &CPageLoader::PageLoaded);
        loader.Request(Ask("T00001_00.WQP", {30, 40}));
        Settle(loader);
        QCOMPARE(loader.Cache().Shown()->Bytes(), page);
        loader.LoadNow(Ask("T00002_00.WQP", {30, 40}));
        loader.LoadNow(Ask("T00003_00.WQP", {30, 40}));
        QCOMPARE(loader.Cache().Bytes(), 3 * page);
        Gate gate;
        loader.SetFinisher(gate.Finisher());
        loader.Request(Ask("T00004_00.WQP", {30, 40}));
        QTRY_COMPARE(gate.entered.load(), 1);
        QVERIFY(!loader.Cache().Contains(PageKey::Of(Ask("T00002_00.WQP"))));
        QVERIFY(loader.Cache().Contains(PageKey::Of(Ask("T00003_00.WQP"))));
        QVERIFY(loader.Cache().Contains(PageKey::Of(Ask("T00001_00.WQP"))));
        QVERIFY(loader.HeldBytes() <= bound);
        gate.Open();
        Settle(loader);
        QCOMPARE(spy.last().at(0).value<LoadedPage>().request.entry, QString("T00004_00.WQP"));
        QCOMPARE(loader.Cache().Shown()->request.entry, QString("T00004_00.WQP"));
        QVERIFY(loader.Cache().Bytes() <= bound);
    }

    // Waiting for the loader on its own thread (qvxtool, the benchmarks) makes the room a worker
    // waits for, as the event loop would.
    void waitForIdleMakesRoom()
    {
        const qint64 page = CPageLoader().LoadNow(Ask("T00001_00.WQP", {30, 40})).Bytes();
        CPageLoader loader(2, nullptr, 3 * page + page / 2);
        loader.Request(Ask("T00001_00.WQP", {30, 40}));
        Settle(loader);
        loader.LoadNow(Ask("T00002_00.WQP", {30, 40}));
        loader.LoadNow(Ask("T00003_00.WQP", {30, 40}));
        const PageRequest ahead = Ask("T00004_00.WQP", {30, 40});
        loader.ReadAhead({ahead});
        QVERIFY(loader.WaitForIdle(30000));
        QCoreApplication::processEvents();
        QVERIFY(loader.Cache().Contains(PageKey::Of(ahead)));
        QVERIFY(loader.Cache().Bytes() <= loader.Cache().MaxBytes());
    }

    // A page is read ahead only with room left for the reader's next page beside it, so the
    // reader's page is made at once, while the one read ahead is still being made.
    void readAheadLeavesRoomForTheReader_data()
    {
        QTest::addColumn<double>("pagesBound");
        QTest::addColumn<bool>("readAhead");
        QTest::newRow("room for both") << 3.2 << true;
        QTest::newRow("room for one") << 2.5 << false;
    }
    void readAheadLeavesRoomForTheReader()
    {
        QFETCH(double, pagesBound);
        QFETCH(bool, readAhead);
        const qint64 page = CPageLoader().LoadNow(Ask("T00001_00.WQP", {30, 40})).Bytes();
        CPageLoader loader(2, nullptr, qint64(pagesBound * page));
        QSignalSpy spy(&loader, &CPageLoader::PageLoaded);
        loader.Request(Ask("T00001_00.WQP", {30, 40}));
        Settle(loader);
        Gate gate;
        loader.SetFinisher(gate.Finisher());
        if (!readAhead)
            gate.Open();
        const PageRequest ahead = Ask("T00002_00.WQP", {30, 40});
        loader.ReadAhead({ahead});
        if (readAhead)
        {
            QTRY_COMPARE(gate.entered.load(), 1);
            loader.Request(Ask("T00005_00.WQP", {30, 40}));
            QTRY_COMPARE(gate.entered.load(), 2);
            gate.Open();
        }
        else
        {
            Settle(loader);
            QCOMPARE(gate.entered.load(), 0);
            loader.Request(Ask("T00005_00.WQP", {30, 40}));
        }
        Settle(loader);
        QCOMPARE(loader.Cache().Contains(PageKey::Of(ahead)), readAhead);
        QCOMPARE(loader.Cache().Shown()->request.entry, QString("T00005_00.WQP"));
        QCOMPARE(spy.count(), 2);
    }

    // qvxtool's blocking load and the window's asynchronous one give the same bytes.
    void loadNowEqualsAsync_data()
    {
        QTest::addColumn<QSize>("display");
        QTest::addColumn<int>("rotation");
        QTest::addColumn<quint32>("options");
        QTest::newRow("decoded only") << QSize() << 0 << 0u;
        QTest::newRow("scaled smooth") << QSize(33, 47) << 0 << quint32(PageRequest::SmoothScale);
        QTest::newRow("turned, fast") << QSize(90, 60) << 90 << 0u;
    }
    void loadNowEqualsAsync()
    {
        QFETCH(QSize, display);
        QFETCH(int, rotation);
        QFETCH(quint32, options);
        CZipArchive archive;
        QVERIFY(archive.Open(m_book));
        PageRequest r = Ask("T00002_00.WQP", display);
        r.rotation = rotation;
        r.options = options;

        CPageLoader blocking, async;
        blocking.SetAttacher(CPageLoader::FromArchive(archive));
        async.SetAttacher(CPageLoader::FromArchive(archive));
        const LoadedPage now = blocking.LoadNow(r);
        QSignalSpy spy(&async, &CPageLoader::PageLoaded);
        async.Request(r);
        QVERIFY(spy.wait(30000));
        const auto later = spy.at(0).at(0).value<LoadedPage>();
        QVERIFY(now.IsLoaded() && later.IsLoaded());
        QCOMPARE(later.image.size(), now.image.size());
        QCOMPARE(later.image.format(), now.image.format());
        QCOMPARE(Bits(later.image), Bits(now.image));
        QCOMPARE(later.scaled.isNull(), !display.isValid());
        if (display.isValid())
            QCOMPARE(later.scaled.size(), display);
        QCOMPARE(Bits(later.scaled), Bits(now.scaled));
        QCOMPARE(later.layer, QByteArray("stored layer of T2"));
        QCOMPARE(later.layer, now.layer);
        archive.Close();
    }

    // Layers are taken from the archive as the delivery happens, pending changes included, and
    // never from the cache.
    void layerAttachedWithPendingChanges()
    {
        const QString copy = m_dir.filePath("pending.hvx");
        QFile::remove(copy);
        QVERIFY(QFile::copy(m_book, copy));
        CZipArchive archive;
        QVERIFY(archive.Open(copy));
        CPageLoader loader;
        loader.SetAttacher(CPageLoader::FromArchive(archive));
        PageRequest r = Ask("T00005_00.WQP");
        r.book = QFileInfo(copy).canonicalFilePath();
        QVERIFY(loader.LoadNow(r).layer.isEmpty());
        QVERIFY(archive.PutEntry("T00005_00.ANN", "drawn since"));
        QSignalSpy spy(&loader, &CPageLoader::PageLoaded);
        loader.Request(r);
        QVERIFY(spy.wait(30000));
        const auto page = spy.at(0).at(0).value<LoadedPage>();
        QVERIFY(page.fromCache);
        QCOMPARE(page.layer, QByteArray("drawn since"));
        QVERIFY(loader.Cache().Find(PageKey::Of(r))->layer.isEmpty());
        archive.Close();
    }

    // A closing book's answers still under way are neither delivered nor kept.
    void forgottenBookDropsItsAnswers()
    {
        CPageLoader loader;
        QSignalSpy spy(&loader, &CPageLoader::PageLoaded);
        const PageRequest r = Ask("T00006_00.WQP");
        loader.Request(r);
        QVERIFY(loader.WaitForIdle(30000));
        loader.ForgetBook(m_book);
        Settle(loader);
        QCOMPARE(spy.count(), 0);
        QVERIFY(!loader.Cache().Contains(PageKey::Of(r)));
    }

    // A package replaced on disk (a commit renames a new file over it) is read anew.
    void entryReaderFollowsReplacedPackage()
    {
        const QString path = m_dir.filePath("replaced.hvx");
        const auto metadata = TestPackages::Metadata(0, 0, 0, 1, 1, 0, 0, 0);
        QVERIFY(CPackageWriter::Write(path, metadata, {{"T00001_00.WQP", "first"}}));
        CZipEntryReader reader;
        QVERIFY(reader.Open(path));
        QByteArray data;
        QCOMPARE(reader.Read("t00001_00.wqp", data), 1); // case does not matter, as in the archive
        QCOMPARE(data, QByteArray("first"));
        const QString next = m_dir.filePath("next.hvx");
        QVERIFY(CPackageWriter::Write(next, metadata, {{"T00001_00.WQP", "second, longer"}}));
        QVERIFY(::rename(QFile::encodeName(next).constData(), QFile::encodeName(path).constData()) == 0);
        QVERIFY(reader.Open(path));
        QCOMPARE(reader.Read("T00001_00.WQP", data), 1);
        QCOMPARE(data, QByteArray("second, longer"));
        QCOMPARE(reader.Read("T00002_00.WQP", data), 0);
    }

    // Reading ahead asks for the page the walk would load, without loading or moving anything.
    void peekMatchesTheWalk_data()
    {
        QTest::addColumn<QStringList>("pages");
        QTest::addColumn<QString>("from");
        QTest::addColumn<bool>("forward");
        const QStringList all{"A00001_00.WQP", "T00001_00.WQP", "T00004_00.WQP", "Y00001_00.WQP"};
        QTest::newRow("across empty sections") << all << "A00001_00.WQP" << true;
        QTest::newRow("over missing pages") << all << "T00001_00.WQP" << true;
        QTest::newRow("back over missing pages") << all << "Y00001_00.WQP" << false;
        QTest::newRow("start of the book") << all << "A00001_00.WQP" << false;
        QTest::newRow("end of the book") << all << "Y00001_00.WQP" << true;
        QTest::newRow("too many missing") << QStringList{"T00001_00.WQP", "T00015_00.WQP"} << "T00001_00.WQP"
                                          << true;
    }
    void peekMatchesTheWalk()
    {
        QFETCH(QStringList, pages);
        QFETCH(QString, from);
        QFETCH(bool, forward);
        const QString path = m_dir.filePath("walk.hvx");
        QVERIFY(TestPackages::Make(path, TestPackages::Metadata(1, 1, 0, 1, 15, 1, 0, 0), pages));
        PageSlot slot;
        CLocalHvxBook book(path, &slot);
        QVERIFY(book.IsOpen());
        int section = 0;
        book.SetPageNo(SectionAndPageFromEntryName(from, section));
        book.SetSection(section);
        const QString peeked =
            book.PeekNeighbourEntry(forward, [&](const QString& e) { return book.Archive().FindFile(e); });
        QCOMPARE(book.CurrentImageEntry(), from);
        QCOMPARE(book.MissingPageCount(), 0);
        const int loaded = forward ? book.GetNextPage() : book.GetPrePage();
        QCOMPARE(peeked, loaded == 1 ? book.CurrentImageEntry() : QString());
    }
};

QTEST_MAIN(TestPageLoader)
#include "tst_pageloader.moc"
