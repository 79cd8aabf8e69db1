#pragma once
#include <QList>
#include <QObject>

class QDockWidget;
class QMainWindow;
class QToolBar;

// The main window's layout around the page: the page bar ("我的书桌") and the tool bars of the
// top area. Until the reader drags the page bar's edge it takes its preferred width, but never
// more than kDefaultShare of the window; a width the reader drags it to is kept under
// "PageBar"/"Width" and used from then on. The tool bars wrap onto a further row whenever the
// window is too narrow for them side by side (a bar wider than the whole window still puts what
// does not fit into its menu). GUI thread only; lives as long as the window.
class CDeskLayout final : public QObject
{
public:
    CDeskLayout(QMainWindow* frame, QDockWidget* pageBar, QList<QToolBar*> topBars);

    static constexpr double kDefaultShare = 0.3;
    static constexpr int kPreferredWidth = 320;
    // The page bar's width before the reader has chosen one.
    static int DefaultWidth(int windowWidth);
    // The width the reader dragged the page bar to; 0 when none.
    static int SavedWidth();

    // Sizes the page bar and wraps the tool bars for the window's width (done on every resize).
    void Arrange();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void PlacePageBar();
    void WrapToolBars();

    QMainWindow* m_frame;
    QDockWidget* m_pageBar;
    QList<QToolBar*> m_bars;
    int m_widthAtPress = -1;
};
