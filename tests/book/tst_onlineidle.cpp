#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "book/CBook.h"
#include "book/platform/COnlineZipArchive.h"
#include "book/platform/CPageLoader.h"
#include "document/CReaderDoc.h"
#include "kit/CommandIds.h"
#include "store/CBookShelfStore.h"
#include "store/ui/CBookShelfPanel.h"
#include "tests/support/CPackageBuilder.h"
#include "tests/support/CQuietFrameLink.h"
#include "tests/support/CScriptedPrompt.h"
#include "tests/support/PdfPages.h"
#include "tools/qvx-library/CLibraryService.h"
#include "view/CPageViewCore.h"
#include "view/CReaderView.h"

namespace
{
class CClosingFrame final : public CQuietFrameLink
{
public:
    int closes = 0;
    QString pagePane;
    CReaderDoc* closing = nullptr; // closes the document as the window does, when set
    void OnBookClose() override
    {
        ++closes;
        if (closing)
            closing->CloseDocument();
    }
    void SetPane(int id, const QString& text, bool) override
    {
        if (id == PANE_PAGE)
            pagePane = text;
    }
};

// A reader's view on the test library service, as the tests below read online books.
struct COnlineReader
{
    explicit COnlineReader(const QString& packages) : service(packages), view(&doc, &frame)
    {
        view.resize(600, 500);
        view.show();
    }
    // Opens an online book and waits for its first page: false when it did not open or show.
    bool Open(const QString& id, int kind)
    {
        doc.OpenOnlineBook(service.BaseUrl(), id, kind);
        if (!doc.HasOpenBook())
            return false;
        doc.UpdateAllViews();
        return view.WaitForPage();
    }
    CLibraryService service;
    CScriptedPrompt prompt;
    CReaderDoc doc;
    CClosingFrame frame;
    CReaderView view;
};
} // namespace

// The idle limit of online books: every page operation starts it again; when it runs out the
// reader is told and the book closes. Local books have none. And an online book's shelf entry
// opens it again.
class TestOnlineIdle : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        qputenv("HOME", QFile::encodeName(m_home.path()));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_home.path()));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_home.filePath("config"));
        QDir().mkpath(m_home.filePath("packages"));
        QVERIFY(CPackageBuilder()
                    .Metadata(QString::fromUtf8("在线书"), "作者", "出版社", "ID-P1")
                    .Sections(0, 0, 0, 1, 3, 0, 0, 0)
                    .Write(m_home.filePath("packages/p1.hvx")));
        QVERIFY(PdfPages::MakePackage(m_home.filePath("packages/pdf1.kvx"), {{"第一页"}, {"第二页"}}));
        // Pages far beyond the first request.
        QVERIFY(CPackageBuilder().Sections(0, 0, 0, 1, 1500, 0, 0, 0).Write(m_home.filePath("packages/big.hvx")));
    }

    void idleLimit_data()
    {
        QTest::addColumn<bool>("online");
        QTest::newRow("online book") << true;
        QTest::newRow("local book") << false;
    }
    void idleLimit()
    {
        QFETCH(bool, online);
        COnlineReader r(m_home.filePath("packages"));
        QVERIFY(r.service.Start() > 0);
        if (online)
            r.doc.OpenOnlineBook(r.service.BaseUrl(), "p1", KindOnlinePlain);
        else
            r.doc.OpenLocalBook(m_home.filePath("packages/p1.hvx"), KindLocalPlain);
        QVERIFY(r.doc.HasOpenBook());
        r.doc.UpdateAllViews();
        r.view.OnCommand(ID_NEXT);
        QCOMPARE(r.view.OnlineIdleActive(), online);
        r.view.OnTimer(TIMER_ONLINE_IDLE);
        QCOMPARE(r.frame.closes, online ? 1 : 0);
        QCOMPARE(r.prompt.Shown(), online ? QStringList{QString::fromUtf8("与服务器的链接已经断开")} : QStringList{});
        QVERIFY(!r.view.OnlineIdleActive());
        r.doc.CloseDocument();
    }

    // Online pages come through the page loader's workers: the command returns at once and the
    // page follows; a page that cannot be fetched is told once, and reading goes on after.
    void pagesOffTheGuiThread()
    {
        COnlineReader r(m_home.filePath("packages"));
        QVERIFY(r.service.Start() > 0);
        QVERIFY(r.Open("p1", KindOnlinePlain));
        r.view.OnCommand(ID_NEXT);
        QVERIFY(r.view.Core().Waiting());
        QVERIFY(r.view.WaitForPage());
        QCOMPARE(r.view.Core().ShownEntry(), QString("T00002_00.WQP"));

        r.doc.CloseDocument();

        QVERIFY(r.Open("big", KindOnlinePlain));
        r.service.AddFault({"big", "104", "status500", 0});
        r.view.GoToPage("T01000_00.WQP");
        QVERIFY(r.view.WaitForPage());
        r.view.repaint();
        QCoreApplication::processEvents();
        QCOMPARE(r.prompt.Shown(), QStringList{QString::fromUtf8("无法读取图书页面数据！")});
        // The page that did not come shows no image (not the page before under its label), and
        // the page field says why; "缺页" is for a page the book lacks.
        QVERIFY(r.view.Core().Shown().display.isNull());
        QCOMPARE(r.frame.pagePane, QString::fromUtf8("无法读取此页（网络错误）"));
        r.service.ClearFaults();
        r.view.GoToPage("T01001_00.WQP");
        QVERIFY(r.view.WaitForPage());
        QCOMPARE(r.view.Core().ShownEntry(), QString("T01001_00.WQP"));
        QCOMPARE(r.prompt.Shown().size(), 1);
        r.doc.CloseDocument();
    }

    // On a slow link the fetch of a page runs on a worker: the command returns before the server
    // could have answered, the event loop keeps ticking while the page is on its way, and the
    // page then arrives.
    void slowOnlineTurnLeavesTheEventLoopRunning_data()
    {
        QTest::addColumn<int>("command"); // 0: go to a page far from the first request
        QTest::newRow("go to") << 0;
        QTest::newRow("last page") << int(ID_LAST);
    }
    void slowOnlineTurnLeavesTheEventLoopRunning()
    {
        QFETCH(int, command);
        constexpr int kDelayMs = 600;
        COnlineReader r(m_home.filePath("packages"));
        QVERIFY(r.service.Start() > 0);
        QVERIFY(r.Open("big", KindOnlinePlain));
        // Far from the first page, so that no reading ahead brought it already.
        r.view.GoToPage("T00700_00.WQP");
        QVERIFY(r.view.WaitForPage());
        QVERIFY(r.view.Core().Loader()->WaitForIdle(30000));
        QCoreApplication::processEvents();
        const std::shared_ptr<COnlineTraffic> traffic = r.doc.Book()->OnlineTraffic();
        QVERIFY(traffic);
        const qint64 requestsBefore = traffic->requests.load();
        r.service.SetReplyDelay(kDelayMs);

        QElapsedTimer clock;
        clock.start();
        if (command == 0)
            r.view.GoToPage("T01200_00.WQP");
        else
            r.view.OnCommand(command);
        const qint64 commandMs = clock.elapsed();
        QVERIFY(r.view.Core().Waiting());
        QVERIFY2(commandMs < kDelayMs, qPrintable(QString("the command took %1 ms").arg(commandMs)));
        int ticks = 0;
        QTimer ticker;
        ticker.setInterval(10);
        QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start();
        QVERIFY(r.view.WaitForPage());
        ticker.stop();
        const QString expected = command == 0 ? "T01200_00.WQP" : "T01500_00.WQP";
        QCOMPARE(r.view.Core().ShownEntry(), expected);
        QVERIFY(traffic->requests.load() > requestsBefore);
        // The window went on while the worker waited for the server.
        QVERIFY2(ticks >= 5, qPrintable(QString("%1 ticks while the page was fetched").arg(ticks)));
        QVERIFY(r.prompt.Shown().isEmpty());
        // The neighbours read ahead on the slow link finish before the service goes.
        QVERIFY(r.view.Core().Loader()->WaitForIdle(30000));
        r.service.SetReplyDelay(0);
        r.doc.CloseDocument();
    }

    // The package replaced on the server while it is read: one question, whatever is turned
    // meanwhile; the book closes, or on 是 opens again (the new package) at its stored page.
    void changedPackage_data()
    {
        QTest::addColumn<bool>("reopen");
        QTest::newRow("closed") << false;
        QTest::newRow("opened again") << true;
    }
    void changedPackage()
    {
        QFETCH(bool, reopen);
        QTemporaryDir packages;
        const QString path = packages.filePath("chg.hvx");
        // Pages far from the tail, so that each is a request of its own.
        QVERIFY(CPackageBuilder().Sections(0, 0, 0, 1, 1500, 0, 0, 0).Write(path));
        COnlineReader r(packages.path());
        QVERIFY(r.service.Start() > 0);
        r.frame.closing = &r.doc;
        QVERIFY(r.Open("chg", KindOnlinePlain));
        QVERIFY(QFile::remove(path));
        QVERIFY(CPackageBuilder().Sections(0, 0, 0, 1, 1600, 0, 0, 0).Write(path));
        r.prompt.Answer(reopen);
        for (const char* entry : {"T00030_00.WQP", "T00300_00.WQP", "T00600_00.WQP"})
        {
            r.view.GoToPage(entry);
            QVERIFY(r.view.WaitForPage());
            QTest::qWait(20);
        }
        QTRY_VERIFY(r.frame.closes >= 1);
        QTest::qWait(100);
        QCOMPARE(r.prompt.Shown().size(), 1);
        QVERIFY(r.prompt.Shown()[0].startsWith(QString::fromUtf8("服务器上的图书已更改，请重新打开")));
        QCOMPARE(r.doc.HasOpenBook(), reopen);
        if (reopen)
        {
            QCOMPARE(r.doc.Book()->GetTextEndPage(), 1600);
            r.doc.UpdateAllViews();
            QVERIFY(r.view.WaitForPage());
            QCOMPARE(r.prompt.Shown().size(), 1);
        }
        r.doc.CloseDocument();
    }

    // PDF-kind pages of an online book are rendered on the loader's workers too, with their text.
    void pdfPagesOffTheGuiThread()
    {
        COnlineReader r(m_home.filePath("packages"));
        QVERIFY(r.service.Start() > 0);
        QVERIFY(r.Open("pdf1", KindOnlinePdf));
        r.view.OnCommand(ID_NEXT);
        QVERIFY(r.view.Core().Waiting());
        QVERIFY(r.view.WaitForPage());
        QCOMPARE(r.view.Core().ShownEntry(), QString("T00002_00.WQP"));
        QVERIFY(r.doc.Book()->GetCharList());
        QCOMPARE(r.doc.Book()->GetCharList()->GetCount(), 3);
        r.doc.CloseDocument();
    }

    // The descriptor's identifier ("ID-…") differs from the service's id: the entry keeps the id.
    void shelfEntryReopens()
    {
        CLibraryService service(m_home.filePath("packages"));
        QVERIFY(service.Start() > 0);
        CScriptedPrompt prompt;
        CReaderDoc doc;
        doc.OpenOnlineBook(service.BaseUrl(), "p1", KindOnlinePlain);
        QVERIFY(doc.HasOpenBook());
        QVERIFY(doc.Book()->GetIdentifier() != "p1");
        // Made while the book is open, since MakeItem reads from it. OpenedWith() supplies the
        // service's id, which the descriptor does not contain.
        const CBookShelfItem item = CBookShelfPanel::MakeItem(*doc.Book(), doc.GetBookLocation(), doc.OpenedWith(),
                                                              doc.bookKind, doc.isOnline != 0);
        QCOMPARE(item.type, QString("OnLine"));
        doc.CloseDocument();
        // The item is the only source for the second opening, so path, id and kind must each have
        // survived in it.
        doc.OpenOnlineBook(item.path, item.bookId, item.bookType);
        QVERIFY(doc.HasOpenBook());
        QCOMPARE(doc.bookKey, QString("p1"));
        QVERIFY(prompt.Shown().isEmpty());
        doc.CloseDocument();
    }
};

QTEST_MAIN(TestOnlineIdle)
#include "tst_onlineidle.moc"
