#include <QtTest>

#include <csignal>
#include <map>
#include <zip.h>

#include "book/CLocalHvxBook.h"
#include "book/platform/CAnnContainer.h"
#include "book/platform/CAnnObject.h"
#include "tests/support/TestPackages.h"

// A reader killed at random moments of storing never leaves a corrupt package and never loses a
// layer whose store had returned.
class TestKillCycles : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private Q_SLOTS:
    void killedWhileStoring()
    {
        qputenv("XDG_STATE_HOME", m_dir.filePath("state").toUtf8());
        const QString package = m_dir.filePath("book.hvx");
        QVERIFY(TestPackages::Make(package, TestPackages::Metadata(0, 0, 0, 1, 3, 0, 0, 0),
                                   {"T00001_00.WQP", "T00002_00.WQP", "T00003_00.WQP"}));
        const int cycles = qEnvironmentVariableIntValue("QVX_KILL_CYCLES") > 0
                               ? qEnvironmentVariableIntValue("QVX_KILL_CYCLES")
                               : 200;
        std::map<int, int> committed; // page -> newest version whose store returned
        int nextVersion = 0, corrupt = 0, lost = 0, kills = 0, stores = 0, commits = 0;
        QRandomGenerator random(20261218);
        for (int cycle = 0; cycle < cycles; ++cycle)
        {
            QProcess helper;
            helper.start(KILLSTORE_HELPER, {package, QString::number(nextVersion), QString::number(cycle)});
            QVERIFY(helper.waitForStarted());
            // Kill at a random moment once it is storing, however slowly the machine starts it.
            helper.waitForReadyRead(10000);
            QThread::usleep(random.bounded(0, 60000));
            ::kill(static_cast<pid_t>(helper.processId()), SIGKILL);
            helper.waitForFinished();
            if (helper.exitStatus() == QProcess::CrashExit)
                ++kills;
            const QByteArray output = helper.readAllStandardOutput();
            const QList<QByteArray> lines = output.split('\n');
            for (const QByteArray& line : lines)
            {
                const QList<QByteArray> parts = line.split(' ');
                if (parts.size() == 3 && parts[0] == "S")
                {
                    committed[parts[1].toInt()] = parts[2].toInt();
                    ++stores;
                }
                else if (line == "C")
                    ++commits;
            }
            // Versions the helper may have stored without reporting stay below this.
            nextVersion += 1000;

            int error = 0;
            zip_t* raw = zip_open(QFile::encodeName(package).constData(), ZIP_CHECKCONS | ZIP_RDONLY, &error);
            if (!raw)
            {
                ++corrupt;
                continue;
            }
            zip_discard(raw);
            CLocalHvxBook book(package); // the restart: replays what the kill left
            QVERIFY(book.IsOpen());
            for (const auto& [page, version] : committed)
            {
                const std::unique_ptr<CAnnContainer> layer =
                    book.ExtractAnnotation(AnnotationEntryName(MakePageCode(4, page)));
                const int stored = layer && layer->Count() > 0
                                       ? static_cast<int>(layer->Object(0)->Points().at(1).x())
                                       : -1;
                if (stored < version)
                    ++lost;
                else
                    committed[page] = stored;
            }
        }
        qInfo("kill cycles: %d, killed while running: %d, layers stored: %d, commits: %d, "
              "corrupt packages: %d, lost layers: %d",
              cycles, kills, stores, commits, corrupt, lost);
        QCOMPARE(corrupt, 0);
        QCOMPARE(lost, 0);
        // Every restart cleaned up after the kill before it: no commit temporaries beside the
        // package, and once the last restart closed, no lock files or journals either.
        const QStringList temporaries = QDir(m_dir.path()).entryList({"book.hvx.*"}, QDir::Files | QDir::Hidden);
        QVERIFY2(temporaries.isEmpty(), qPrintable(temporaries.join(' ')));
        const QStringList left = QDir(m_dir.filePath("state/qvx-reader/journal")).entryList({"*.lock", "*.jnl"}, QDir::Files);
        QVERIFY2(left.isEmpty(), qPrintable(left.join(' ')));
        QVERIFY(kills > cycles / 2);
        // Commits are slow on a loaded machine; some must have run for kills to land in them.
        QVERIFY(stores > cycles && commits > cycles / 10);
    }
};

QTEST_MAIN(TestKillCycles)
#include "tst_killcycles.moc"
