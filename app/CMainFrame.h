#pragma once
#include <QBasicTimer>
#include <QColor>
#include <QHash>
#include <QMainWindow>
#include <QRect>
#include <functional>

#include "app/CWindowPlacement.h"
#include "view/CFrameLink.h"

class QDockWidget;
class QLabel;
class QTabWidget;
class QToolBar;
class CContentsTreeCtrl;
class CFrameActions;
class CPageSlider;
class CReaderDoc;
class CReaderDocManager;
class CReaderView;

// The main window: menu bar, four tool bars, the page bar "我的书桌" on the left with its four
// pages (contents, bookmarks, offline shelf, online shelf), the status bar with its label, page
// slider and panes, full-screen mode and the stored placement. Commands it does not own go to the
// reader view. GUI thread only.
class CMainFrame : public QMainWindow, public CFrameLink
{
    Q_OBJECT
public:
    enum Page
    {
        PageContents = 0,
        PageBookmarks = 1,
        PageOfflineShelf = 2,
        PageOnlineShelf = 3,
    };
    // Makes the widget of a page bar page (bookmarks and shelves are built elsewhere).
    using PanelFactory = std::function<QWidget*(CMainFrame& frame)>;
    static void SetPanelFactory(Page page, PanelFactory factory);
    // Puts the open book on the shelf of its kind (timer 105); set by the shelf panels.
    using ShelfPlacer = std::function<void(CMainFrame& frame)>;
    static void SetShelfPlacer(ShelfPlacer placer);
    // Starts the bookmark list's timer (103) when a newly opened book is shown.
    static void SetBookmarkTimerStarter(ShelfPlacer starter);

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
    QString PaneText(int paneId) const;
    bool PaneEnabled(int paneId) const;

    // CFrameLink
    void SetPane(int paneId, const QString& text, bool enabled) override;
    void SetSliderPosition(int position) override;
    int SliderPosition() const override;
    void OnBookClose() override;
    void RestartBookTimers() override;
    bool FrameCommandState(int id, bool& enabled, bool& checked) const override;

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
    void CyclePane(bool forward);
    void SetAnnotationSwatch(const QColor& colour);

    CReaderDoc* m_doc;
    CReaderDocManager* m_docManager;
    CFrameActions* m_actions = nullptr;
    CReaderView* m_view = nullptr;
    CContentsTreeCtrl* m_contents = nullptr;
    QDockWidget* m_pageBar = nullptr;
    QTabWidget* m_pages = nullptr;
    QToolBar* m_fullScreenBar = nullptr;
    bool m_bFullScreen = false;
    CWindowPlacement m_placementBeforeFullScreen;
    bool m_maximisedBeforeFullScreen = false;
    int m_nNavigator = 1;
    QLabel* m_statusLabel = nullptr;
    QLabel* m_messagePane = nullptr;
    CPageSlider* m_slider = nullptr;
    QHash<int, QLabel*> m_panes;
    QBasicTimer m_contentsTimer; // 102
    QBasicTimer m_shelfTimer;    // 105
    QBasicTimer m_clockTimer;    // the time pane
    QColor m_annotationColour;
};
