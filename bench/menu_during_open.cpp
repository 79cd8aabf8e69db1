// The window's menu while an online book opens against a service that takes 3 s a reply: every
// 150 ms, from the first request to the book on display, a thread of its own asks the GUI thread
// to open the main window's "文件" menu (as a click arrives: queued to the event loop), and the
// time from the asking to the menu's first paint is taken. Anchor: every opening within 100 ms,
// at any moment of the open (before the wait strip shows and while it does).
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "app/CMainFrame.h"
#include "app/CMessageBoxPrompt.h"
#include "app/CReaderDocManager.h"
#include "book/CBook.h"
#include "document/CReaderDoc.h"
#include "tests/support/CPackageBuilder.h"
#include "tools/qvx-library/CLibraryService.h"
#include "view/CReaderView.h"

namespace
{
constexpr int kReplyMs = 3000;
constexpr int kEveryMs = 150;
constexpr qint64 kAnchorMs = 100;

// Times from the asking (on another thread) to the menu's first paint.
class CMenuProbe : public QObject
{
public:
    explicit CMenuProbe(QMenu* menu) : m_menu(menu)
    {
        menu->installEventFilter(this);
        m_clock.start();
    }
    // Any thread: the moment the menu is asked for.
    qint64 Now() const { return m_clock.elapsed(); }
    // GUI thread.
    void Open(qint64 askedAt)
    {
        if (m_open)
            return;
        m_open = true;
        m_askedAt = askedAt;
        m_menu->popup(QPoint(10, 10));
    }
    QList<qint64> times;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_menu && event->type() == QEvent::Paint && m_open)
        {
            times.append(m_clock.elapsed() - m_askedAt);
            m_open = false;
            QTimer::singleShot(0, m_menu, [menu = m_menu] { menu->hide(); });
        }
        return false;
    }

private:
    QMenu* m_menu;
    QElapsedTimer m_clock;
    qint64 m_askedAt = 0;
    bool m_open = false;
};

void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The offscreen platform's notes on every popup are no figure.
    qInstallMessageHandler(Quiet);
    QTemporaryDir packages;
    if (!CPackageBuilder().Sections(0, 0, 0, 1, 300, 0, 0, 0).Write(packages.filePath("slow.hvx")))
        return 1;
    CLibraryService service(packages.path());
    service.SetReplyDelay(kReplyMs);
    if (service.Start() < 0)
        return 1;

    // As the reader's start-up does: each book builds its page view.
    CReaderDoc doc;
    CReaderDocManager manager(&doc);
    CMainFrame frame(&doc, &manager);
    manager.SetCloseBook([&frame] { frame.OnBookClose(); });
    CMessageBoxPrompt prompt;
    prompt.SetParent(&frame, &frame); // as the reader does: the menus open during the wait
    CUserPrompt::Install(&prompt);
    frame.resize(1000, 700);
    frame.show();
    QMenu* fileMenu = frame.menuBar()->actions().value(0) ? frame.menuBar()->actions().value(0)->menu() : nullptr;
    if (!fileMenu)
        return 1;
    CMenuProbe probe(fileMenu);
    std::atomic_bool asking{true};
    std::thread asker([&] {
        while (asking)
        {
            const qint64 at = probe.Now();
            QMetaObject::invokeMethod(&probe, [&probe, at] { probe.Open(at); }, Qt::QueuedConnection);
            std::this_thread::sleep_for(std::chrono::milliseconds(kEveryMs));
        }
    });

    QElapsedTimer clock;
    clock.start();
    // A link, as the reader follows one: the descriptor, the package's tail, its "DOB.XML".
    manager.OpenDocumentFile("qvx-book://" + service.BaseUrl().mid(7) + "qvz/slow?type=11");
    const qint64 openMs = clock.elapsed();
    // The first page on display closes the open.
    frame.View()->WaitForPage();
    asking = false;
    asker.join();
    const qint64 totalMs = clock.elapsed();
    CUserPrompt::Install(nullptr);

    QList<qint64> times = probe.times;
    std::sort(times.begin(), times.end());
    const qint64 worst = times.isEmpty() ? -1 : times.last();
    const qint64 median = times.isEmpty() ? -1 : times.at(times.size() / 2);
    const bool met = !times.isEmpty() && worst <= kAnchorMs && doc.HasOpenBook();
    if (!doc.HasOpenBook())
        std::printf("the book did not open\n");
    std::printf("menu during an online open (%d ms a reply): open %lld ms, book on display %lld ms\n", kReplyMs,
                static_cast<long long>(openMs), static_cast<long long>(totalMs));
    std::printf("  menu opened %lld times: median %lld ms, worst %lld ms (anchor: every one within %lld ms) %s\n",
                static_cast<long long>(times.size()), static_cast<long long>(median), static_cast<long long>(worst),
                static_cast<long long>(kAnchorMs), met ? "met" : "MISSED");
    return met ? 0 : 1;
}
