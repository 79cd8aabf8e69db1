#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include "app/CDesktopRegistration.h"

// `cmake --install` of this build into a prefix of the test's own, and the installed reader
// started from there.
class TestInstall : public QObject
{
    Q_OBJECT
    QTemporaryDir m_root;
    QString m_prefix;

    static QString Read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_prefix = m_root.filePath("prefix");
        QProcess install;
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(QStringLiteral(QVX_CMAKE_COMMAND),
                      {"--install", QStringLiteral(QVX_BUILD_DIR), "--prefix", m_prefix});
        QVERIFY(install.waitForFinished(120000));
        QVERIFY2(install.exitCode() == 0, install.readAll().constData());
    }

    // The desktop entry names the program under the prefix installed to, not the one the build
    // was configured with; the MIME types are the program's own.
    void entryNamesTheInstalledProgram()
    {
        const QString program = m_prefix + "/bin/qvx-reader";
        const QString entry = Read(m_prefix + "/share/applications/qvx-reader.desktop");
        QVERIFY(entry.contains("Exec=" + program + " %f\n"));
        QCOMPARE(entry, CDesktopRegistration::DesktopEntry(program));
        QCOMPARE(Read(m_prefix + "/share/mime/packages/qvx-reader.xml"), CDesktopRegistration::MimePackage());
        QVERIFY(CDesktopRegistration::IsInstalled(program));
        QVERIFY(!CDesktopRegistration::IsInstalled(QStringLiteral(QVX_BUILD_DIR "/bin/qvx-reader")));
    }

    void dataAndModulesInstalled_data()
    {
        QTest::addColumn<QString>("file");
        for (const char* file : {"bin/qvxtool", "bin/qvx-library", "share/qvx-reader/help/index.html",
                                 "share/qvx-reader/background.jpg", "share/qvx-reader/sample.hvx",
                                 "share/qvx-reader/sample.kvx", "share/man/man1/qvx-reader.1.gz",
                                 "share/man/man1/qvxtool.1.gz", "share/man/man1/qvx-library.1.gz",
                                 "share/doc/qvx-reader/copyright", "share/doc/qvx-reader/changelog.Debian.gz",
                                 "share/icons/hicolor/scalable/apps/qvx-reader.svg",
                                 QVX_LIBDIR "/qvx-reader/libauxlet.so", QVX_LIBDIR "/qvx-reader/libqvxpdf.so"})
            QTest::newRow(file) << QString::fromLatin1(file);
    }
    void dataAndModulesInstalled()
    {
        QFETCH(QString, file);
        QVERIFY2(QFileInfo(m_prefix + '/' + file).size() > 0, qPrintable(file));
    }

    // Each manual page has its name, a synopsis of the program's usage forms (its name in bold)
    // and the description, in that order.
    void manualPagesHaveTheirSections_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<int>("forms");
        QTest::newRow("qvx-reader") << "qvx-reader" << 1;
        QTest::newRow("qvxtool") << "qvxtool" << 10;
        QTest::newRow("qvx-library") << "qvx-library" << 1;
    }
    void manualPagesHaveTheirSections()
    {
        QFETCH(QString, program);
        QFETCH(int, forms);
        QProcess gzip;
        gzip.start("gzip", {"-dc", m_prefix + "/share/man/man1/" + program + ".1.gz"});
        QVERIFY(gzip.waitForFinished());
        const QString page = QString::fromUtf8(gzip.readAllStandardOutput());
        const qsizetype name = page.indexOf("\n.SH NAME\n");
        const qsizetype synopsis = page.indexOf("\n.SH SYNOPSIS\n");
        const qsizetype description = page.indexOf("\n.SH DESCRIPTION\n");
        QVERIFY2(name > 0 && synopsis > name && description > synopsis, qPrintable(page.left(400)));
        const QString bold = "\\fB" + QString(program).replace("-", "\\-") + "\\fR ";
        const QStringList lines = page.mid(synopsis, description - synopsis).split('\n');
        const auto count = std::count_if(lines.cbegin(), lines.cend(), [&](const QString& l) { return l.startsWith(bold); });
        QVERIFY2(count >= forms, qPrintable(page.mid(synopsis, description - synopsis)));
    }

    // Started from the prefix with no book, the reader finds its data folder there by itself and
    // writes no desktop entry, MIME types or defaults for its user; an entry a removed clone left
    // (it would hide the system entry and start nothing) is taken away.
    void installedReaderLeavesTheUserRegistrationAlone()
    {
        QTemporaryDir home;
        const QString stale = home.filePath("data/applications/qvx-reader.desktop");
        QVERIFY(QDir().mkpath(QFileInfo(stale).absolutePath()));
        QFile staleFile(stale);
        QVERIFY(staleFile.open(QIODevice::WriteOnly));
        staleFile.write(CDesktopRegistration::DesktopEntry(home.filePath("gone/build-release/bin/qvx-reader")).toUtf8());
        staleFile.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("QVX_DATA_DIR");
        env.remove("QVX_LOG_QUIET");
        env.insert("HOME", home.filePath("home"));
        env.insert("XDG_DATA_HOME", home.filePath("data"));
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("XDG_STATE_HOME", home.filePath("state"));
        env.insert("XDG_RUNTIME_DIR", home.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        QProcess reader;
        reader.setProcessEnvironment(env);
        reader.start(m_prefix + "/bin/qvx-reader", {});
        QVERIFY(reader.waitForStarted());
        const QString log = home.filePath("state/qvx-reader/qvx-reader.log");
        // The registration step runs once the window is up; the log says when it has.
        QTRY_VERIFY_WITH_TIMEOUT(Read(log).contains("不写个人登记"), 30000);
        reader.kill();
        reader.waitForFinished();
        QVERIFY2(Read(log).contains(QString("阅读器安装在 %1/share/qvx-reader").arg(m_prefix)), qPrintable(Read(log)));
        QVERIFY(!QFile::exists(stale));
        QVERIFY(!QFile::exists(home.filePath("data/mime")));
        QVERIFY(!QFile::exists(home.filePath("data/icons")));
        QVERIFY(!QFile::exists(home.filePath("config/mimeapps.list")));
    }
};

QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
