#pragma once
#include <QBasicTimer>
#include <QHash>
#include <QMainWindow>
#include <QRect>

#include "app/CWaitHost.h"
#include "app/CWindowPlacement.h"
#include "store/ui/CDataPanelHost.h"
#include "view/CFrameLink.h"

class QDockWidget;
class QLabel;
class QTabWidget;
class QToolBar;
class CBookMarkPanel;
class CBookShelfPanel;
class CContentsTreeCtrl;
class CFrameActions;
class CPageSlider;
class CReaderDoc;
class CReaderDocManager;
class CReaderView;
class CThumbnailPanel;

// The main window: menu bar, four tool bars, the page bar "我的书桌" on the left with its four
// pages (contents, bookmarks, offline shelf, online shelf), the status bar with its label, page
// slider and panes, full-screen mode and the stored placement. Commands it does not own go to the
// reader view. It is the window around the bookmark and shelf panels (CDataPanelHost): they
// reach the document, the view and the page bar through it; the page numbers are
// CDataPanelHost's. While a request is waited for (CWaitHost) its menus open, and only 退出 and
// the way to the menu bar are enabled. GUI thread only.
class CMainFrame : public QMainWindow, public CFrameLink, public CDataPanelHost, public CWaitHost
{
    Q_OBJECT
public:
    CMainFrame(CReaderDoc* doc, CReaderDocManager* docManager);
    ~CMainFrame() override;

    // Restores "Settings"/"WindowPos" and shows the window: maximised at first start.
    void ShowPlaced();

    Q_INVOKABLE void OnCommand(int id);
    void OnFullscreen();
    bool IsFullScreenMode() const { return m_bFullScreen; }
    void OnUpdateCatalog(const QString& title, const QString& contents);
    void ShowPage(int page);
    int CurrentPage() const;
    void ToggleNavigator();
    bool NavigatorVisible() const { return m_nNavigator != 0; }
    void OnTimer(int id);
    bool TimerActive(int id) const;
    // The placement written to "Settings"/"WindowPos" on close.
    CWindowPlacement CurrentPlacement() const;

    CReaderView* View() const { return m_view; }
    CReaderDoc* Doc() const { return m_doc; }
    CContentsTreeCtrl* Contents() const { return m_contents; }
    CFrameActions* Actions() const { return m_actions; }
    CPageSlider* Slider() const { return m_slider; }
    QWidget* PagePanel(int page) const;
    CBookMarkPanel* BookMarkPanel() const { return m_bookMarkPanel; }
    // The fifth page of the page bar, after the four CDataPanelHost numbers.
    static constexpr int PageThumbnails = 4;
    CThumbnailPanel* ThumbnailPanel() const { return m_thumbnails; }
    // The shelf panel of a kind (1 offline, 2 online).
    CBookShelfPanel* ShelfPanel(int kind) const;
    // Puts the open book on the shelf of its kind: the store adds or updates its entry and the
    // shelf list follows. bringToFront: the document's AddToBookShelf, which also brings the
    // shelf's page to the front; the frame's timer 105 leaves the page bar as it is.
    void PlaceOnShelf(bool bringToFront);
    QString PaneText(int paneId) const;
    QString MessagePaneText() const;
    bool PaneEnabled(int paneId) const;

    // CFrameLink
    void SetPane(int paneId, const QString& text, bool enabled) override;
    void SetSliderPosition(int position) override;
    int SliderPosition() const override;
    void OnBookClose() override;
    void RestartBookTimers() override;
    bool FrameCommandState(int id, bool& enabled, bool& checked) const override;
    void ShowStatusMessage(const QString& text) override;

    // CWaitHost
    void WaitChanged(bool waiting) override;
    bool Waiting() const { return m_waiting; }

    // CDataPanelHost
    bool HasOpenBook() const override;
    CBookMarkStore* ActiveBookMarkStore() const override;
    CBookShelfStore* ShelfStore(int kind) const override;
    int ActivePage() const override { return CurrentPage(); }
    void ShowPanel(int page) override { ShowPage(page); }
    int AddBookMark(const QString& name) override;
    void BookMarksChanged() override;
    void GoToPage(const QString& entry) override;
    void CloseBook() override { OnBookClose(); }
    void OpenLocalBook(const QString& path, int kind) override;
    void OpenOnlineBook(const QString& address, const QString& bookId, int kind) override;

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateStatusBar();
    void CreatePageBar();
    void OnFileOpen();
    void OnAbout();
    void OnHomePage();
    void OnHelpTopics();
    // page: a file of the help folder, with an anchor after "#" where given.
    void OpenHelpPage(const QString& page);
    // F6 and Shift+F6: the keys go to the next (previous) of the page, the page bar's list and
    // the find bar.
    void CyclePane(bool forward);
    // F10 and Alt alone.
    void FocusMenuBar();
    // The thumbnails follow the open book and the page on display.
    void RefreshThumbnails();
    void FollowCurrentPage();

    CReaderDoc* m_doc;
    CReaderDocManager* m_docManager;
    CFrameActions* m_actions = nullptr;
    CReaderView* m_view = nullptr;
    CContentsTreeCtrl* m_contents = nullptr;
    QDockWidget* m_pageBar = nullptr;
    QTabWidget* m_pages = nullptr;
    CBookMarkPanel* m_bookMarkPanel = nullptr;
    CBookShelfPanel* m_offlinePanel = nullptr;
    CBookShelfPanel* m_onlinePanel = nullptr;
    CThumbnailPanel* m_thumbnails = nullptr;
    QString m_thumbnailSource;
    QToolBar* m_fullScreenBar = nullptr;
    bool m_bFullScreen = false;
    bool m_waiting = false; // a request is waited for
    CWindowPlacement m_placementBeforeFullScreen;
    bool m_maximisedBeforeFullScreen = false;
    bool m_altAlone = false; // Alt is down and no other key came since
    int m_nNavigator = 1;
    QLabel* m_statusLabel = nullptr;
    QLabel* m_messagePane = nullptr;
    CPageSlider* m_slider = nullptr;
    QHash<int, QLabel*> m_panes;
    QBasicTimer m_contentsTimer; // 102
    QBasicTimer m_shelfTimer;    // 105
    QBasicTimer m_clockTimer;    // the time pane
};
