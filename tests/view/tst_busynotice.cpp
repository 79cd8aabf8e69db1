#include <QSettings>
#include <QtTest>
#include <condition_variable>
#include <mutex>

#include "app/CMainFrame.h"
#include "app/CReaderDocManager.h"
#include "book/CBook.h"
#include "document/CReaderDoc.h"
#include "base/CReaderSettings.h"
#include "document/CReadingPositions.h"
#include "kit/CommandIds.h"
#include "tests/support/CPackageBuilder.h"
#include "tests/support/CScriptedPrompt.h"
#include "view/CImageBookView.h"
#include "view/CPageViewCore.h"
#include "view/CReaderView.h"

namespace
{
const QString kHeldEntry = QStringLiteral("T00003_00.WQP");

// Holds the loading of one page on the loader's worker until the test lets it go.
class CGate
{
public:
    void Close()
    {
        std::lock_guard lock(m_mutex);
        m_open = false;
    }
    void Open()
    {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }
    void Pass()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = true;
};

CGate& Gate()
{
    static CGate gate;
    return gate;
}

// The image page view, whose finishing of the held page waits at the gate: that page's load is
// under way on a worker for as long as the test wants.
class CHeldPageView final : public CImageBookView
{
public:
    CPageLoader::Finisher DisplayFinisher() const override
    {
        return [](QImage& scaled, const PageRequest& request)
        {
            if (request.entry == kHeldEntry)
                Gate().Pass();
            Finish(scaled, request);
        };
    }
};
} // namespace

// A page the reader asked for that is not there yet: the window keeps what it showed, says so in
// the status bar once the page has kept it waiting, and shows the page when it comes.
class TestBusyNotice : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;
    QString m_book;
    std::unique_ptr<CScriptedPrompt> m_prompt;
    std::unique_ptr<CReaderDoc> m_doc;
    std::unique_ptr<CReaderDocManager> m_manager;
    std::unique_ptr<CMainFrame> m_frame;

    CReaderView& View() { return *m_frame->View(); }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_home.filePath("config"));
        QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, m_home.filePath("system"));
        // The shelf the opened book is put on stays in the test's folder.
        CReaderSettings::WriteBookFolder(m_home.filePath("books"));
        QVERIFY(QDir().mkpath(CReaderSettings::BookFolder()));
        m_book = m_home.filePath("book.hvx");
        QVERIFY(CPackageBuilder().Sections(0, 0, 0, 1, 4, 0, 0, 0).PageImages(QSize(300, 400)).Write(m_book));
    }
    void init()
    {
        QFile::remove(CReadingPositions::DefaultFile());
        m_prompt = std::make_unique<CScriptedPrompt>();
        m_doc = std::make_unique<CReaderDoc>();
        m_manager = std::make_unique<CReaderDocManager>(m_doc.get());
        m_frame = std::make_unique<CMainFrame>(m_doc.get(), m_manager.get());
        View().Core().SetViewMaker([](PageViewKind) -> std::unique_ptr<CBookView>
                                     { return std::make_unique<CHeldPageView>(); });
        m_manager->SetCloseBook([this] { m_frame->OnBookClose(); });
        m_frame->resize(1000, 700);
        m_frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_frame.get()));
    }
    void cleanup()
    {
        Gate().Open(); // a failed case must not leave a worker waiting
        m_frame.reset();
        m_manager.reset();
        m_doc.reset();
        m_prompt.reset();
    }

    void slowPageIsToldAndThenShown()
    {
        m_manager->OpenDocumentFile(m_book);
        QVERIFY(View().WaitForPage());
        QCOMPARE(View().Core().ShownEntry(), QString("T00001_00.WQP"));
        const QString busy = QString::fromUtf8("正在读取页面…");
        QVERIFY(m_frame->MessagePaneText() != busy);

        Gate().Close();
        View().GoToPage(kHeldEntry);
        QVERIFY(View().Core().Waiting());
        // Only once the page has kept the reader waiting.
        QVERIFY(m_frame->MessagePaneText() != busy);
        QTRY_COMPARE(m_frame->MessagePaneText(), busy);
        // Meanwhile the window shows what it showed.
        QVERIFY(View().Core().Waiting());
        QCOMPARE(View().Core().ShownEntry(), QString("T00001_00.WQP"));
        QVERIFY(View().Core().Shown().pageShown);

        Gate().Open();
        QTRY_VERIFY(!View().Core().Waiting());
        QCOMPARE(View().Core().ShownEntry(), kHeldEntry);
        QVERIFY(View().Core().Shown().pageShown);
        // The panes follow in the one coalesced refresh after the page.
        QTRY_COMPARE(m_frame->PaneText(PANE_PAGE), QString::fromUtf8("正文第3页"));
        QCOMPARE(m_frame->MessagePaneText(), QString());
        QCOMPARE(View().property("shownEntry").toString(), kHeldEntry);
    }

};

QTEST_MAIN(TestBusyNotice)
#include "tst_busynotice.moc"
