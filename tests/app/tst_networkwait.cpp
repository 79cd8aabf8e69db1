// The window goes on while a request to the service is waited for: every open path is timed by a
// timer that must never be held up, against the stand-in service (slow replies, a stalled
// package) and against a raw server that stalls or drips; 取消 in the wait strip ends the wait.
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "app/CMessageBoxPrompt.h"
#include "book/CBook.h"
#include "document/CReaderDoc.h"
#include "service/CServiceExchange.h"
#include "service/ui/CWaitStrip.h"
#include "tests/support/TestPackages.h"
#include "tools/qvx-library/CLibraryService.h"

namespace
{
// A server on 127.0.0.1 that reads a request and then sends nothing (Stall) or the headers of a
// reply and then its body one byte every 200 ms, which keeps it above any stall limit (Drip).
class CRawServer
{
public:
    enum Mode
    {
        Stall,
        Drip
    };
    explicit CRawServer(Mode mode) : m_mode(mode)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listen, 8);
        socklen_t length = sizeof address;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~CRawServer()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_listen);
    }
    int Port() const { return m_port; }

private:
    void Serve()
    {
        std::vector<int> clients;
        const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n";
        const QByteArray reply = head + QByteArray(100000, 'x');
        qsizetype sent = head.size();
        while (!m_stop)
        {
            pollfd poll{m_listen, POLLIN, 0};
            if (::poll(&poll, 1, 200) > 0)
                clients.push_back(::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC));
            if (poll.revents && m_mode == Drip)
                (void)::send(clients.back(), head.constData(), size_t(head.size()), MSG_NOSIGNAL);
            for (int client : clients)
            {
                char buffer[4096];
                (void)::recv(client, buffer, sizeof buffer, MSG_DONTWAIT);
                if (m_mode == Drip && sent < reply.size())
                    (void)::send(client, reply.constData() + sent, 1, MSG_NOSIGNAL);
            }
            if (m_mode == Drip && !clients.empty())
                ++sent;
        }
        for (int client : clients)
            ::close(client);
    }

    Mode m_mode;
    int m_listen = -1;
    int m_port = 0;
    std::atomic_bool m_stop{false};
    std::thread m_thread;
};

// The longest time the GUI thread's event loop was held up while it ran.
class CGapMeter : public QObject
{
public:
    CGapMeter()
    {
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_longest = std::max(m_longest, m_clock.restart());
        });
        m_clock.start();
        m_timer.start();
    }
    qint64 Longest() const { return m_longest; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

// Closes every message box that shows and keeps its text and detail.
class CBoxCloser : public QObject
{
public:
    CBoxCloser()
    {
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            {
                texts << box->text() + (box->informativeText().isEmpty() ? "" : "\n" + box->informativeText());
                box->accept();
            }
        });
        m_timer.start();
    }
    QStringList texts;

private:
    QTimer m_timer;
};

CWaitStrip* VisibleWaitStrip()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        for (CWaitStrip* strip : widget->findChildren<CWaitStrip*>())
            if (strip->isVisible())
                return strip;
    return nullptr;
}
} // namespace

class TestNetworkWait : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;
    QTemporaryDir m_packages;
    QMainWindow* m_window = nullptr;
    CMessageBoxPrompt m_prompt;

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_home.path()));
        QVERIFY(TestPackages::Make(m_packages.filePath("ob.qvx"), TestPackages::Metadata(0, 0, 0, 1, 2, 0, 0, 0),
                                   {"T00001_00.WQP", "T00002_00.WQP"}));
        m_window = new QMainWindow;
        m_window->resize(400, 300);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        QApplication::setActiveWindow(m_window);
        QVERIFY(QTest::qWaitForWindowActive(m_window));
        m_prompt.SetParent(m_window);
        CUserPrompt::Install(&m_prompt);
    }
    void cleanupTestCase()
    {
        CUserPrompt::Install(nullptr);
        delete m_window;
    }
    void cleanup() { CServiceExchange::SetDefaultDeadline(60); }

    // While the wait goes on, the reader's clicks and keys do not reach the window (no command
    // runs inside the wait), and the window cannot be closed.
    void inputIsHeldBack()
    {
        CLibraryService service(m_packages.path());
        service.SetReplyDelay(300);
        QVERIFY(service.Start() > 0);
        CReaderDoc doc;
        int keys = 0;
        QAction action("x", m_window);
        action.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
        m_window->addAction(&action);
        connect(&action, &QAction::triggered, this, [&] { ++keys; });
        QVERIFY(QTest::qWaitForWindowActive(m_window));
        // The shortcut works when nothing is waited for.
        QTest::keyClick(m_window->windowHandle(), Qt::Key_K, Qt::ControlModifier);
        QCOMPARE(keys, 1);
        bool closed = true;
        QTimer::singleShot(100, m_window, [&] {
            QTest::keyClick(m_window->windowHandle(), Qt::Key_K, Qt::ControlModifier);
            closed = m_window->close();
        });
        doc.OpenOnlineBook(service.BaseUrl(), "ob", KindOnlineFirst);
        QVERIFY(doc.HasOpenBook());
        QCOMPARE(keys, 1);
        QVERIFY(!closed);
        QVERIFY(m_window->isVisible());
        doc.OnCloseDocument();
    }

    // Each open path against a service that takes 400 ms a reply: the book opens, and the
    // window's loop is never held up for 50 ms while the replies are waited for.
    void openPathsKeepTheWindowGoing_data()
    {
        QTest::addColumn<bool>("link");
        QTest::newRow("qvx-book link") << true;
        QTest::newRow("online shelf entry") << false;
    }
    void openPathsKeepTheWindowGoing()
    {
        QFETCH(bool, link);
        CLibraryService service(m_packages.path());
        service.SetReplyDelay(400);
        QVERIFY(service.Start() > 0);
        CReaderDoc doc;
        CGapMeter meter;
        QElapsedTimer clock;
        clock.start();
        if (link)
            doc.OnOpenDocument(service.BaseUrl().mid(7) + "qvz/ob?type=0");
        else
            doc.OpenOnlineBook(service.BaseUrl(), "ob", KindOnlineFirst);
        QVERIFY(doc.HasOpenBook());
        // The replies were waited for (borrow, tail, descriptor, and the link's lookup).
        QVERIFY2(clock.elapsed() >= (link ? 1200 : 800), qPrintable(QString::number(clock.elapsed())));
        QVERIFY2(meter.Longest() < 50, qPrintable(QString::number(meter.Longest())));
        doc.OnCloseDocument();
    }

    // A server that never answers and one that drips a byte now and then: the deadline ends
    // either, the reader is told in words of their own, and the window went on meanwhile.
    void stalledAndDrippingServers_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("detail");
        QTest::newRow("stall") << int(CRawServer::Stall) << "图书馆服务器没有响应（127.0.0.1:";
        QTest::newRow("drip") << int(CRawServer::Drip) << "下载中断：已收到 ";
    }
    void stalledAndDrippingServers()
    {
        QFETCH(int, mode);
        QFETCH(QString, detail);
        CServiceExchange::SetDefaultDeadline(2);
        CRawServer server{CRawServer::Mode(mode)};
        CReaderDoc doc;
        CBoxCloser closer;
        CGapMeter meter;
        QElapsedTimer clock;
        clock.start();
        doc.OnOpenDocument(QString("127.0.0.1:%1/qvz/b1?type=0").arg(server.Port()));
        QVERIFY(clock.elapsed() < 10000);
        QVERIFY(!doc.HasOpenBook());
        QCOMPARE(closer.texts.size(), 1);
        const QString address = QString("http://127.0.0.1:%1/qvz/b1?type=0").arg(server.Port());
        QVERIFY2(closer.texts[0].startsWith("获取服务器信息失败。\n" + address + "\n" + detail), qPrintable(closer.texts[0]));
        QVERIFY(!closer.texts[0].contains("Operation", Qt::CaseInsensitive));
        QVERIFY2(meter.Longest() < 50, qPrintable(QString::number(meter.Longest())));
    }

    // After 300 ms the wait strip says what is happening; 取消 ends the wait at once, says
    // nothing more, and a loan already granted goes back.
    void cancelEndsTheWait_data()
    {
        QTest::addColumn<bool>("link");
        QTest::newRow("lookup of a link (stalled server)") << true;
        QTest::newRow("online open after the borrow (stalled package)") << false;
    }
    void cancelEndsTheWait()
    {
        QFETCH(bool, link);
        CRawServer server(CRawServer::Stall);
        CLibraryService service(m_packages.path());
        QVERIFY(service.AddFault("ob:104:stall"));
        QVERIFY(service.Start() > 0);
        CReaderDoc doc;
        CBoxCloser closer;
        QString shownText;
        qint64 shownAt = -1;
        QElapsedTimer clock;
        QTimer clicker;
        clicker.setInterval(10);
        connect(&clicker, &QTimer::timeout, this, [&] {
            CWaitStrip* strip = VisibleWaitStrip();
            if (!strip || shownAt >= 0)
                return;
            shownAt = clock.elapsed();
            shownText = strip->Text();
            QTimer::singleShot(200, strip, [strip] { QTest::mouseClick(strip->CancelButton(), Qt::LeftButton); });
        });
        clicker.start();
        clock.start();
        if (link)
            doc.OnOpenDocument(QString("127.0.0.1:%1/qvz/b1?type=0").arg(server.Port()));
        else
            doc.OpenOnlineBook(service.BaseUrl(), "ob", KindOnlineFirst);
        const qint64 ended = clock.elapsed();
        QVERIFY(!doc.HasOpenBook());
        QVERIFY2(shownAt >= CMessageBoxPrompt::kWaitStripDelayMs - 5 && shownAt < 1000, qPrintable(QString::number(shownAt)));
        QCOMPARE(shownText, link ? QString("正在连接图书馆…") : QString("正在打开在线图书…"));
        QVERIFY2(ended < shownAt + 1500, qPrintable(QString::number(ended)));
        QCOMPARE(closer.texts, QStringList{});
        QVERIFY(!VisibleWaitStrip());
        if (!link)
        {
            QCOMPARE(service.Returns("ob"), 1);
            QCOMPARE(service.Loans("guest", "ob"), 0);
        }
    }

};

QTEST_MAIN(TestNetworkWait)
#include "tst_networkwait.moc"
