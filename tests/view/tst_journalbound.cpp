/*
 * Starts a drawing helper on a fresh copy of a package, kills it after a random delay and counts
 * the shapes the package still holds. The helper reports on standard output: a line starting "F "
 * for a finished shape, a line "D" for the start of a drag. The arrival times of these lines
 * decide when the kill comes and how many shapes are due. Totals are compared after the last
 * cycle, so a lost shape does not stop the cycles that follow.
 */
#include <QtTest>

#include <csignal>
#include <zip.h>

#include "book/CLocalHvxBook.h"
#include "book/platform/CAnnContainer.h"
#include "tests/support/CPackageBuilder.h"

// A reader who draws steadily, or holds a stroke for seconds, and is then killed keeps every
// shape finished a second before the kill: journaling waits at most that long after a finished
// edit, whatever follows it.
class TestJournalBound : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private Q_SLOTS:
    void killedWhileDrawing()
    {
        const QString base = m_dir.filePath("base.hvx");
        QVERIFY(CPackageBuilder().Sections(1, 0, 0, 1, 3, 0, 1, 0).PageImages(QSize(300, 400)).Write(base));
        const int cycles = qEnvironmentVariableIntValue("QVX_DRAW_KILL_CYCLES") > 0
                               ? qEnvironmentVariableIntValue("QVX_DRAW_KILL_CYCLES")
                               : 6;
        // A finished shape reaches the journal within 1 s; this much more is the sanitizer
        // build's time to copy, write and sync a layer on a loaded machine.
        constexpr qint64 kBoundMs = 1000, kSlackMs = 600;
        QRandomGenerator random(20261219);
        int required = 0, kept = 0, keptBeyond = 0, corrupt = 0;
        for (int cycle = 0; cycle < cycles; ++cycle)
        {
            const bool longDrag = cycle % 2 == 1;
            const QString package = m_dir.filePath(QString("book%1.hvx").arg(cycle));
            QVERIFY(QFile::copy(base, package));
            QFile(package).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("XDG_STATE_HOME", m_dir.filePath(QString("state%1").arg(cycle)));
            env.insert("XDG_CONFIG_HOME", m_dir.filePath(QString("config%1").arg(cycle)));
            qputenv("XDG_STATE_HOME", env.value("XDG_STATE_HOME").toUtf8());
            QProcess helper;
            helper.setProcessEnvironment(env);
            helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            QStringList args{package};
            if (longDrag)
                args << "long";
            helper.start(DRAWKILL_HELPER, args);
            QVERIFY(helper.waitForStarted());
            QElapsedTimer clock;
            std::vector<qint64> finished; // when each "F" line arrived
            qint64 dragStarted = -1, killAt = -1;
            QByteArray pending;
            while (killAt < 0 || clock.elapsed() < killAt)
            {
                QVERIFY2(helper.state() == QProcess::Running, "the drawing helper ended");
                helper.waitForReadyRead(50);
                pending += helper.readAllStandardOutput();
                // A read can end inside a line, so the unfinished tail stays in pending until a
                // later read completes it.
                for (qsizetype nl; (nl = pending.indexOf('\n')) >= 0; pending.remove(0, nl + 1))
                {
                    const QByteArray line = pending.left(nl);
                    // Times count from the first line received. killAt is set only after that, so
                    // the loop condition never reads a clock that was not started.
                    if (!clock.isValid())
                        clock.start();
                    if (line.startsWith("F "))
                        finished.push_back(clock.elapsed());
                    else if (line == "D")
                        dragStarted = clock.elapsed();
                }
                if (killAt < 0 && !longDrag && !finished.empty())
                    killAt = finished.front() + random.bounded(3000, 5000);
                // A shape finished before the drag began is at least 2500 ms old at the kill, past
                // the 1600 ms limit, so the drag still running must not hold it back.
                if (killAt < 0 && dragStarted >= 0)
                    killAt = dragStarted + random.bounded(2500, 4000);
                QVERIFY2(!clock.isValid() || clock.elapsed() < 60000, "no kill time reached");
            }
            ::kill(static_cast<pid_t>(helper.processId()), SIGKILL);
            // SIGKILL gives the helper no chance to close its book; wait for its end before
            // opening the package here.
            helper.waitForFinished();
            int due = 0;
            // With killAt at 4000, a shape reported at 2400 is due (1600 ms old) and one reported
            // at 2401 is not.
            for (const qint64 at : finished)
                if (killAt - at >= kBoundMs + kSlackMs)
                    ++due;

            int error = 0;
            zip_t* raw = zip_open(QFile::encodeName(package).constData(), ZIP_CHECKCONS | ZIP_RDONLY, &error);
            if (!raw)
            {
                ++corrupt;
                continue;
            }
            zip_discard(raw);
            CLocalHvxBook book(package);
            QVERIFY(book.IsOpen());
            const auto layer = book.ExtractAnnotation(AnnotationEntryName(MakePageCode(4, 2)));
            const int count = layer ? layer->Count() : 0;
            qInfo("cycle %d (%s): %zu finished, %d due, %d kept", cycle, longDrag ? "long stroke" : "steady",
                  finished.size(), due, count);
            required += due;
            // Capped in each cycle, so extra shapes in one cannot hide a loss in another: 7 found
            // with 5 due adds 5 here and 2 to keptBeyond.
            kept += std::min(count, due);
            keptBeyond += std::max(0, count - due);
        }
        qInfo("draw-kill cycles: %d, required shapes: %d, kept: %d, lost: %d, kept beyond the bound: %d, "
              "corrupt packages: %d",
              cycles, required, kept, required - kept, keptBeyond, corrupt);
        QCOMPARE(corrupt, 0);
        // With no shapes due, the comparison below would pass as 0 against 0 and prove nothing.
        QVERIFY(required > cycles);
        QCOMPARE(kept, required);
    }
};

QTEST_MAIN(TestJournalBound)
#include "tst_journalbound.moc"
