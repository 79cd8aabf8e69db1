// The reader view's scrolling, painting and input: mouse, wheel and keys.
#include "view/CReaderView.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>

#include "book/CBook.h"
#include "document/CReaderDoc.h"
#include "kit/CAutoScroller.h"
#include "kit/CHandTracker.h"
#include "view/CAnnotationTool.h"
#include "view/CBookView.h"
#include "view/CFindBar.h"
#include "view/CFrameLink.h"
#include "view/CPageViewCore.h"

namespace
{
const QColor kBackground(0xC0, 0xC0, 0xC0);
} // namespace

// ---- scrolling ----

QPoint CReaderView::ScrollPosition() const
{
    return QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

void CReaderView::ScrollTo(QPoint pos)
{
    horizontalScrollBar()->setValue(pos.x());
    verticalScrollBar()->setValue(pos.y());
}

bool CReaderView::ScrollBy(QPoint delta)
{
    const QPoint before = ScrollPosition();
    ScrollTo(before + delta);
    return ScrollPosition() != before;
}

int CReaderView::ScrollBarExtent() const
{
    return style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
}

void CReaderView::SetScrollLayout(QSize scrollSize, bool hBar, bool vBar)
{
    // The scroll bars' own resize and moves must not lay the page out again.
    m_inLayout = true;
    const auto done = qScopeGuard([this] { m_inLayout = false; });
    m_scrollSize = scrollSize;
    const Qt::ScrollBarPolicy hp = hBar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    const Qt::ScrollBarPolicy vp = vBar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    if (horizontalScrollBarPolicy() != hp)
        setHorizontalScrollBarPolicy(hp);
    if (verticalScrollBarPolicy() != vp)
        setVerticalScrollBarPolicy(vp);
    const QSize client = viewport()->size();
    const int hMax = std::max(0, scrollSize.width() - client.width());
    const int vMax = std::max(0, scrollSize.height() - client.height());
    if (horizontalScrollBar()->maximum() != hMax || horizontalScrollBar()->minimum() != 0)
        horizontalScrollBar()->setRange(0, hMax);
    if (verticalScrollBar()->maximum() != vMax || verticalScrollBar()->minimum() != 0)
        verticalScrollBar()->setRange(0, vMax);
    horizontalScrollBar()->setPageStep(std::max(1, client.width()));
    verticalScrollBar()->setPageStep(std::max(1, client.height()));
}

void CReaderView::scrollContentsBy(int, int)
{
    // The layer works in window coordinates: its offset follows the scroll position at once,
    // not only at the next paint. A layout that moved the scroll bars places the layer itself
    // (and holds the book's page lock).
    if (!m_inLayout)
        CaculateDestSize();
    viewport()->update();
}

// ---- events ----

void CReaderView::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    if (!BookOpen())
    {
        painter.fillRect(viewport()->rect(), kBackground);
        return;
    }
    m_core->Paint(painter, event->rect());
    // What a benchmark or a test waits for: the page whose content has been painted.
    const QString shown = m_core->Waiting() ? QString() : m_core->ShownEntry();
    if (property("shownEntry").toString() != shown)
        setProperty("shownEntry", shown);
}

bool CReaderView::WaitForPage(int msecs)
{
    QDeadlineTimer deadline(msecs);
    // The commands' refresh that follows the page is part of its arrival.
    while ((m_core->Waiting() || CommandUpdatePending()) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return !m_core->Waiting();
}

void CReaderView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    if (m_findBar && m_findBar->isVisible())
        m_findBar->setGeometry(0, 0, width(), m_findBar->height());
    if (m_inLayout)
        return;
    if (CBookView* pv = PageView())
    {
        m_core->CalculateScale();
        pv->OnSize(*m_core);
    }
}

bool CReaderView::AnnotationGetsInput() const
{
    return BookOpen() && State().tool != TOOL_CUT && State().tool != TOOL_SELECT;
}

void CReaderView::mousePressEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    CBookView* pv = PageView();
    if (event->button() == Qt::LeftButton && AnnotationGetsInput() && m_annotation->MousePress(p))
    {
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton && pv)
    {
        m_dragAnchor = p;
        m_dragging = m_core->PageRect().contains(p);
        if (State().hand)
        {
            viewport()->setCursor(Qt::ClosedHandCursor);
            m_handTracker->Start(p);
        }
        pv->OnLButtonDown(*m_core, event->modifiers(), p);
    }
    else if (event->button() == Qt::RightButton && pv)
        m_core->ContextMenu(p);
    else if (event->button() == Qt::MiddleButton && pv)
        m_autoScroller->Start(p);
    QAbstractScrollArea::mousePressEvent(event);
}

void CReaderView::mouseMoveEvent(QMouseEvent* event)
{
    if (BookOpen() && m_annotation->MouseMove(event->position().toPoint()))
    {
        event->accept();
        return;
    }
    if (CBookView* pv = PageView())
    {
        const QPoint p = event->position().toPoint();
        if (State().hand)
            m_handTracker->Move(p);
        pv->OnMouseMove(*m_core, event->modifiers(), p);
    }
    QAbstractScrollArea::mouseMoveEvent(event);
}

void CReaderView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && BookOpen() &&
        m_annotation->MouseRelease(event->position().toPoint()))
    {
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton)
    {
        const QPoint p = event->position().toPoint();
        if (CBookView* pv = PageView())
        {
            if (m_handTracker->IsTracking())
            {
                m_handTracker->Stop();
                viewport()->setCursor(State().hand ? Qt::OpenHandCursor : Qt::ArrowCursor);
            }
            pv->OnLButtonUp(*m_core, event->modifiers(), p);
        }
        m_dragging = false;
    }
    QAbstractScrollArea::mouseReleaseEvent(event);
}

void CReaderView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && AnnotationGetsInput() &&
        m_annotation->MouseDoubleClick(event->position().toPoint()))
        event->accept();
    else if (event->button() == Qt::LeftButton)
        OnCommand(ID_AUTO_FLIP);
    else
        QAbstractScrollArea::mouseDoubleClickEvent(event);
}

void CReaderView::wheelEvent(QWheelEvent* event)
{
    const QPoint before = ScrollPosition();
    QAbstractScrollArea::wheelEvent(event);
    const int delta = event->angleDelta().y();
    // Only the vertical wheel turns pages, and only when scrolling moved nothing.
    if (ScrollPosition() != before || delta == 0)
        return;
    if (BookOpen())
        m_core->OnMouseWheel(delta);
}

void CReaderView::keyPressEvent(QKeyEvent* event)
{
    if (AnnotationGetsInput() && event->modifiers() == Qt::NoModifier &&
        m_annotation->KeyPress(event->key()))
    {
        event->accept();
        return;
    }
    // The arrows of the numeric pad turn pages like the others.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    switch (event->key())
    {
    case Qt::Key_Space:
    case Qt::Key_Right:
    case Qt::Key_Down:
        if (modifiers == Qt::NoModifier)
        {
            KeyTurn(true);
            return;
        }
        break;
    case Qt::Key_Left:
    case Qt::Key_Up:
        if (modifiers == Qt::NoModifier)
        {
            KeyTurn(false);
            return;
        }
        break;
    case Qt::Key_Plus:
    case Qt::Key_Minus:
        // The numeric pad's plus and minus zoom. A shortcut bound with the keypad modifier does
        // not fire on every platform, so the view takes these keys itself (see event()).
        if (event->modifiers() == Qt::KeypadModifier)
        {
            const int id = event->key() == Qt::Key_Plus ? ID_ZOOM_IN : ID_ZOOM_OUT;
            if (StateOf(id).enabled)
                OnCommand(id);
            return;
        }
        break;
    default: break;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

bool CReaderView::event(QEvent* event)
{
    // The keypad's plus and minus come to keyPressEvent rather than to a frame shortcut, so they
    // zoom once wherever the shortcut works and wherever it does not.
    if (event->type() == QEvent::ShortcutOverride)
    {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Plus || key->key() == Qt::Key_Minus) &&
            key->modifiers() == Qt::KeypadModifier && BookOpen())
        {
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void CReaderView::KeyTurn(bool forward)
{
    if (!BookOpen())
        return;
    CBook* book = m_pDoc->Book();
    // At either end a turn would find no page and blank the view; the page stays.
    if (forward && !book->CanGoForward())
        ShowStatusMessage("已经是最后一页");
    else if (!forward && !book->CanGoBack())
        ShowStatusMessage("已经是第一页");
    else
        OnCommand(forward ? ID_NEXT : ID_BACK);
}

CAnnContainer* CReaderView::AnnotationLayer() const
{
    return m_core->Layer();
}

