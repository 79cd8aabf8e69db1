// The window's menu while an online book opens against a service that takes 3 s a reply: the
// main window's "文件" menu is opened every 150 ms from the first request to the book on display,
// and each time the wait from the call to the menu's first paint is taken. Anchor: every opening
// within 100 ms, at any moment of the open (before the busy dialog shows and under it).
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "app/CMainFrame.h"
#include "app/CMessageBoxPrompt.h"
#include "app/CReaderDocManager.h"
#include "document/CReaderDoc.h"
#include "tests/support/CPackageBuilder.h"
#include "tools/qvx-library/CLibraryService.h"
#include "view/CReaderView.h"

namespace
{
constexpr int kReplyMs = 3000;
constexpr int kEveryMs = 150;
constexpr qint64 kAnchorMs = 100;

// Times from popup() to the menu's first paint.
class CMenuProbe : public QObject
{
public:
    explicit CMenuProbe(QMenu* menu) : m_menu(menu) { menu->installEventFilter(this); }
    void Open()
    {
        if (m_open)
            return;
        m_open = true;
        m_clock.start();
        m_menu->popup(m_menu->parentWidget() ? m_menu->parentWidget()->mapToGlobal(QPoint(10, 10)) : QPoint(10, 10));
    }
    QList<qint64> times;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_menu && event->type() == QEvent::Paint && m_open)
        {
            times.append(m_clock.elapsed());
            m_open = false;
            QTimer::singleShot(0, m_menu, [menu = m_menu] { menu->hide(); });
        }
        return false;
    }

private:
    QMenu* m_menu;
    QElapsedTimer m_clock;
    bool m_open = false;
};
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QTemporaryDir packages;
    if (!CPackageBuilder().Sections(0, 0, 0, 1, 300, 0, 0, 0).Write(packages.filePath("slow.qvx")))
        return 1;
    CLibraryService service(packages.path());
    service.SetReplyDelay(kReplyMs);
    if (service.Start() < 0)
        return 1;

    CReaderDoc doc;
    CReaderDocManager manager(&doc);
    CMainFrame frame(&doc, &manager);
    manager.SetCloseBook([&frame] { frame.OnBookClose(); });
    CMessageBoxPrompt prompt;
    prompt.SetParent(&frame);
    CUserPrompt::Install(&prompt);
    frame.resize(1000, 700);
    frame.show();
    QMenu* fileMenu = frame.menuBar()->actions().value(0) ? frame.menuBar()->actions().value(0)->menu() : nullptr;
    if (!fileMenu)
        return 1;
    CMenuProbe probe(fileMenu);
    QTimer every;
    every.setInterval(kEveryMs);
    QObject::connect(&every, &QTimer::timeout, &probe, [&probe] { probe.Open(); });

    QElapsedTimer clock;
    clock.start();
    every.start();
    frame.OpenOnlineBook(service.BaseUrl(), "slow", KindOnlineFirst);
    const qint64 openMs = clock.elapsed();
    // The first page on display closes the open.
    frame.View()->WaitForPage();
    every.stop();
    const qint64 totalMs = clock.elapsed();
    CUserPrompt::Install(nullptr);

    QList<qint64> times = probe.times;
    std::sort(times.begin(), times.end());
    const qint64 worst = times.isEmpty() ? -1 : times.last();
    const qint64 median = times.isEmpty() ? -1 : times.at(times.size() / 2);
    const bool met = !times.isEmpty() && worst <= kAnchorMs && doc.HasOpenBook();
    std::printf("menu during an online open (%d ms a reply): open %lld ms, book on display %lld ms\n", kReplyMs,
                static_cast<long long>(openMs), static_cast<long long>(totalMs));
    std::printf("  menu opened %lld times: median %lld ms, worst %lld ms (anchor: every one within %lld ms) %s\n",
                static_cast<long long>(times.size()), static_cast<long long>(median), static_cast<long long>(worst),
                static_cast<long long>(kAnchorMs), met ? "met" : "MISSED");
    return met ? 0 : 1;
}
