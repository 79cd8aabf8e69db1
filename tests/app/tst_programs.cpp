#include <QProcess>
#include <QtTest>

// Every program of the project answers "--help" with its usage and refuses options it does not
// know, without touching the folder it runs in.
class TestPrograms : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void options_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("usageOn");
        QTest::newRow("reader help") << "qvx-reader" << QStringList{"--help"} << 0 << "stdout";
        QTest::newRow("reader -h") << "qvx-reader" << QStringList{"-h"} << 0 << "stdout";
        QTest::newRow("reader unknown")
            << "qvx-reader" << QStringList{"--frobnicate", "a.qvx"} << 2 << "stderr";
        QTest::newRow("samplebook help") << "samplebook" << QStringList{"--help"} << 0 << "stdout";
        QTest::newRow("samplebook unknown") << "samplebook" << QStringList{"-x"} << 2 << "stderr";
        QTest::newRow("samplebook not a book name")
            << "samplebook" << QStringList{"notes"} << 2 << "stderr";
        QTest::newRow("samplebook two names")
            << "samplebook" << QStringList{"a.hvx", "b.hvx"} << 2 << "stderr";
        QTest::newRow("qvxtool help") << "qvxtool" << QStringList{"--help"} << 0 << "stdout";
        QTest::newRow("qvxtool unknown")
            << "qvxtool" << QStringList{"--frobnicate"} << 2 << "stderr";
    }
    void options()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, usageOn);
        QTemporaryDir folder;
        QProcess process;
        process.setWorkingDirectory(folder.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_STATE_HOME", folder.filePath("state"));
        env.insert("XDG_CONFIG_HOME", folder.filePath("config"));
        env.insert("XDG_DATA_HOME", folder.filePath("data"));
        env.insert("HOME", folder.filePath("home"));
        process.setProcessEnvironment(env);
        process.start(QDir(QCoreApplication::applicationDirPath()).filePath(program), arguments);
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), status);
        const QByteArray out = process.readAllStandardOutput();
        const QByteArray err = process.readAllStandardError();
        QVERIFY2((usageOn == "stdout" ? out : err).contains("usage") ||
                     (usageOn == "stdout" ? out : err).contains("用法"),
                 (out + err).constData());
        // Nothing written where it ran, only the state folders it was given (or none).
        QStringList left = QDir(folder.path()).entryList(QDir::Files);
        QVERIFY2(left.isEmpty(), qPrintable(left.join(' ')));
    }

    // The libraries only PDF pages, the library service, kept passwords and recognition need
    // are loaded when first used, not with the reader, libzip by a worker at launch, and the
    // log's and pugixml are compiled in: the dynamic loader's list of what the program
    // starts with names none of them.
    void readerStartsWithoutDeferredLibraries()
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LD_TRACE_LOADED_OBJECTS", "1");
        process.setProcessEnvironment(env);
        process.start(QDir(QCoreApplication::applicationDirPath()).filePath("qvx-reader"), {});
        QVERIFY(process.waitForFinished(60000));
        const QByteArray loaded = process.readAllStandardOutput();
        QVERIFY2(loaded.contains("libQt6Widgets"), loaded.constData());
        for (const char* library : {"libpoppler", "libcurl", "libtesseract", "libqvxpdf", "libauxlet", "libsodium", "libzip", "libcrypto",
                                    "libspdlog", "libfmt", "libpugixml"})
            QVERIFY2(!loaded.contains(library), library);
    }
};

QTEST_GUILESS_MAIN(TestPrograms)
#include "tst_programs.moc"
