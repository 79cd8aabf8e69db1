/*
 * Turns the view's size and the chosen size mode or zoom level into a place on screen for the page
 * and its annotation layer, and paints both. The size and zoom commands change m_state first and
 * then go through RedrawPage to Layout, which writes the destination, scale and, in a size mode,
 * the level back into m_state. Painting lays out again before it draws. Layout relies on its
 * caller for the book's page lock; CalculateScale, Paint and OnRotate take it. Commands that
 * change what the reader returns to also note the reading position after the redraw.
 */
#include "view/CPageViewCore.h"

#include <QMenu>
#include <QMutexLocker>
#include <QPainter>
#include <exception>
#include <mutex>

#include "book/CBook.h"
#include "base/PageAddress.h"
#include "view/CShownPage.h"
#include "book/platform/CAnnContainer.h"
#include "book/platform/CPageLoader.h"
#include "base/CReaderSettings.h"
#include "document/CReaderDoc.h"
#include "base/CUserPrompt.h"
#include "log/CLog.h"
#include "view/CAnnotationTool.h"
#include "view/CBookView.h"
#include "view/CFrameLink.h"
#include "view/CGoToPageDialog.h"
#include "view/CPageLayout.h"
#include "view/CReaderView.h"
#include "view/CScaledPageCache.h"

namespace
{
const QColor kBackground(0xC0, 0xC0, 0xC0);
} // namespace

// ---- layout and painting ----

void CPageViewCore::Layout()
{
    // Without a page, or with one of empty size, this returns early and the previous destination
    // and scale stay in m_state.
    CReaderView& v = m_view;
    CShownPage& shown = Shown();
    if (!shown.pageShown)
        return;
    const QSize size = Kind().PageSize(*this);
    if (size.isEmpty())
        return;
    int refW = 0, refH = 0;
    Doc().GetPageSize(refW, refH);
    // Set before TakeLayout, which copies maxScale from m_state into the input.
    m_state.maxScale = Kind().MaxScale(*this);
    CPageLayout::Input in;
    in.width = static_cast<float>(size.width());
    in.height = static_cast<float>(size.height());
    TakeLayout(in);
    in.reference = QSize(refW, refH);
    in.scrollPos = v.ScrollPosition();
    CPageLayout::Result r = CPageLayout::Compute(in);
    v.SetScrollLayout(r.scrollSize, r.hBar, r.vBar);
    // A scroll range that shrank pulled the scroll position back; the offsets follow it.
    if (v.ScrollPosition() != in.scrollPos)
    {
        in.scrollPos = v.ScrollPosition();
        r = CPageLayout::Compute(in);
    }
    m_state.dest = r.dest;
    m_state.scale = r.fScale;
    // In a size mode the level is a result, not an input. Zooming in or out switches the mode off
    // and steps on from this level, so the size changes from what is on screen.
    if (m_state.fitPage || m_state.fitWidth || m_state.sameSize)
        m_state.zoomLevel = r.scale;
    if (CAnnContainer* layer = m_layer.get())
    {
        const QTransform before = layer->PageToWindow();
        const QRectF rectBefore = layer->Rect();
        CAnnotationTool::PlaceLayer(*layer, r, size);
        // The note editor follows its note only when the placement moved, so painting never
        // re-lays the editor out (which would paint again).
        if (layer->PageToWindow() != before || layer->Rect() != rectBefore)
            v.Automation().LayoutChanged();
    }
    // Emits only when the state differs from the one last told, so the repeated layouts from Paint
    // stay silent.
    Notify();
}

// The way into Layout for callers that do not hold the page lock. FollowFirstLayout comes first
// because Layout does nothing until a page is shown, and a resize or mode change made meanwhile
// must still reach the first page's pending layout.
void CPageViewCore::CalculateScale()
{
    FollowFirstLayout();
    QMutexLocker lock(&Book().PageLock());
    Layout();
}

void CPageViewCore::RedrawPage()
{
    CalculateScale();
    // Only schedules a paint; the layout above is already done, so the calling command can go on
    // with the new state.
    m_view.viewport()->update();
}

void CPageViewCore::Paint(QPainter& painter, QRect paintRect)
{
    CBook& book = Book();
    QMutexLocker lock(&book.PageLock());
    const CShownPage& shown = Shown();
    const QRect client = m_view.viewport()->rect();
    if (!shown.pageShown || Kind().PageSize(*this).isEmpty())
    {
        painter.fillRect(client, kBackground);
        return;
    }
    // Must come before PageRect(), which is derived from the destination set here.
    Layout();
    // Only the strips beside the page are filled. In an 800 × 600 viewport, a 600 × 600 page at x
    // = 100 leaves two strips 100 wide; a page covering the viewport leaves none.
    const QRegion around = QRegion(client).subtracted(QRegion(PageRect()));
    for (const QRect& r : around)
        painter.fillRect(r, kBackground);
    Kind().DrawPage(*this, painter);
    // The layer works in window coordinates, like the painter: no offset juggling is needed.
    // A book that cannot take notes (held by another window, its journal unreadable) still
    // shows the notes it has.
    CAnnContainer* layer = m_layer ? m_layer.get() : m_heldLayer.get();
    // An empty paintRect stands for the whole viewport.
    if (layer)
        layer->Paint(painter, paintRect.isEmpty() ? client : paintRect.intersected(client));
}

// Needs the book still open, since Book() and Kind() dereference it. The layer is dropped without
// being stored, so notes worth keeping must be stored before this call.
void CPageViewCore::Clear()
{
    EndWaiting();
    {
        QMutexLocker lock(&Book().PageLock());
        CShownPage& shown = Shown();
        m_view.Automation().SetToolCode(CAnnotationTool::CodeSelect);
        // The automation edits the layer through this object, so it is ended before the layer is
        // freed.
        m_view.Automation().Destroy();
        m_layer.reset();
        m_nLayerTurns = 0;
        shown.pageShown = false;
        shown.display = QImage();
        shown.SetUntouched(QImage());
        m_fullSize = QSize();
        m_displayFinished = false;
    }
    Kind().Forget();
    m_state.dest = QRect();
    m_state.maxScale = 0;
    m_view.SetScrollLayout(QSize(), false, false);
    m_view.viewport()->update();
    Notify();
}

bool CPageViewCore::Print(QPrinter& printer)
{
    return Kind().OnPrint(*this, printer);
}

void CPageViewCore::ContextMenu(QPoint point)
{
    CReaderView& v = m_view;
    CBook& book = Book();
    QMenu menu(&v);
    const auto add = [&](const char* text, int id, bool enabled)
    {
        QAction* a = menu.addAction(QString::fromUtf8(text));
        a->setData(id);
        a->setEnabled(enabled);
    };
    add("前翻", ID_NAVIGATOR_PRE, book.CanGoBack());
    add("后翻", ID_NAVIGATOR_NEXT, book.CanGoForward());
    bool zoomIn = m_state.NextZoomFits(), zoomOut = true;
    // The order matters when both flags are false, as OnViewPage leaves them: this test sets
    // canZoomOut, so the next one is skipped and the menu offers zooming out but not in.
    if (!m_state.canZoomIn)
    {
        zoomIn = false;
        m_state.canZoomOut = true;
    }
    if (!m_state.canZoomOut)
    {
        zoomOut = false;
        m_state.canZoomIn = true;
    }
    add("放大", ID_ZOOM_IN, zoomIn);
    add("缩小", ID_ZOOM_OUT, zoomOut);
    add("旋转", ID_ROTATE, true);
    add("打印", ID_FILE_PRINT, v.StateOf(ID_FILE_PRINT).enabled);
    Notify();
    Kind().ExtendContextMenu(*this, menu, point);
    // exec returns null when the menu is dismissed. Otherwise the action's data is the command id,
    // also for entries the page view added.
    if (QAction* chosen = menu.exec(v.viewport()->mapToGlobal(point)))
        v.OnCommand(chosen->data().toInt());
}

// ---- size modes and zoom ----

void CPageViewCore::OnZoomin()
{
    CReaderView& v = m_view;
    CFuncLog log("CPageViewCore::OnZoomin:\t\t");
    // Not past what the page can be rendered at: the size modes stay as they are.
    if (!m_state.NextZoomFits())
    {
        Notify();
        return;
    }
    m_state.fitPage = m_state.sameSize = m_state.fitWidth = false;
    log.LogString(2, "计算放缩比例");
    const int highest = CPageLayout::HighestLevel(m_state.settings.scaleStep);
    log.LogFormat(2, "m_nScale<(MAXSCALE-NORSCALE)/m_nScaleStep:%d<(%d-%d)/%d", m_state.zoomLevel,
                  CPageLayout::MAXSCALE, CPageLayout::NORSCALE, m_state.settings.scaleStep);
    if (m_state.zoomLevel < highest)
    {
        ++m_state.zoomLevel;
        log.LogFormat(2, "放缩比例%d", m_state.zoomLevel);
        log.LogString(2, "滚动到左上角");
        // Done before RedrawPage so that the layout is computed from scroll position (0, 0).
        v.ScrollTo(QPoint(0, 0));
        log.LogString(2, "重新计算视图区和图像的大小和位置");
        log.LogString(2, "刷新图像");
        RedrawPage();
        m_state.canZoomOut = true;
        if (m_state.zoomLevel == highest)
            m_state.canZoomIn = false;
    }
    Notify();
}

void CPageViewCore::OnZoomout()
{
    m_state.fitPage = m_state.sameSize = m_state.fitWidth = false;
    const int lowest = CPageLayout::LowestLevel(m_state.settings.scaleStep);
    if (m_state.zoomLevel > lowest)
    {
        --m_state.zoomLevel;
        // The scroll position is not reset here; if the smaller page pulls it back, Layout
        // computes a second time.
        RedrawPage();
        m_state.canZoomIn = true;
        if (m_state.zoomLevel == lowest)
            m_state.canZoomOut = false;
    }
    Notify();
}

void CPageViewCore::ResetZoomAfterFit(bool turnedOff)
{
    // While a mode was on, Layout kept overwriting the level, say with -3. Switching it off must
    // therefore put 0 back, or the page would stay at the fitted size.
    if (turnedOff)
    {
        m_state.zoomLevel = 0;
        m_state.canZoomIn = m_state.canZoomOut = true;
    }
}

void CPageViewCore::OnPage()
{
    CReaderView& v = m_view;
    m_state.fitPage = !m_state.fitPage;
    // The flag is already toggled, so its negation means "just turned off".
    ResetZoomAfterFit(!m_state.fitPage);
    m_state.hand = false;
    if (m_state.autoScroll)
        v.ToggleAutoScroll();
    m_state.fitWidth = m_state.sameSize = false;
    RedrawPage();
    // After the redraw, so the position is noted with the new size mode.
    NotePosition();
    Notify();
}

void CPageViewCore::OnWidth()
{
    CReaderView& v = m_view;
    m_state.fitWidth = !m_state.fitWidth;
    ResetZoomAfterFit(!m_state.fitWidth);
    m_state.hand = false;
    if (m_state.autoScroll)
        v.ToggleAutoScroll();
    m_state.fitPage = m_state.sameSize = false;
    RedrawPage();
    NotePosition();
    Notify();
}

// Unlike OnPage, this does not note the reading position.
void CPageViewCore::OnViewPage()
{
    m_state.fitPage = !m_state.fitPage;
    if (!m_state.fitPage)
        m_state.zoomLevel = 0;
    m_state.hand = false;
    m_state.canZoomIn = m_state.canZoomOut = false;
    RedrawPage();
    Notify();
}

void CPageViewCore::OnViewFitwidth()
{
    CReaderView& v = m_view;
    m_state.fitWidth = !m_state.fitWidth;
    if (!m_state.fitWidth)
        m_state.zoomLevel = 0;
    m_state.hand = false;
    m_state.canZoomIn = m_state.canZoomOut = false;
    if (m_state.autoScroll)
        v.ToggleAutoScroll();
    m_state.fitPage = false;
    RedrawPage();
    Notify();
}

void CPageViewCore::OnNormal()
{
    // The modes go off before the redraw; with one still on, Layout would replace the level 0 set
    // below.
    m_state.sameSize = m_state.fitWidth = m_state.fitPage = false;
    m_state.canZoomIn = m_state.canZoomOut = true;
    m_state.zoomLevel = 0;
    RedrawPage();
    NotePosition();
    Notify();
}

void CPageViewCore::OnViewNormal()
{
    m_state.zoomLevel = 0;
    RedrawPage();
    Notify();
}

void CPageViewCore::OnBooksamesize()
{
    m_state.zoomLevel = 0;
    m_state.sameSize = !m_state.sameSize;
    m_state.fitWidth = m_state.fitPage = false;
    if (!m_state.sameSize)
        m_state.canZoomIn = m_state.canZoomOut = true;
    RedrawPage();
    NotePosition();
    Notify();
}

void CPageViewCore::OnRotate()
{
    {
        // Page, full size, layer and layout turn under one lock, so no other holder of it meets a
        // turned page with an unturned layer.
        QMutexLocker lock(&Book().PageLock());
        CShownPage& shown = Shown();
        // Read before TurnPage, because TurnLayer needs the unturned size: 600 × 800 here becomes
        // 800 × 600 for the layer. A step of -1 is normalised to 3 there and turns by -90 degrees.
        const QSize before = shown.pageShown ? Kind().PageSize(*this) : QSize();
        if (before.isEmpty())
            return;
        const bool clockwise = m_state.settings.rotateDir != 0;
        m_state.rotation += clockwise ? 1 : -1;
        Kind().TurnPage(*this, clockwise);
        m_fullSize.transpose();
        // The objects keep their place on the turned page.
        if (m_layer && TurnLayer(*m_layer, before, clockwise ? 1 : -1))
        {
            // Counted only when the layer really turned, since PrepareLayerForStore turns it back
            // by this number.
            m_nLayerTurns += clockwise ? 1 : -1;
            m_view.Automation().ResetHistory(); // the steps before were of the unturned layer
        }
        Layout();
    }
    // Outside the block, because CalculateScale takes the page lock itself.
    RedrawPage();
    // While turns of the stored position remain to be applied, nothing is noted, so a partly
    // restored rotation does not replace it.
    if (m_nResumeTurns == 0)
        NotePosition();
    Notify();
}

void CPageViewCore::OnToolsGray()
{
    // Flipped before Refresh, so the page is loaded again with the new setting.
    m_state.optimised = !m_state.optimised;
    Refresh();
    m_view.viewport()->update();
    Notify();
}

void CPageViewCore::OnViewNight()
{
    m_state.night = !m_state.night;
    CReaderSettings::WriteNightMode(m_state.night);
    Refresh();
    m_view.viewport()->update();
    Notify();
}

void CPageViewCore::OnHasbackground()
{
    // At night BackgroundPath stays empty whatever this flag says.
    m_state.paper = !m_state.paper;
    Refresh();
    m_view.viewport()->update();
    Notify();
}

void CPageViewCore::OnHand()
{
    CReaderView& v = m_view;
    // A page fitted whole leaves nothing to drag.
    if (m_state.fitPage)
        return;
    m_state.hand = !m_state.hand;
    // Hand and tools exclude each other: the tool goes here, and ChooseTool clears the hand in
    // turn.
    m_state.tool = TOOL_NONE;
    v.Automation().SetActive(false);
    v.viewport()->setCursor(m_state.hand ? Qt::OpenHandCursor : Qt::ArrowCursor);
    Notify();
}
