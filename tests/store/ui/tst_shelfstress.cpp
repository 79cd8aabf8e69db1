#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <memory>
#include <vector>

#include "store/CBookShelfStore.h"
#include "store/CXmlStoreLayout.h"

namespace
{
const CXmlStoreLayout g_layout("BookShelf", "User", "UserID", "BookList", "Book");
// The order matters: a record holds its values in this order, so the tests take the id from
// record[0] and the name from record[1].
const QList<const char*> g_attributes{"BookId",    "BookName", "Author",     "PublishHouse",
                                      "TotalPage", "BookType", "BorrowTime", "DeadLine",
                                      "Title",     "Path",     "Type"};

// The ids on file, read without a store (whose destructor would write).
QStringList ShelfIds(const QString& path)
{
    // A file that can't be read or parsed gives an empty list, which fails the comparison in the
    // callers because they expect at least one id.
    QByteArray bytes;
    QList<QStringList> records;
    QStringList ids;
    if (CXmlStoreLayout::ReadFile(path, bytes) && g_layout.Read(bytes, g_attributes, records))
        for (const QStringList& record : records)
            ids.append(record[0]);
    return ids;
}

bool RunCopy(const QProcessEnvironment& env, const QStringList& args)
{
    QProcess copy;
    copy.setProcessEnvironment(env);
    copy.start(SHELF_STRESS, args);
    // The exit code means something only after a normal exit, so the status is tested first. A
    // copy that can't start or needs more than 30 seconds counts as failed too.
    return copy.waitForFinished(30000) && copy.exitStatus() == QProcess::NormalExit &&
           copy.exitCode() == 0;
}
} // namespace

// Eight running copies of the reader adding and deleting shelf entries at the same time: the
// shelf file ends well-formed and holds exactly the entries that were added and not deleted.
class TestShelfStress : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

    QProcessEnvironment Environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", m_dir.path()); // a shelf lock of this test's own
        env.insert("QVX_LOG_QUIET", "1");
        return env;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // This process opens a store as well, so it needs the same directory that Environment()
        // hands to the copies.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir.path()));
    }

    // The smallest case of the eight: a copy running since before another copy deleted a book
    // must not write the book back.
    void deletionByAnotherCopyStays()
    {
        const QString shelf = m_dir.filePath("two_copies.xml");
        QVERIFY(RunCopy(Environment(), {shelf, "add", "A"}));
        QVERIFY(RunCopy(Environment(), {shelf, "add", "B"}));
        CBookShelfItem mine;
        mine.bookId = "C";
        mine.bookName = "书C";
        {
            CBookShelfStore running(shelf); // sees A and B
            QVERIFY(RunCopy(Environment(), {shelf, "remove", "A"}));
            QCOMPARE(ShelfIds(shelf), QStringList{"B"});
            running.AddOrUpdate(mine);
        }
        // Leaving the block destroyed the store, so anything its destructor writes is on file
        // before this check.
        QCOMPARE(ShelfIds(shelf), QStringList({"B", "C"}));
    }

    // Eight readers started together while another copy holds the lock; half of them are
    // killed two seconds after their first change: every change of every copy is on file by
    // then, on both shelves, and stays there once the survivors close.
    void eightCopiesHalfKilled()
    {
        const QString path = m_dir.filePath("eight-live.xml");
        QProcess holder;
        holder.setProcessEnvironment(Environment());
        holder.start(SHELF_STRESS, {path, "hold", "4000"});
        QVERIFY(holder.waitForReadyRead(10000));
        std::vector<std::unique_ptr<QProcess>> copies;
        QStringList local, online;
        for (int i = 0; i < 8; ++i)
        {
            copies.push_back(std::make_unique<QProcess>());
            copies.back()->setProcessEnvironment(Environment());
            copies.back()->start(SHELF_STRESS, {path, "live", QString("L%1").arg(i)});
            local << QString("L%1-a").arg(i);
            online << QString("L%1-b").arg(i);
        }
        for (auto& copy : copies)
            QVERIFY(copy->waitForReadyRead(20000));
        QTest::qWait(2000);
        for (int i = 0; i < 8; i += 2)
        {
            copies[i]->kill();
            copies[i]->waitForFinished();
        }
        const auto sorted = [](QStringList ids) {
            ids.sort();
            return ids;
        };
        QCOMPARE(sorted(ShelfIds(path)), local);
        QCOMPARE(sorted(ShelfIds(path + ".online")), online);
        for (int i = 1; i < 8; i += 2)
        {
            copies[i]->write("quit\n");
            QVERIFY(copies[i]->waitForFinished(20000));
            QCOMPARE(copies[i]->exitStatus(), QProcess::NormalExit);
        }
        QCOMPARE(sorted(ShelfIds(path)), local);
        QCOMPARE(sorted(ShelfIds(path + ".online")), online);
        holder.waitForFinished(10000);
        QCOMPARE(holder.exitCode(), 0);
    }

    void eightProcesses()
    {
        const QString shelf = m_dir.filePath("local_bookshelf.xml");
        const QProcessEnvironment env = Environment();
        constexpr int kProcesses = 8;
        constexpr int kBooks = 40;

        // All eight are started before the first wait, so that their work overlaps. If a check
        // returns early, destroying this list kills the copies still running.
        std::vector<std::unique_ptr<QProcess>> copies;
        for (int p = 0; p < kProcesses; ++p)
        {
            auto copy = std::make_unique<QProcess>();
            copy->setProcessEnvironment(env);
            copy->start(SHELF_STRESS,
                        {shelf, "churn", QString::number(p), QString::number(kBooks)});
            copies.push_back(std::move(copy));
        }
        for (auto& copy : copies)
        {
            QVERIFY(copy->waitForFinished(120000));
            QCOMPARE(copy->exitStatus(), QProcess::NormalExit);
            QCOMPARE(copy->exitCode(), 0);
            QCOMPARE(copy->readAllStandardOutput().trimmed(), QByteArray("done"));
        }

        QByteArray bytes;
        QVERIFY(CXmlStoreLayout::ReadFile(shelf, bytes));
        QList<QStringList> records;
        QVERIFY2(g_layout.Read(bytes, g_attributes, records), "the shelf file is not well-formed");
        // Every Book element is complete: the reading did not stop early.
        QCOMPARE(static_cast<qsizetype>(bytes.count("<Book ")), records.size());

        QStringList found;
        for (const QStringList& record : records)
        {
            found.append(record[0]);
            QCOMPARE(record[1], QString("书") + record[0]);
        }
        QStringList expected;
        // Only odd numbers are expected: with kBooks at 40 each copy leaves 1, 3 and so on to 39,
        // so P0-1 to P7-39 make 8 * 20 = 160 ids.
        for (int p = 0; p < kProcesses; ++p)
            for (int j = 1; j < kBooks; j += 2)
                expected.append(QString("P%1-%2").arg(p).arg(j));
        // The copies interleave differently on each run, so the order on file is sorted away
        // before comparing.
        std::sort(found.begin(), found.end());
        std::sort(expected.begin(), expected.end());
        QStringList resurrected, missing;
        for (const QString& id : found)
            if (!expected.contains(id))
                resurrected.append(id);
        for (const QString& id : expected)
            if (!found.contains(id))
                missing.append(id);
        qInfo("entries %lld, expected %lld, deleted but present %lld, missing %lld",
              static_cast<long long>(found.size()), static_cast<long long>(expected.size()),
              static_cast<long long>(resurrected.size()), static_cast<long long>(missing.size()));
        QVERIFY2(missing.isEmpty(), qPrintable("lost: " + missing.join(' ')));
        QVERIFY2(resurrected.isEmpty(),
                 qPrintable("deleted entries came back: " + resurrected.join(' ')));
        // An id stored twice passes both contains checks; 161 entries against 160 would fail only
        // here.
        QCOMPARE(found, expected); // and no entry twice
    }
};

QTEST_GUILESS_MAIN(TestShelfStress)
#include "tst_shelfstress.moc"
