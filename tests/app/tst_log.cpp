/*
 * Checks where log lines end up: in the log file, on standard error once echo is on, and in files
 * only their user may open. The cases inside this process swap descriptor 2 for a temporary file
 * and read the log back from the path CLog reports. The environment's choice needs a fresh
 * process, so the program starts itself again and main takes a short branch when
 * TST_LOG_CHILD_LINE is set. The cases in this process share one CLog instance, so a case that
 * turns echo on must turn it off again.
 */
#include <QProcess>
#include <QtTest>
#include <cstdio>
#include <unistd.h>

#include "base/CReaderSettings.h"
#include "log/CLog.h"
#include <QSettings>

namespace
{
// Standard error of this process while action runs.
QByteArray CaptureStandardError(const std::function<void()>& action)
{
    QTemporaryFile file;
    if (!file.open())
        return "capture failed";
    // Text still buffered from before would otherwise be written into the capture.
    std::fflush(stderr);
    const int saved = dup(2);
    dup2(file.handle(), 2);
    action();
    // Flushed while descriptor 2 still names the file; later, the action's text would reach the
    // real standard error and be missing from the result.
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    // dup2 shares the file offset, so after the action it stands at the end of what was written.
    file.seek(0);
    return file.readAll();
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

// The log goes to its file; the terminal sees it only when asked for.
class TestLog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Must come before the first use of CLog::Instance in this process, as must the two
        // unsets.
        QStandardPaths::setTestModeEnabled(true);
        qunsetenv("QVX_LOG");
        qunsetenv("QVX_LOG_QUIET");
    }

    void fileOnlyUnlessAsked()
    {
        CLog& log = CLog::Instance();
        QVERIFY(!log.FilePath().isEmpty());
        const QByteArray quiet =
            CaptureStandardError([] { CFuncLog("TestLog:\t\t").LogString(2, "翻页 quiet-line"); });
        QVERIFY2(!quiet.contains("quiet-line"), quiet.constData());
        QVERIFY(ReadFile(log.FilePath()).contains("quiet-line"));

        log.SetEchoToStandardError(true);
        const QByteArray echoed =
            CaptureStandardError([] { CFuncLog("TestLog:\t\t").LogString(2, "echoed-line"); });
        // Switched off before the checks, because a failing check returns at once and would leave
        // echo on for the later cases.
        log.SetEchoToStandardError(false);
        QVERIFY2(echoed.contains("echoed-line"), echoed.constData());
        QVERIFY(ReadFile(log.FilePath()).contains("echoed-line"));
    }

    // What the reader writes under the user's state and profile folders is for that user only:
    // the folders 0700, the log and the profile 0600.
    void privateFiles()
    {
        CLog& log = CLog::Instance();
        CFuncLog("TestLog:\t\t").LogString(2, "private-line");
        CReaderSettings::WriteProfileString("Test", "Private", "1");
        const QString profile = CReaderSettings::OpenProfile()->fileName();
        for (const QString& folder : {QFileInfo(log.FilePath()).absolutePath(), QFileInfo(profile).absolutePath()})
            QCOMPARE(QFileInfo(folder).permissions() & 0x0777, QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
        // The mask drops Qt's separate owner digit, so exactly 0x0600 must remain; a single group
        // or other bit fails.
        for (const QString& file : {log.FilePath(), profile})
            QCOMPARE(QFileInfo(file).permissions() & 0x0777, QFile::ReadUser | QFile::WriteUser);
    }

    // The environment's choice, read when the program starts: this test program again, as a child
    // that only logs one line.
    void environmentChoosesStandardError_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("echoed");
        // A null value leaves the variable out of the child's environment altogether.
        QTest::newRow("unset") << QString() << false;
        QTest::newRow("stderr") << "stderr" << true;
        QTest::newRow("other") << "file" << false;
    }
    void environmentChoosesStandardError()
    {
        QFETCH(QString, value);
        QFETCH(bool, echoed);
        QTemporaryDir state;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("QVX_LOG_QUIET");
        env.remove("QVX_LOG");
        if (!value.isEmpty())
            env.insert("QVX_LOG", value);
        env.insert("XDG_STATE_HOME", state.path());
        env.insert("TST_LOG_CHILD_LINE", "child-line");
        QProcess child;
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(child.readAllStandardError().contains("child-line"), echoed);
        QVERIFY(ReadFile(state.filePath("qvx-reader/qvx-reader.log")).contains("child-line"));
    }
};

int main(int argc, char** argv)
{
    // Tested before anything else, so the child logs its line and exits with 0 instead of running
    // the cases and starting children of its own.
    if (qEnvironmentVariableIsSet("TST_LOG_CHILD_LINE"))
    {
        CFuncLog("TestLog:\t\t").LogString(2, qEnvironmentVariable("TST_LOG_CHILD_LINE"));
        return 0;
    }
    QCoreApplication app(argc, argv);
    TestLog test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_log.moc"
