#include <QSettings>
#include <QtTest>
#include <atomic>
#include <dlfcn.h>
#include <cstdlib>

#include "app/CMainFrame.h"
#include "app/CReaderApp.h"
#include "app/CReaderDocManager.h"
#include "app/ProcessEnvironment.h"
#include "tests/support/TestPackages.h"
#include "view/CReaderView.h"
#include "view/CRecognizer.h"

// Every write of the environment made by this process, through the C library's own entry
// points: those made while another thread runs are counted (glibc's getenv takes no lock, so any
// of them can crash a worker reading the environment).
namespace
{
std::atomic<int> g_writesWithThreads{0};
std::atomic<bool> g_watching{false};
char g_lastName[128];

int ThreadCount()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("Threads:"))
            return line.mid(8).trimmed().toInt();
    return -1;
}

void Note(const char* name)
{
    if (g_watching && ThreadCount() > 1)
    {
        ++g_writesWithThreads;
        std::snprintf(g_lastName, sizeof g_lastName, "%s", name ? name : "?");
    }
}

template <typename F> F Next(const char* symbol)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, symbol));
}
} // namespace

extern "C" int setenv(const char* name, const char* value, int overwrite)
{
    Note(name);
    static const auto real = Next<int (*)(const char*, const char*, int)>("setenv");
    return real(name, value, overwrite);
}
extern "C" int unsetenv(const char* name)
{
    Note(name);
    static const auto real = Next<int (*)(const char*)>("unsetenv");
    return real(name);
}
extern "C" int putenv(char* string)
{
    Note(string);
    static const auto real = Next<int (*)(char*)>("putenv");
    return real(string);
}

class TestEnvironment : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private Q_SLOTS:
    // The program's start-up over a package of 100,000 entries, then that package opened again
    // and again while the page loader's workers open it and the recognition plug-in loads: no
    // environment write once the first thread runs, and every open shows its first page.
    void noWriteOnceThreadsRun()
    {
        QStandardPaths::setTestModeEnabled(true);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir.filePath("config"));
        const QString book = m_dir.filePath("many.hvx");
        QList<CPackageWriter::Entry> extra;
        extra.reserve(100000);
        for (int i = 0; i < 100000; ++i)
            extra.append({QString("X%1.TXT").arg(i, 6, 10, QChar('0')), QByteArray("x")});
        QVERIFY(TestPackages::Make(book, TestPackages::Metadata(0, 0, 0, 1, 2, 0, 0, 0),
                                   {"T00001_00.WQP", "T00002_00.WQP"}, extra));
        CReaderApp app;
        QVERIFY(app.InitInstance({book}));
        QTRY_VERIFY_WITH_TIMEOUT(app.StartupFinished(), 20000);
        const int opens = qEnvironmentVariableIntValue("TST_ENVIRONMENT_OPENS") > 0
                              ? qEnvironmentVariableIntValue("TST_ENVIRONMENT_OPENS")
                              : 12;
        for (int i = 0; i < opens; ++i)
        {
            QVERIFY(app.DocManager()->OpenDocumentFile(book));
            QVERIFY2(app.Frame()->View()->WaitForPage(30000), qPrintable(QString::number(i)));
        }
        QTRY_VERIFY_WITH_TIMEOUT(CRecognizer::Available(), 20000);
        app.ExitInstance();
        QVERIFY2(g_writesWithThreads == 0, g_lastName);
    }
};

int main(int argc, char** argv)
{
    // As the program's main does, before anything else.
    PrepareProcessEnvironment();
    g_watching = true;
    QApplication application(argc, argv);
    TestEnvironment test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_environment.moc"
