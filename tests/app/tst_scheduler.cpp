#include <QListView>
#include <QScrollBar>
#include <QSemaphore>
#include <QtTest>
#include <mutex>
#include <set>
#include <thread>

#include "app/CThumbnailPanel.h"
#include "base/PageAddress.h"
#include "book/platform/CPageLoader.h"
#include "book/platform/CWorkScheduler.h"
#include "tests/support/CPackageBuilder.h"

// The one scheduler that the reader's pages, reading ahead, thumbnails and find share, and the
// one byte budget over the page caches, the pages being made and the thumbnail tiles.
class TestScheduler : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_book;
    static constexpr int kPages = 60;
    static constexpr QSize kPage{400, 600};
    int m_key = 0;

    static QString Entry(int page) { return PageImageEntryName(MakePageCode(SectionText, page)); }
    PageRequest Ask(int page, QSize display = {120, 160}) const
    {
        PageRequest r;
        r.book = m_book;
        r.entry = Entry(page);
        r.section = SectionText;
        r.page = page;
        r.displaySize = display;
        return r;
    }
    QList<ThumbnailItem> Items() const
    {
        QList<ThumbnailItem> items;
        for (int page = 1; page <= kPages; ++page)
            items.append({Entry(page), SectionText, page, SectionPageLabel(SectionText, page)});
        return items;
    }
    // A thumbnail cache folder no earlier case has filled.
    QString FreshKey() { return QString("%1").arg(++m_key, 40, 16, QChar('0')); }
    // What one page costs as the loader counts it, decoded and shown at the size asked.
    // What making a page holds: its whole decode and its display image (the page is then kept at
    // its display size only).
    qint64 PageBytes(QSize display = {120, 160}) const
    {
        return CPageLoader().LoadNow(Ask(1, {})).Bytes() + CPageLoader().LoadNow(Ask(1, display)).Bytes();
    }

    // Work that waits where it starts until let go (and is let go when this goes).
    struct Gate
    {
        QSemaphore open;
        std::atomic<int> entered{0};
        CWorkScheduler::Work Work()
        {
            return [this](const std::atomic<bool>&)
            {
                ++entered;
                open.acquire();
                open.release();
            };
        }
        ~Gate() { open.release(); }
    };

    // Work that logs its number, in the order the workers take it.
    struct Log
    {
        std::mutex mutex;
        std::vector<int> order;
        CWorkScheduler::Work Work(int id)
        {
            return [this, id](const std::atomic<bool>&)
            {
                std::lock_guard lock(mutex);
                order.push_back(id);
            };
        }
        std::vector<int> Order()
        {
            std::lock_guard lock(mutex);
            return order;
        }
    };

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + "/thumbnails").removeRecursively();
        m_book = m_dir.filePath("book.hvx");
        QVERIFY(CPackageBuilder().Sections(0, 0, 0, 1, kPages, 0, 0, 0).PageImages(kPage).Write(m_book));
        m_book = QFileInfo(m_book).canonicalFilePath();
    }

    // Waited-for work in parts: every part runs once, on as many threads as there are idle
    // workers, and the call returns with every worker but the caller held by other work (it runs
    // the parts nobody has begun itself) as well as from work on a worker of the same scheduler.
    void partsRunOnceEach_data()
    {
        QTest::addColumn<int>("held");   // workers held by other work meanwhile
        QTest::addColumn<bool>("inWork"); // called from work on a worker rather than this thread
        QTest::newRow("idle workers, from this thread") << 0 << false;
        QTest::newRow("idle workers, from work") << 0 << true;
        QTest::newRow("every other worker held, from work") << 2 << true;
        QTest::newRow("every worker held, from this thread") << 3 << false;
    }
    void partsRunOnceEach()
    {
        QFETCH(int, held);
        QFETCH(bool, inWork);
        constexpr int kParts = 9;
        CWorkScheduler scheduler(3);
        Gate gate;
        for (int i = 0; i < held; ++i)
            scheduler.Submit(CWorkScheduler::Display, &gate, gate.Work());
        QTRY_COMPARE(gate.entered.load(), held);
        std::atomic<int> runs[kParts] = {};
        std::mutex mutex;
        std::set<std::thread::id> threads;
        const auto parts = [&]
        {
            scheduler.RunParts(CWorkScheduler::Display, this, kParts,
                               [&](int i)
                               {
                                   ++runs[i];
                                   {
                                       std::lock_guard lock(mutex);
                                       threads.insert(std::this_thread::get_id());
                                   }
                                   std::this_thread::sleep_for(std::chrono::milliseconds(10));
                               });
        };
        std::atomic<bool> returned{false};
        if (inWork)
            scheduler.Submit(CWorkScheduler::Display, &returned, [&](const std::atomic<bool>&) {
                parts();
                returned = true;
            });
        else
        {
            parts();
            returned = true;
        }
        QTRY_VERIFY_WITH_TIMEOUT(returned.load(), 10000);
        for (int i = 0; i < kParts; ++i)
            QCOMPARE(runs[i].load(), 1);
        std::lock_guard lock(mutex);
        const int idle = 3 - held - (inWork ? 1 : 0);
        QCOMPARE(int(threads.size()) > 1, idle > 0);
        QVERIFY(int(threads.size()) <= idle + 1);
    }

    // The page on display overtakes 200 thumbnails queued before it, and reading ahead the
    // thumbnails still queued: only the thumbnail already running is let finish. Asked as work of
    // its own or as the reader's page request through a loader on the same scheduler.
    void displayOvertakesQueuedThumbnails_data()
    {
        QTest::addColumn<int>("workers");
        QTest::addColumn<bool>("throughLoader");
        QTest::newRow("2 workers, work") << 2 << false;
        QTest::newRow("3 workers, work") << 3 << false;
        QTest::newRow("2 workers, the reader's page") << 2 << true;
        QTest::newRow("4 workers, the reader's page") << 4 << true;
    }
    void displayOvertakesQueuedThumbnails()
    {
        QFETCH(int, workers);
        QFETCH(bool, throughLoader);
        auto scheduler = std::make_shared<CWorkScheduler>(workers);
        Gate gate;
        Log log;
        const int thumbnails = 200;
        int owner = 0;
        scheduler->Submit(CWorkScheduler::Background, &owner, [&](const std::atomic<bool>& c) {
            log.Work(0)(c);
            gate.Work()(c);
        });
        for (int i = 1; i < thumbnails; ++i)
            scheduler->Submit(CWorkScheduler::Background, &owner, log.Work(i));
        QTRY_COMPARE(gate.entered.load(), 1);
        QCOMPARE(scheduler->Queued(CWorkScheduler::Background), thumbnails - 1);

        scheduler->Submit(CWorkScheduler::ReadAhead, &owner, log.Work(-2));
        if (throughLoader)
        {
            CPageLoader loader(scheduler, CWorkScheduler::Display);
            QSignalSpy spy(&loader, &CPageLoader::PageLoaded);
            loader.Request(Ask(5));
            QTRY_COMPARE(spy.count(), 1);
            QVERIFY(spy.at(0).at(0).value<LoadedPage>().IsLoaded());
        }
        else
        {
            scheduler->Submit(CWorkScheduler::Display, &owner, log.Work(-1));
            const auto ran = [&] {
                const std::vector<int> order = log.Order();
                return std::count(order.begin(), order.end(), -1) == 1;
            };
            QTRY_VERIFY(ran());
        }
        // Not one queued thumbnail was let go first.
        QCOMPARE(scheduler->Queued(CWorkScheduler::Background), thumbnails - 1);
        gate.open.release();
        QVERIFY(scheduler->WaitForIdle(nullptr, 30000));

        // The running thumbnail, then the page on display and reading ahead (reading ahead at once
        // when a worker besides the one for the page on display is free), then the thumbnails in
        // the order they were asked for.
        const std::vector<int> order = log.Order();
        const int overtaking = throughLoader ? 1 : 2;
        QCOMPARE(int(order.size()), thumbnails + overtaking);
        QCOMPARE(order[0], 0);
        std::vector<int> ahead(order.begin() + 1, order.begin() + 1 + overtaking);
        std::sort(ahead.begin(), ahead.end());
        const std::vector<int> overtook = throughLoader ? std::vector<int>{-2} : std::vector<int>{-2, -1};
        QCOMPARE(ahead, overtook);
        for (int i = 1; i < thumbnails; ++i)
            QCOMPARE(order[overtaking + i], i);
    }

    // The reader turning pages with reading ahead, while the thumbnail panel fills and reads its
    // tiles back, all on one scheduler: everything counted stays within the one bound, and with a
    // tight bound the budget is what holds them back (its peak reaches near the bound).
    void budgetHoldsAcrossPagesAheadAndTiles_data()
    {
        QTest::addColumn<double>("boundPages");
        QTest::newRow("tight: 3.5 pages") << 3.5;
        QTest::newRow("roomy: 12 pages") << 12.0;
    }
    void budgetHoldsAcrossPagesAheadAndTiles()
    {
        QFETCH(double, boundPages);
        const qint64 page = PageBytes();
        const qint64 bound = qint64(boundPages * page);
        auto scheduler = std::make_shared<CWorkScheduler>(3, bound);
        CByteBudget& budget = scheduler->Budget();
        CPageLoader reader(scheduler, CWorkScheduler::Display);
        QSignalSpy delivered(&reader, &CPageLoader::PageLoaded);
        CThumbnailPanel panel(nullptr, scheduler);
        panel.resize(420, 760);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        panel.SetBook(m_book, FreshKey(), Items());
        QScrollBar* bar = panel.View()->verticalScrollBar();
        for (int turn = 1; turn <= 30; ++turn)
        {
            reader.Request(Ask(turn));
            reader.ReadAhead({Ask(turn + 1), Ask(turn - 1 > 0 ? turn - 1 : 2)});
            QTRY_COMPARE_WITH_TIMEOUT(delivered.count(), turn, 20000);
            QVERIFY(delivered.last().at(0).value<LoadedPage>().IsLoaded());
            QVERIFY2(budget.Held() <= bound, qPrintable(QString("%1 > %2").arg(budget.Held()).arg(bound)));
            // Down a screen, and back to the top on the tenth: tiles are made and read back.
            if (turn % 3 == 0)
                bar->setValue(turn % 10 == 9 ? 0 : bar->value() + panel.View()->viewport()->height());
        }
        QVERIFY(panel.WaitForIdle(30000));
        QVERIFY(reader.WaitForIdle(30000));
        QVERIFY(panel.DecodeRequests() > 10);
        QVERIFY2(budget.Peak() <= bound, qPrintable(QString("peak %1 > %2").arg(budget.Peak()).arg(bound)));
        if (boundPages < 4)
            QVERIFY(budget.Peak() > bound - page);
        else
            QVERIFY(panel.TileBytes() > 0);
    }

    // The tiles go first when the page on display wants room: they are read back from their
    // files, while a decoded page would have to be decoded again.
    void tilesGiveWayToThePageOnDisplay()
    {
        const QSize shown(300, 450);
        const qint64 page = CPageLoader().LoadNow(Ask(1, shown)).Bytes();
        // Room for the page on display and the next one being made only once half of the first
        // screen of tiles has gone.
        const qint64 tiles = 15 * CThumbnailPanel::kTileBytes;
        auto scheduler = std::make_shared<CWorkScheduler>(3, page + PageBytes(shown) + tiles / 2);
        CByteBudget& budget = scheduler->Budget();
        CThumbnailPanel panel(nullptr, scheduler);
        panel.resize(420, 760);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        panel.SetBook(m_book, FreshKey(), Items());
        QVERIFY(panel.WaitForIdle(30000));
        const qint64 kept = panel.TileBytes();
        QVERIFY2(kept >= tiles * 3 / 4, qPrintable(QString("%1 of %2").arg(kept).arg(tiles)));
        CPageLoader reader(scheduler, CWorkScheduler::Display);
        QSignalSpy delivered(&reader, &CPageLoader::PageLoaded);
        reader.Request(Ask(7, shown));
        QTRY_COMPARE_WITH_TIMEOUT(delivered.count(), 1, 20000);
        QCOMPARE(panel.TileBytes(), kept);
        reader.Request(Ask(8, shown));
        QTRY_COMPARE_WITH_TIMEOUT(delivered.count(), 2, 20000);
        QCOMPARE(delivered.at(1).at(0).value<LoadedPage>().request.entry, Entry(8));
        QVERIFY2(panel.TileBytes() < kept, qPrintable(QString("%1 of %2").arg(panel.TileBytes()).arg(kept)));
        QVERIFY2(budget.Peak() <= budget.Max(), qPrintable(QString("%1 > %2").arg(budget.Peak()).arg(budget.Max())));
    }

    // Stale work never runs: a task cancelled while queued, an owner's work forgotten (the running
    // part told and waited for), and reading ahead replaced by a list without a page (compared as
    // requests: a page in both lists is not made twice).
    void staleWorkDropped_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("cancelled") << "cancel";
        QTest::newRow("owner forgotten") << "forget";
        QTest::newRow("read-ahead replaced") << "ahead";
    }
    void staleWorkDropped()
    {
        QFETCH(QString, how);
        auto scheduler = std::make_shared<CWorkScheduler>(2);
        Gate gate;
        Log log;
        int owner = 0, other = 0;
        // The one read-ahead turn and the one background turn held.
        scheduler->Submit(CWorkScheduler::ReadAhead, &other, gate.Work());
        QTRY_COMPARE(gate.entered.load(), 1);
        if (how == "ahead")
        {
            CPageLoader loader(scheduler, CWorkScheduler::Display);
            std::mutex mutex;
            QStringList made;
            loader.SetFinisher([&](QImage&, const PageRequest& r) {
                std::lock_guard lock(mutex);
                made << r.entry;
            });
            loader.ReadAhead({Ask(2), Ask(3)});
            loader.ReadAhead({Ask(3), Ask(4)});
            gate.open.release();
            QVERIFY(loader.WaitForIdle(30000));
            QCoreApplication::processEvents();
            std::lock_guard lock(mutex);
            QCOMPARE(made, QStringList({Entry(3), Entry(4)}));
            QVERIFY(!loader.Cache().Contains(PageKey::Of(Ask(2))));
            return;
        }
        std::atomic<bool> sawCancel{false};
        std::atomic<bool> running{false};
        // Running work of the owner, which ends only when told.
        scheduler->Submit(CWorkScheduler::Display, &owner, [&](const std::atomic<bool>& cancelled) {
            running = true;
            while (!cancelled)
                QThread::msleep(1);
            sawCancel = true;
        });
        QTRY_VERIFY(running.load());
        const CWorkScheduler::Ticket queued = scheduler->Submit(CWorkScheduler::ReadAhead, &owner, log.Work(1));
        scheduler->Submit(CWorkScheduler::ReadAhead, &other, log.Work(2));
        if (how == "cancel")
        {
            scheduler->Cancel(queued);
            QVERIFY(queued->Cancelled() && queued->Finished() && !queued->Started());
            QVERIFY(!sawCancel);
            scheduler->Forget(&owner); // ends the running one too
        }
        else
        {
            scheduler->Forget(&owner);
            QVERIFY(!queued->Started());
        }
        // Forget returned only after the running work had ended.
        QVERIFY(sawCancel.load());
        gate.open.release();
        QVERIFY(scheduler->WaitForIdle(nullptr, 30000));
        QCOMPARE(log.Order(), std::vector<int>{2});
    }

    // Going away with work queued and running neither hangs nor touches what has gone: the
    // scheduler itself, a loader on a scheduler that stays, and a thumbnail panel mid-fill. No
    // charge is left behind.
    void shutdownWithWorkQueued_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("scheduler") << "scheduler";
        QTest::newRow("loader") << "loader";
        QTest::newRow("thumbnail panel") << "panel";
    }
    void shutdownWithWorkQueued()
    {
        QFETCH(QString, what);
        if (what == "scheduler")
        {
            auto scheduler = std::make_unique<CWorkScheduler>(1);
            auto token = std::make_shared<int>(0);
            std::atomic<int> ran{0};
            std::atomic<bool> running{false};
            scheduler->Submit(CWorkScheduler::Display, nullptr, [&](const std::atomic<bool>& cancelled) {
                running = true;
                while (!cancelled)
                    QThread::msleep(1);
            });
            QTRY_VERIFY(running.load());
            for (int i = 0; i < 100; ++i)
                scheduler->Submit(CWorkScheduler::Display, nullptr, [token, &ran](const std::atomic<bool>&) { ++ran; });
            scheduler.reset();
            QCOMPARE(ran.load(), 0);
            QCOMPARE(token.use_count(), 1L); // the queued work's captures are gone
            return;
        }
        auto scheduler = std::make_shared<CWorkScheduler>(2);
        if (what == "loader")
        {
            Gate gate;
            std::thread opener;
            {
                CPageLoader loader(scheduler, CWorkScheduler::Display);
                loader.SetFinisher([&](QImage&, const PageRequest&) {
                    ++gate.entered;
                    gate.open.acquire();
                    gate.open.release();
                });
                loader.Request(Ask(1));
                QTRY_COMPARE(gate.entered.load(), 1);
                QList<PageRequest> ahead;
                for (int page = 2; page < 20; ++page)
                    ahead << Ask(page);
                loader.ReadAhead(ahead);
                // Destroyed with one job running, held in its finisher, and the rest queued: the
                // destructor waits for the running one, let go from another thread.
                opener = std::thread([&] {
                    QThread::msleep(50);
                    gate.open.release();
                });
            }
            opener.join();
            QVERIFY(gate.entered.load() >= 1);
        }
        else
        {
            auto panel = std::make_unique<CThumbnailPanel>(nullptr, scheduler);
            panel->resize(420, 760);
            panel->show();
            QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
            panel->SetBook(m_book, FreshKey(), Items());
            QTRY_VERIFY(panel->DecodeRequests() > 0);
            panel.reset();
        }
        QVERIFY(scheduler->WaitForIdle(nullptr, 30000));
        QCoreApplication::processEvents();
        QCOMPARE(scheduler->Budget().Charged(), 0);
        QCOMPARE(scheduler->Budget().ChargedJobs(), 0);
        QCOMPARE(scheduler->Budget().Held(), 0);
    }
};

QTEST_MAIN(TestScheduler)
#include "tst_scheduler.moc"
