#include "app/CDeskLayout.h"

#include <QDockWidget>
#include <QEvent>
#include <QMainWindow>
#include <QTimer>
#include <QToolBar>
#include <algorithm>

#include "base/CReaderSettings.h"

CDeskLayout::CDeskLayout(QMainWindow* frame, QDockWidget* pageBar, QList<QToolBar*> topBars)
    : QObject(frame), m_frame(frame), m_pageBar(pageBar), m_bars(std::move(topBars))
{
    frame->installEventFilter(this);
}

int CDeskLayout::DefaultWidth(int windowWidth)
{
    return std::min(kPreferredWidth, int(windowWidth * kDefaultShare));
}

int CDeskLayout::SavedWidth()
{
    return std::max(0, CReaderSettings::GetProfileInt("PageBar", "Width", 0));
}

void CDeskLayout::Arrange()
{
    PlacePageBar();
    WrapToolBars();
}

void CDeskLayout::PlacePageBar()
{
    if (m_pageBar->isFloating() || !m_pageBar->isVisible())
        return;
    const int saved = SavedWidth();
    const int width = saved > 0 ? saved : DefaultWidth(m_frame->width());
    if (m_pageBar->width() != width)
        m_frame->resizeDocks({m_pageBar}, {width}, Qt::Horizontal);
}

void CDeskLayout::WrapToolBars()
{
    // A new row starts before the first bar that would not fit on the row so far.
    const int available = m_frame->width();
    int row = 0;
    for (QToolBar* bar : m_bars)
    {
        if (m_frame->toolBarArea(bar) != Qt::TopToolBarArea || bar->isHidden())
            continue;
        const int width = bar->sizeHint().width();
        const bool wraps = row > 0 && row + width > available;
        if (wraps != m_frame->toolBarBreak(bar))
        {
            if (wraps)
                m_frame->insertToolBarBreak(bar);
            else
                m_frame->removeToolBarBreak(bar);
        }
        row = wraps ? width : row + width;
    }
}

bool CDeskLayout::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_frame)
        return false;
    switch (event->type())
    {
    case QEvent::Resize:
    case QEvent::Show: Arrange(); break;
    // The page bar's edge is the window's own separator: a press and release on the window that
    // changed the bar's width is the reader dragging it.
    case QEvent::MouseButtonPress: m_widthAtPress = m_pageBar->width(); break;
    case QEvent::MouseButtonRelease:
        // The window applies a separator's move on a timer of its own: looked at after it.
        if (m_widthAtPress >= 0)
            QTimer::singleShot(0, this, [this, before = m_widthAtPress] {
                if (!m_pageBar->isFloating() && m_pageBar->width() != before)
                    CReaderSettings::WriteProfileInt("PageBar", "Width", m_pageBar->width());
            });
        m_widthAtPress = -1;
        break;
    default: break;
    }
    return false;
}
