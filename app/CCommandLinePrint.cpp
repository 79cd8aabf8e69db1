#include "app/CCommandLinePrint.h"

#include <utility>

#include "base/CUserPrompt.h"
#include "view/CPageViewCore.h"
#include "view/CReaderView.h"

CCommandLinePrint::CCommandLinePrint(CReaderView* view, QString printerName, std::function<void(int)> done)
    : m_view(view), m_printerName(std::move(printerName)), m_done(std::move(done))
{
    // The page's arrival is looked at between the loader's deliveries: a short poll costs
    // nothing in a process that only prints.
    m_poll.setInterval(10);
    connect(&m_poll, &QTimer::timeout, this, [this] { Poll(); });
}

void CCommandLinePrint::Start()
{
    m_waited.start();
    m_poll.start();
}

void CCommandLinePrint::Poll()
{
    if (!m_view->BookOpen())
    {
        // The document has told why the book did not open.
        Finish(1);
        return;
    }
    CPageViewCore& core = m_view->Core();
    if (core.Waiting())
    {
        if (m_waited.hasExpired(kPageWaitMs))
        {
            CUserPrompt::Current().Message(QString::fromUtf8("页面没有读出来，没有打印"));
            Finish(1);
        }
        return;
    }
    if (!core.PageShown())
    {
        CUserPrompt::Current().Message(QString::fromUtf8("图书的页面读不出来，没有打印"));
        Finish(1);
        return;
    }
    Finish(m_view->OnFilePrint(true, m_printerName) ? 0 : 1);
}

void CCommandLinePrint::Finish(int status)
{
    m_poll.stop();
    if (auto done = std::exchange(m_done, nullptr))
        done(status);
}
