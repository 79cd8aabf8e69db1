// The main window's modes and window events: full screen, the keyboard's way between the page,
// the page bar, the find bar and the menu bar, closing, and dropped files.
#include "app/CMainFrame.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDockWidget>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <QTabWidget>
#include <QToolBar>
#include <QUrl>

#include "app/CFrameActions.h"
#include "app/CReaderDocManager.h"
#include "base/CReaderSettings.h"
#include "document/CReaderDoc.h"
#include "log/CLog.h"
#include "view/CFindBar.h"
#include "view/CReaderView.h"

namespace
{
// The widget of an area that takes the keys: the area itself, or its first child that does.
QWidget* KeyTarget(QWidget* area)
{
    if (!area || !area->isVisible())
        return nullptr;
    if (area->focusPolicy() & Qt::TabFocus)
        return area;
    for (QWidget* child : area->findChildren<QWidget*>())
        if (child->isVisible() && child->isEnabled() && (child->focusPolicy() & Qt::TabFocus))
            return child;
    return nullptr;
}
} // namespace

void CMainFrame::CyclePane(bool forward)
{
    // The page, the page bar's list on display and the find bar while it is open, in turn.
    QList<QWidget*> areas{m_view};
    if (m_pageBar->isVisible())
        areas.append(m_pages->currentWidget());
    if (m_view->FindBar() && m_view->FindBar()->isVisible())
        areas.append(m_view->FindBar());
    QWidget* focus = QApplication::focusWidget();
    // The find bar is a child of the view: the innermost area holding the focus is found first.
    qsizetype at = 0;
    for (qsizetype i = areas.size() - 1; i >= 0; --i)
        if (focus && (focus == areas[i] || areas[i]->isAncestorOf(focus)))
        {
            at = i;
            break;
        }
    for (qsizetype step = 1; step <= areas.size(); ++step)
    {
        const qsizetype next = ((at + (forward ? step : -step)) % areas.size() + areas.size()) % areas.size();
        if (QWidget* target = next == 0 ? m_view : KeyTarget(areas[next]))
        {
            target->setFocus(Qt::ShortcutFocusReason);
            return;
        }
    }
}

void CMainFrame::FocusMenuBar()
{
    QMenuBar* bar = menuBar();
    if (!bar->isVisible() || bar->actions().isEmpty())
        return;
    // The first menu opens; the arrows walk the menu bar from there and Esc goes back.
    bar->setFocus(Qt::MenuBarFocusReason);
    bar->setActiveAction(bar->actions().constFirst());
}

void CMainFrame::WaitChanged(bool waiting)
{
    m_waiting = waiting;
    // At once: a key may come before the next turn of the loop.
    m_view->ScheduleCommandUpdate();
    m_view->FlushCommandUpdate();
}

// ---- full screen ----

void CMainFrame::OnFullscreen()
{
    CFuncLog log("CMainFrame::OnFullscreen:\t\t");
    if (!m_bFullScreen)
    {
        m_bFullScreen = true;
        m_placementBeforeFullScreen = CWindowPlacement::FromWindow(*this);
        m_maximisedBeforeFullScreen = isMaximized();
        menuBar()->hide();
        for (QToolBar* bar : {m_actions->FileBar(), m_actions->NavigationBar(), m_actions->ViewBar(),
                              m_actions->AnnotationBar()})
            bar->hide();
        statusBar()->hide();
        m_pageBar->hide();
        m_fullScreenBar = m_actions->MakeFullScreenBar(this);
        m_fullScreenBar->setAllowedAreas(Qt::NoToolBarArea);
        m_fullScreenBar->adjustSize();
        m_fullScreenBar->move(0, 0);
        m_fullScreenBar->raise();
        m_fullScreenBar->show();
        showFullScreen();
        // Without a window manager the state alone does not resize: the view covers the screen.
        if (const QScreen* screen = this->screen())
            setGeometry(screen->geometry());
    }
    else
    {
        m_bFullScreen = false;
        delete m_fullScreenBar;
        m_fullScreenBar = nullptr;
        menuBar()->show();
        for (QToolBar* bar : {m_actions->FileBar(), m_actions->NavigationBar(), m_actions->ViewBar(),
                              m_actions->AnnotationBar()})
            bar->show();
        statusBar()->show();
        m_pageBar->setVisible(m_nNavigator != 0);
        if (m_maximisedBeforeFullScreen)
            showMaximized();
        else
        {
            showNormal();
            m_placementBeforeFullScreen.ApplyTo(*this);
        }
    }
    m_view->ScheduleCommandUpdate();
}


// ---- window events ----

bool CMainFrame::event(QEvent* event)
{
    if (event->type() == QEvent::StatusTip)
    {
        m_messagePane->setText(static_cast<QStatusTipEvent*>(event)->tip());
        return true;
    }
    return QMainWindow::event(event);
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::ShortcutOverride && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this)
        m_view->FlushCommandUpdate();
    // Esc on the page closes an open find bar before it means full screen: the bar is the
    // nearer thing to leave. The field handles its own Esc; a note being typed keeps its own.
    // Taken where the key would become the shortcut, so that it never does.
    if (type == QEvent::ShortcutOverride && (watched == m_view || watched == m_view->viewport()) &&
        m_view->FindBar() && m_view->FindBar()->isVisible())
    {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier)
        {
            event->accept();
            m_view->FindBar()->Close();
            return true;
        }
    }
    if ((type == QEvent::KeyPress || type == QEvent::KeyRelease) && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this)
    {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (type == QEvent::KeyPress)
            m_altAlone = key->key() == Qt::Key_Alt && !key->isAutoRepeat();
        else if (key->key() == Qt::Key_Alt && std::exchange(m_altAlone, false) && !menuBar()->activeAction() &&
                 !style()->styleHint(QStyle::SH_MenuBar_AltKeyNavigation, nullptr, menuBar())) // the style's own
        {
            FocusMenuBar();
            return true;
        }
    }
    else if (type == QEvent::MouseButtonPress)
        m_altAlone = false;
    // The page bar's own close button hides it the way the navigator command does.
    if (watched == m_pageBar && event->type() == QEvent::Close && m_nNavigator && !m_bFullScreen)
    {
        event->ignore();
        ToggleNavigator();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    CFuncLog log("CMainFrame::OnClose:\t\t");
    CReaderSettings::WriteWindowPos(CurrentPlacement().Format());
    m_view->StopAutoModes();
    m_doc->SaveModified();
    m_doc->OnCloseDocument();
    event->accept();
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty() || !urls.constFirst().isLocalFile())
        return;
    event->acceptProposedAction();
    activateWindow();
    m_docManager->OpenDocumentFile(urls.constFirst().toLocalFile());
}

