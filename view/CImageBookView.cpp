#include "view/CImageBookView.h"

#include <QMenu>
#include <QMutexLocker>
#include <QPainter>
#include <QPrinter>
#include <QTransform>
#include <exception>

#include "book/CBook.h"
#include "book/PageSlot.h"
#include "doc/CReaderDoc.h"
#include "doc/CUserPrompt.h"
#include "log/CLog.h"
#include "view/CAnnotationTool.h"
#include "view/CFrameLink.h"
#include "view/CGoToPageDialog.h"
#include "view/CPageLayout.h"
#include "view/CReaderView.h"
#include "view/CSettingsPreview.h"
#include "kit/CHandTracker.h"

namespace
{
const QColor kBackground(0xC0, 0xC0, 0xC0);

CImageBookView::SettingsDialogRunner& SettingsRunner()
{
    static CImageBookView::SettingsDialogRunner runner;
    return runner;
}

// The page's displayed size; Qt's image reader has already applied any stored orientation, so
// the bitmap's own perspective is always top-left.
QSize DisplayedSize(const PageSlot& slot)
{
    return CPageLayout::DisplayedSize(slot.display.size(), 1);
}

// The page bitmap's resolution; a bitmap that states none counts as a screen's 96 dpi.
QSizeF BitmapDpi(const QImage& image)
{
    const double x = image.dotsPerMeterX() * 0.0254;
    const double y = image.dotsPerMeterY() * 0.0254;
    return QSizeF(x > 0.0 ? x : 96.0, y > 0.0 ? y : 96.0);
}

// Turns a layer by quarter turns (+ clockwise) from a page of the displayed size before; false
// when an object could not follow (the layer then stays as it was).
bool TurnLayer(CAnnContainer& layer, QSize before, int quarterTurns)
{
    const int k = ((quarterTurns % 4) + 4) % 4;
    if (k == 0)
        return true;
    const QSize after = k % 2 ? before.transposed() : before;
    return CAnnotationTool::RotateLayer(layer, QSizeF(before), QSizeF(after), k == 3 ? -90.0 : 90.0 * k);
}
} // namespace

void CImageBookView::SetSettingsDialog(SettingsDialogRunner runner)
{
    SettingsRunner() = std::move(runner);
}

bool CImageBookView::HasSettingsDialog()
{
    return static_cast<bool>(SettingsRunner());
}

// ---- page loading ----

void CImageBookView::LoadPage(V* v, D* d, const std::function<int(CBook&)>& op, bool recordsSize,
                              SliderAfter slider, bool stopsAutoModes, bool resetsRotation)
{
    CBook& book = *d->Book();
    PageSlot& slot = d->Slot();
    PrepareLayerForStore(v, d);
    int r = 0;
    try
    {
        r = op(book);
    }
    catch (const std::exception& e)
    {
        if (stopsAutoModes)
            v->StopAutoModes();
        const QString text = QString::fromLocal8Bit(e.what()).left(1024) + "\r\n请检查网络，并重新打开阅读。";
        CUserPrompt::Current().Message(text);
        slot.pageShown = false;
        v->viewport()->update();
        return;
    }
    if (r != 1)
    {
        slot.pageShown = false;
        v->viewport()->update();
        if (stopsAutoModes)
            v->StopAutoModes();
        return;
    }
    InitAnnotation(v, d);
    if (recordsSize)
    {
        QMutexLocker lock(&book.PageLock());
        const QSize size = DisplayedSize(slot);
        d->SetPageSize(size.width(), size.height());
    }
    slot.pageShown = true;
    SetImageBackGround(v, d);
    v->ScrollTo(QPoint(0, 0));
    RedrawPage(v, d);
    if (v->m_pFrame)
    {
        int current = 0, total = 0;
        if (slider == SliderAfter::Zero)
            v->m_pFrame->SetSliderPosition(0);
        else if (slider == SliderAfter::Position)
            v->m_pFrame->SetSliderPosition(book.GetPosition(current, total));
    }
    if (resetsRotation)
        m_nRotation = 0;
}

void CImageBookView::OnBack(V* v, D* d)
{
    LoadPage(v, d, [](CBook& b) { return b.GetPrePage(); }, false, SliderAfter::Position, true);
}

void CImageBookView::OnNext(V* v, D* d)
{
    LoadPage(v, d, [](CBook& b) { return b.GetNextPage(); }, false, SliderAfter::Position, true);
}

void CImageBookView::OnFirst(V* v, D* d)
{
    LoadPage(v, d, [](CBook& b) { return b.GetFirstPage(); }, true, SliderAfter::Zero, false);
}

void CImageBookView::OnLast(V* v, D* d)
{
    LoadPage(v, d, [](CBook& b) { return b.GetLastPage(); }, true, SliderAfter::Position, false);
}

void CImageBookView::OnNavigatorPre(V* v, D* d)
{
    LoadPage(v, d, [](CBook& b) { return b.GetPrePage(); }, true, SliderAfter::Position, false);
}

void CImageBookView::OnNavigatorNext(V* v, D* d)
{
    LoadPage(v, d, [](CBook& b) { return b.GetNextPage(); }, true, SliderAfter::Position, false);
}

void CImageBookView::OnNavigatorFcover(V* v, D* d)
{
    LoadPage(v, d, [](CBook& b) { return b.GetForeCoverPage(); }, true, SliderAfter::Position, false);
}

void CImageBookView::OnNavigatorBcover(V* v, D* d)
{
    LoadPage(v, d, [](CBook& b) { return b.GetBkCoverPage(); }, true, SliderAfter::Position, false);
}

void CImageBookView::OnNavigatorCatalog(V* v, D* d)
{
    LoadPage(v, d, [](CBook& b) { return b.GetCatalogPage(); }, true, SliderAfter::Position, false);
}

void CImageBookView::OnNavigatorText(V* v, D* d)
{
    LoadPage(v, d, [](CBook& b) { return b.GetTextPage(); }, true, SliderAfter::Position, false);
}

void CImageBookView::OnNavigatorColor(V* v, D* d)
{
    LoadPage(v, d, [](CBook& b) { return b.GetColorPage(); }, true, SliderAfter::Position, false);
}

void CImageBookView::OnNavigatorPrepage(V* v, D* d)
{
    LoadPage(v, d, [](CBook& b) { return b.GetPrefacePage(); }, true, SliderAfter::Position, false);
}

void CImageBookView::OnNavigatorPostpage(V* v, D* d)
{
    LoadPage(v, d, [](CBook& b) { return b.GetPostPage(); }, true, SliderAfter::Position, false);
}

void CImageBookView::GoToPage(V* v, D* d, const QString& entry)
{
    CBook& book = *d->Book();
    const QString current = AnnotationEntryName(MakePageCode(book.GetSection(), book.GetPageNo()));
    if (d->MoveToEntry(entry) == 0)
        return;
    LoadPage(v, d, [&](CBook& b) { return b.GetPage(current, entry); }, false, SliderAfter::Position, false);
}

void CImageBookView::GoFromToPage(V* v, D* d, const QString& fromEntry, const QString& toEntry)
{
    LoadPage(
        v, d,
        [&](CBook& b) {
            const int r = b.GetPage(fromEntry, toEntry);
            if (r == 1)
                CFuncLog("CImageBookView::GoFromToPage:\t\t")
                    .LogString(2, QString("从%1到%2").arg(fromEntry, toEntry));
            return r;
        },
        false, SliderAfter::Unchanged, false);
}

void CImageBookView::Refresh(V* v, D* d)
{
    LoadPage(v, d, [](CBook& b) { return b.Refresh(); }, false, SliderAfter::Unchanged, false, false);
}

void CImageBookView::OnUpdate(V* v, D* d)
{
    v->m_bCanZoomIn = v->m_bCanZoomOut = true;
    m_cache.Clear();
    if (d->startPageEntry.isEmpty())
        v->OnCommand(ID_FIRST);
    else
        v->GoToPage(d->startPageEntry);
    if (v->m_pFrame)
    {
        v->m_pFrame->RestartBookTimers();
        v->m_pFrame->SetSliderPosition(0);
    }
}

void CImageBookView::OnNavigatorGoto(V* v, D* d)
{
    CGoToPageDialog dialog(*d->Book(), v);
    if (dialog.exec() == QDialog::Accepted)
        v->GoToPage(dialog.TargetEntry());
}

void CImageBookView::OnMouseWheel(V* v, D* d, Qt::KeyboardModifiers, int delta, QPoint)
{
    CBook& book = *d->Book();
    v->ScrollTo(QPoint(0, 0));
    if (delta < 0)
        v->OnCommand(book.CanGoForward() ? ID_NEXT : ID_FIRST);
    else
        v->OnCommand(book.CanGoBack() ? ID_BACK : ID_LAST);
}

// ---- layout and drawing ----

void CImageBookView::Layout(V* v, D* d)
{
    PageSlot& slot = d->Slot();
    if (!slot.pageShown || slot.display.isNull())
        return;
    const QSize size = DisplayedSize(slot);
    int refW = 0, refH = 0;
    d->GetPageSize(refW, refH);
    CPageLayout::Input in;
    in.width = static_cast<float>(size.width());
    in.height = static_cast<float>(size.height());
    in.area = v->contentsRect().size();
    in.barExtent = v->ScrollBarExtent();
    in.fitPage = v->m_bFitPage;
    in.fitWidth = v->m_bFitWidth;
    in.sameSize = v->m_bSameSize;
    in.scale = v->m_nScale;
    in.scaleStep = v->m_nScaleStep;
    in.reference = QSize(refW, refH);
    in.scrollPos = v->ScrollPosition();
    CPageLayout::Result r = CPageLayout::Compute(in);
    v->m_bInLayout = true;
    v->SetScrollLayout(r.scrollSize, r.hBar, r.vBar);
    v->m_bInLayout = false;
    // A scroll range that shrank pulled the scroll position back; the offsets follow it.
    if (v->ScrollPosition() != in.scrollPos)
    {
        in.scrollPos = v->ScrollPosition();
        r = CPageLayout::Compute(in);
    }
    v->m_rcPrev = v->m_rcDest;
    v->m_rcDest = r.dest;
    v->m_fScale = r.fScale;
    if (v->m_bFitPage || v->m_bFitWidth || v->m_bSameSize)
        v->m_nScale = r.scale;
    if (CAnnContainer* layer = slot.annotation.get())
    {
        const QTransform before = layer->PageToWindow();
        const QRectF rectBefore = layer->Rect();
        CAnnotationTool::PlaceLayer(*layer, r, size);
        // The note editor follows its note only when the placement moved, so painting never
        // re-lays the editor out (which would paint again).
        if (layer->PageToWindow() != before || layer->Rect() != rectBefore)
            v->Automation().LayoutChanged();
    }
}

void CImageBookView::CalculateScale(V* v, D* d)
{
    QMutexLocker lock(&d->Book()->PageLock());
    Layout(v, d);
}

void CImageBookView::DrawPage(V* v, D* d, QPainter& painter)
{
    QMutexLocker lock(&d->Book()->PageLock());
    const PageSlot& slot = d->Slot();
    const QRect client = v->viewport()->rect();
    if (!slot.pageShown || slot.display.isNull())
    {
        painter.fillRect(client, kBackground);
        return;
    }
    Layout(v, d);
    const QRect dest = v->m_rcDest.translated(-v->ScrollPosition());
    const QRegion around = QRegion(client).subtracted(QRegion(dest));
    for (const QRect& r : around)
        painter.fillRect(r, kBackground);
    const bool cacheable = qint64(dest.width()) * dest.height() <= CScaledPageCache::kMaxPixels;
    const QImage& scaled =
        m_cache.Get(slot.display, dest.size(), m_nRotation, v->m_bGray, cacheable ? BackgroundAt(dest.size()) : QImage());
    if (!scaled.isNull())
        painter.drawImage(dest.topLeft(), scaled);
    else
        DrawVisiblePart(v, slot, dest, client, painter);
    // The layer works in window coordinates, like the painter: no offset juggling is needed.
    if (slot.annotation && d->Book()->CanAnnotate())
    {
        const QRect clip = v->PaintRect().isEmpty() ? client : v->PaintRect().intersected(client);
        slot.annotation->Paint(painter, clip);
    }
}

void CImageBookView::DrawVisiblePart(V* v, const PageSlot& slot, const QRect& dest, const QRect& client,
                                     QPainter& painter)
{
    // Too large to cache: scale only the visible part straight from the bitmap (and the
    // background's matching part).
    const QRect visible = dest.intersected(client);
    if (visible.isEmpty())
        return;
    const auto sourceOf = [&](const QImage& image) {
        const qreal sx = qreal(image.width()) / dest.width();
        const qreal sy = qreal(image.height()) / dest.height();
        return QRectF((visible.left() - dest.left()) * sx, (visible.top() - dest.top()) * sy, visible.width() * sx,
                      visible.height() * sy);
    };
    QImage part(visible.size(), QImage::Format_RGB32);
    {
        QPainter p(&part);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(part.rect()), slot.display, sourceOf(slot.display));
    }
    if (v->m_bGray)
        CScaledPageCache::FavourBlack(part);
    if (m_backgroundOn)
    {
        QImage paper(visible.size(), QImage::Format_RGB32);
        QPainter p(&paper);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(paper.rect()), m_background, sourceOf(m_background));
        p.end();
        CScaledPageCache::Multiply(part, paper);
    }
    painter.drawImage(visible.topLeft(), part);
}

void CImageBookView::RedrawPage(V* v, D* d)
{
    CalculateScale(v, d);
    v->viewport()->update();
}

// ---- size modes and zoom ----

void CImageBookView::OnZoomin(V* v, D* d)
{
    CFuncLog log("CImageBookView::OnZoomin:\t\t");
    v->m_bFitPage = v->m_bSameSize = v->m_bFitWidth = false;
    log.LogString(2, "计算放缩比例");
    const int highest = CPageLayout::HighestLevel(v->m_nScaleStep);
    log.LogFormat(2, "m_nScale<(MAXSCALE-NORSCALE)/m_nScaleStep:%d<(%d-%d)/%d", v->m_nScale,
                  CPageLayout::MAXSCALE, CPageLayout::NORSCALE, v->m_nScaleStep);
    if (v->m_nScale < highest)
    {
        ++v->m_nScale;
        log.LogFormat(2, "放缩比例%d", v->m_nScale);
        log.LogString(2, "滚动到左上角");
        v->ScrollTo(QPoint(0, 0));
        log.LogString(2, "重新计算视图区和图像的大小和位置");
        log.LogString(2, "刷新图像");
        RedrawPage(v, d);
        v->m_bCanZoomOut = true;
        if (v->m_nScale == highest)
            v->m_bCanZoomIn = false;
    }
}

void CImageBookView::OnZoomout(V* v, D* d)
{
    v->m_bFitPage = v->m_bSameSize = v->m_bFitWidth = false;
    const int lowest = CPageLayout::LowestLevel(v->m_nScaleStep);
    if (v->m_nScale > lowest)
    {
        --v->m_nScale;
        RedrawPage(v, d);
        v->m_bCanZoomIn = true;
        if (v->m_nScale == lowest)
            v->m_bCanZoomOut = false;
    }
}

void CImageBookView::ResetZoomAfterFit(V* v, bool turnedOff)
{
    if (turnedOff)
    {
        v->m_nScale = 0;
        v->m_bCanZoomIn = v->m_bCanZoomOut = true;
    }
}

void CImageBookView::OnPage(V* v, D* d)
{
    v->m_bFitPage = !v->m_bFitPage;
    ResetZoomAfterFit(v, !v->m_bFitPage);
    v->m_bHand = false;
    if (v->m_bAutoScroll)
        v->ToggleAutoScroll();
    v->m_bFitWidth = v->m_bSameSize = false;
    RedrawPage(v, d);
}

void CImageBookView::OnWidth(V* v, D* d)
{
    v->m_bFitWidth = !v->m_bFitWidth;
    ResetZoomAfterFit(v, !v->m_bFitWidth);
    v->m_bHand = false;
    if (v->m_bAutoScroll)
        v->ToggleAutoScroll();
    v->m_bFitPage = v->m_bSameSize = false;
    RedrawPage(v, d);
}

void CImageBookView::OnViewPage(V* v, D* d)
{
    v->m_bFitPage = !v->m_bFitPage;
    if (!v->m_bFitPage)
        v->m_nScale = 0;
    v->m_bHand = false;
    v->m_bCanZoomIn = v->m_bCanZoomOut = false;
    RedrawPage(v, d);
}

void CImageBookView::OnViewFitwidth(V* v, D* d)
{
    v->m_bFitWidth = !v->m_bFitWidth;
    if (!v->m_bFitWidth)
        v->m_nScale = 0;
    v->m_bHand = false;
    v->m_bCanZoomIn = v->m_bCanZoomOut = false;
    if (v->m_bAutoScroll)
        v->ToggleAutoScroll();
    v->m_bFitPage = false;
    RedrawPage(v, d);
}

void CImageBookView::OnNormal(V* v, D* d)
{
    v->m_bSameSize = v->m_bFitWidth = v->m_bFitPage = false;
    v->m_bCanZoomIn = v->m_bCanZoomOut = true;
    v->m_nScale = 0;
    RedrawPage(v, d);
}

void CImageBookView::OnViewNormal(V* v, D* d)
{
    v->m_nScale = 0;
    RedrawPage(v, d);
}

void CImageBookView::OnBooksamesize(V* v, D* d)
{
    v->m_nScale = 0;
    v->m_bSameSize = !v->m_bSameSize;
    v->m_bFitWidth = v->m_bFitPage = false;
    if (!v->m_bSameSize)
        v->m_bCanZoomIn = v->m_bCanZoomOut = true;
    RedrawPage(v, d);
}

void CImageBookView::OnRotate(V* v, D* d)
{
    {
        QMutexLocker lock(&d->Book()->PageLock());
        PageSlot& slot = d->Slot();
        if (!slot.pageShown || slot.display.isNull())
            return;
        const bool clockwise = v->m_nRotateDir != 0;
        const QSize before = DisplayedSize(slot);
        m_nRotation += clockwise ? 1 : -1;
        slot.display = slot.display.transformed(QTransform().rotate(clockwise ? 90 : -90));
        // The objects keep their place on the turned page.
        if (slot.annotation && TurnLayer(*slot.annotation, before, clockwise ? 1 : -1))
            m_nLayerTurns += clockwise ? 1 : -1;
        Layout(v, d);
    }
    RedrawPage(v, d);
}

void CImageBookView::OnViewRotate(V* v, D* d)
{
    Q_UNUSED(d);
    v->OnCommand(ID_ROTATE);
}

void CImageBookView::OnToolsGray(V* v, D* d)
{
    v->m_bGray = !v->m_bGray;
    Refresh(v, d);
    v->viewport()->update();
}

// ---- background ----

// The background is blended where the page is scaled for the screen (CScaledPageCache), so a page
// turn multiplies the screen's pixels, not the scan's; here the page only takes it on or off.
void CImageBookView::SetImageBackGround(V* v, D* d)
{
    m_backgroundOn = false;
    if (v->m_strBackGround.isEmpty())
        return;
    QMutexLocker lock(&d->Book()->PageLock());
    const PageSlot& slot = d->Slot();
    if (!slot.pageShown || slot.display.isNull() || !v->m_bBackGround)
        return;
    if (m_backgroundPath != v->m_strBackGround)
    {
        m_backgroundPath = v->m_strBackGround;
        m_background = QImage(m_backgroundPath).convertToFormat(QImage::Format_RGB32);
        m_backgroundScaled = QImage();
    }
    // A file that cannot be loaded leaves the page as it is.
    m_backgroundOn = !m_background.isNull();
}

const QImage& CImageBookView::BackgroundAt(QSize size)
{
    static const QImage none;
    if (!m_backgroundOn || size.isEmpty())
        return none;
    if (m_backgroundScaled.size() != size)
        m_backgroundScaled = m_background.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return m_backgroundScaled;
}

void CImageBookView::OnHasbackground(V* v, D* d)
{
    v->m_bBackGround = !v->m_bBackGround;
    Refresh(v, d);
    v->viewport()->update();
}

// ---- clearing, annotations ----

void CImageBookView::Clear(V* v, D* d)
{
    {
        QMutexLocker lock(&d->Book()->PageLock());
        PageSlot& slot = d->Slot();
        v->Automation().SetToolCode(CAnnotationTool::CodeSelect);
        v->Automation().Destroy();
        slot.annotation.reset();
        m_nLayerTurns = 0;
        slot.pageShown = false;
        slot.display = QImage();
        slot.copy = QImage();
    }
    m_cache.Clear();
    v->m_rcPrev = v->m_rcDest = QRect();
    v->SetScrollLayout(QSize(), false, false);
    v->viewport()->update();
}

void CImageBookView::InitAnnotation(V* v, D* d)
{
    CBook& book = *d->Book();
    QMutexLocker lock(&book.PageLock());
    CAnnotationTool& tool = v->Automation();
    if (!book.CanAnnotate())
    {
        tool.Destroy();
        return;
    }
    PageSlot& slot = d->Slot();
    tool.InitAnnotation(slot, DisplayedSize(slot), BitmapDpi(slot.display), v->m_nTool, v->m_crAnnColor,
                        static_cast<double>(v->m_nLineWidth));
    m_nLayerTurns = 0;
}

void CImageBookView::PrepareLayerForStore(V* v, D* d)
{
    // A note left without text goes now, before its page is stored with it.
    v->Automation().EndEdit();
    QMutexLocker lock(&d->Book()->PageLock());
    PageSlot& slot = d->Slot();
    if (slot.annotation && m_nLayerTurns != 0 && !slot.display.isNull())
        TurnLayer(*slot.annotation, DisplayedSize(slot), -m_nLayerTurns);
    m_nLayerTurns = 0;
}

void CImageBookView::JournalAnnotation(V*, D* d)
{
    CBook& book = *d->Book();
    if (!book.IsOpen() || !book.CanAnnotate())
        return;
    PageSlot& slot = d->Slot();
    std::unique_ptr<CAnnContainer> onDisplay;
    {
        QMutexLocker lock(&book.PageLock());
        if (!slot.pageShown || !slot.annotation)
            return;
        // The book stores and lets go of the slot's layer; it is given a copy in the page's own
        // orientation, and the automation keeps drawing on the layer it has.
        auto copy = std::make_unique<CAnnContainer>(*slot.annotation);
        if (m_nLayerTurns != 0 && !TurnLayer(*copy, DisplayedSize(slot), -m_nLayerTurns))
            return;
        onDisplay = std::move(slot.annotation);
        slot.annotation = std::move(copy);
    }
    // Outside the lock: a failure to store is told in a message box, whose event loop paints.
    book.UpdateAnnotation();
    QMutexLocker lock(&book.PageLock());
    slot.annotation = std::move(onDisplay);
}

void CImageBookView::SetAnnotationColor(V* v, D* d, QRgb colour)
{
    if (!d->Book()->CanAnnotate())
        return;
    v->m_crAnnColor = colour;
    v->Automation().SetColor(colour);
}

void CImageBookView::SaveAnnotation(V* v, D* d)
{
    CBook& book = *d->Book();
    if (!book.CanAnnotate())
        return;
    const int turns = m_nLayerTurns;
    PrepareLayerForStore(v, d);
    book.UpdateAnnotation();
    // The book has stored the layer and let it go. While the book stays open the reader goes
    // on drawing on the page as it was stored, turned with the page again.
    if (!book.IsOpen() || !d->Slot().pageShown)
    {
        v->Automation().Destroy();
        return;
    }
    {
        QMutexLocker lock(&book.PageLock());
        book.ExtractAnnotation(book.CurrentAnnotationEntry());
    }
    InitAnnotation(v, d);
    QMutexLocker lock(&book.PageLock());
    PageSlot& slot = d->Slot();
    const QSize turned = DisplayedSize(slot);
    const QSize stored = turns % 2 ? turned.transposed() : turned;
    if (slot.annotation && turns != 0 && TurnLayer(*slot.annotation, stored, turns))
        m_nLayerTurns = turns;
    Layout(v, d);
    v->viewport()->update();
}

void CImageBookView::OnLinewidth(V* v, D*, int points)
{
    v->m_nLineWidth = static_cast<unsigned>(points);
    v->Automation().SetLineWidth(points);
}

void CImageBookView::OnDestroy(V* v, D* d)
{
    if (!d->Book()->CanAnnotate())
        return;
    QMutexLocker lock(&d->Book()->PageLock());
    v->Automation().Destroy();
    d->Slot().annotation.reset();
}

void CImageBookView::ChooseTool(V* v, int tool)
{
    CAnnotationTool& automation = v->Automation();
    if (!automation.HasAutomation())
        return;
    v->m_nTool = automation.OnToolCommand(v->m_nTool, tool);
    if (v->m_nTool == tool)
        v->m_bHand = false;
}

void CImageBookView::OnNotesLine(V* v, D*) { ChooseTool(v, TOOL_LINE); }
void CImageBookView::OnNotesRect(V* v, D*) { ChooseTool(v, TOOL_RECT); }
void CImageBookView::OnNotesArrow(V* v, D*) { ChooseTool(v, TOOL_ARROW); }
void CImageBookView::OnNotesFreeline(V* v, D*) { ChooseTool(v, TOOL_FREELINE); }
void CImageBookView::OnNotesText(V* v, D*) { ChooseTool(v, TOOL_TEXT); }
// The cut and recognition tools are chosen here; their rubber band and what they do with it
// come with the cut and recognition commands.
void CImageBookView::OnCut(V* v, D*) { ChooseTool(v, TOOL_CUT); }
void CImageBookView::OnOcr(V* v, D*) { ChooseTool(v, TOOL_SELECT); }

bool CImageBookView::OnUpdateOcr(V*, D*)
{
    // Recognition needs the recognition plug-in and the cut tools.
    return false;
}

bool CImageBookView::OnUpdateNotesLine(V*, D* d)
{
    return d->Book()->CanAnnotate();
}

// ---- hand tool ----

void CImageBookView::OnHand(V* v, D*)
{
    if (v->m_bFitPage)
        return;
    v->m_bHand = !v->m_bHand;
    v->m_nTool = TOOL_NONE;
    v->Automation().SetActive(false);
    v->viewport()->setCursor(v->m_bHand ? Qt::OpenHandCursor : Qt::ArrowCursor);
}

void CImageBookView::OnLButtonDown(V* v, D*, Qt::KeyboardModifiers, QPoint point)
{
    v->m_ptAnchor = v->m_ptLast = point;
    v->m_bDragging = v->m_rcDest.translated(-v->ScrollPosition()).contains(point);
    if (v->m_bHand)
    {
        v->viewport()->setCursor(Qt::ClosedHandCursor);
        v->HandTracker()->Start(point);
    }
}

void CImageBookView::OnMouseMove(V* v, D*, Qt::KeyboardModifiers, QPoint point)
{
    v->m_ptLast = point;
    if (v->m_bHand)
        v->HandTracker()->Move(point);
}

void CImageBookView::OnLButtonUp(V* v, D*, Qt::KeyboardModifiers, QPoint)
{
    if (v->HandTracker()->IsTracking())
    {
        v->HandTracker()->Stop();
        v->viewport()->setCursor(v->m_bHand ? Qt::OpenHandCursor : Qt::ArrowCursor);
    }
}

// ---- context menu ----

void CImageBookView::OnRButtonDown(V* v, D* d, Qt::KeyboardModifiers, QPoint point)
{
    CBook& book = *d->Book();
    QMenu menu(v);
    const auto add = [&](const char* text, int id, bool enabled) {
        QAction* a = menu.addAction(QString::fromUtf8(text));
        a->setData(id);
        a->setEnabled(enabled);
    };
    add("前翻", ID_NAVIGATOR_PRE, book.CanGoBack());
    add("后翻", ID_NAVIGATOR_NEXT, book.CanGoForward());
    bool zoomIn = true, zoomOut = true;
    if (!v->m_bCanZoomIn)
    {
        zoomIn = false;
        v->m_bCanZoomOut = true;
    }
    if (!v->m_bCanZoomOut)
    {
        zoomOut = false;
        v->m_bCanZoomIn = true;
    }
    add("放大", ID_ZOOM_IN, zoomIn);
    add("缩小", ID_ZOOM_OUT, zoomOut);
    add("旋转", ID_ROTATE, true);
    add("打印", ID_FILE_PRINT, v->StateOf(ID_FILE_PRINT).enabled);
    if (QAction* chosen = menu.exec(v->viewport()->mapToGlobal(point)))
        v->OnCommand(chosen->data().toInt());
}

// ---- settings ----

void CImageBookView::OnSettingScroll(V* v, D*)
{
    if (!SettingsRunner())
        return;
    const bool backgroundBefore = v->m_bBackGround;
    CSettingsPreview choice;
    choice.committedBackground = v->m_strBackGround;
    choice.rotateDir = v->m_nRotateDir;
    choice.background = v->m_strBackGround;
    choice.flipSpeed = v->m_nFlipSpeed;
    choice.scrollSpeed = v->m_nScrollSpeed;
    choice.zoomStepChoice = v->m_nZoomStepIndex;
    choice.bookFolder = v->m_strSavePath;
    if (SettingsRunner()(v, choice))
        v->ApplySettings(choice);
    else
        v->CancelSettings(backgroundBefore);
}

void CImageBookView::OnSettingApply(V* v, D* d, const CSettingsPreview& preview)
{
    v->m_nFlipSpeed = preview.flipSpeed;
    v->m_nScrollSpeed = preview.scrollSpeed;
    v->m_nRotateDir = preview.rotateDir;
    v->m_nZoomStepIndex = preview.zoomStepChoice;
    v->m_strBackGroundSaved = preview.committedBackground;
    const int step = preview.zoomStepChoice == 0 ? 10 : 20;
    if (step != v->m_nScaleStep)
    {
        v->m_nScaleStep = step;
        v->m_nScale = 0;
        v->m_bCanZoomIn = v->m_bCanZoomOut = true;
        Refresh(v, d);
        v->viewport()->update();
    }
    v->m_strBackGround = preview.background;
    v->m_bBackGround = true;
    Refresh(v, d);
    v->viewport()->update();
}

// ---- printing ----

void CImageBookView::OnPrint(V*, D* d, QPrinter& printer)
{
    QMutexLocker lock(&d->Book()->PageLock());
    const PageSlot& slot = d->Slot();
    if (!slot.pageShown || slot.display.isNull())
        return;
    QPainter p(&printer);
    const QRect page = p.viewport();
    QSize size = slot.display.size();
    size.scale(page.size(), Qt::KeepAspectRatio);
    p.setViewport(page.x() + (page.width() - size.width()) / 2, page.y() + (page.height() - size.height()) / 2,
                  size.width(), size.height());
    p.setWindow(slot.display.rect());
    p.drawImage(0, 0, slot.display);
    if (slot.annotation && d->Book()->CanAnnotate())
        slot.annotation->Print(p, QRectF(slot.display.rect()));
}
