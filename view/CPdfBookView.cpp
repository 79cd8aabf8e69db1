#include "view/CPdfBookView.h"

#include <QAction>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QMutexLocker>
#include <QPainter>
#include <QPointer>
#include <QPrinter>
#include <QThreadPool>
#include <QTransform>
#include <QWidget>
#include <cmath>

#include "book/CBook.h"
#include "book/CLocalPdfBook.h"
#include "book/PageSlot.h"
#include "book/platform/CAnnContainer.h"
#include "book/platform/CPagewrightImage.h"
#include "kit/CommandIds.h"
#include "store/CPdfMarkStore.h"
#include "view/CNightMode.h"
#include "view/CPageContext.h"
#include "view/CScaledPageCache.h"

namespace
{
int Quarter(int rotation)
{
    return ((rotation % 4) + 4) % 4;
}

// Maps the unturned page (0..size) onto dest, turned by quarter clockwise turns.
QTransform PageTransform(const QRect& dest, int quarter)
{
    const qreal l = dest.left(), t = dest.top(), r = dest.left() + dest.width(), b = dest.top() + dest.height();
    switch (quarter)
    {
    case 1: return QTransform(0, 1, -1, 0, r, t);
    case 2: return QTransform(-1, 0, 0, -1, r, b);
    case 3: return QTransform(0, -1, 1, 0, l, b);
    default: return QTransform(1, 0, 0, 1, l, t);
    }
}

} // namespace

struct CPdfBookView::RenderResult
{
    std::shared_ptr<CPdfPageDocument> page;
    float asked = 0.0f; // the scale shown
    float scale = 0.0f; // the scale rendered at: the shown one, or less where that is over the limit
    int code = 0;
    QImage image;
    QImage paper; // the paper image at the rendering's size
    bool night = false; // the rendering's lightness is turned over
};

namespace
{
// The page's characters at the book's text scale. wait: taken from the page now when they are
// not there yet; otherwise null until a worker has taken them.
CPageCharList* CharsOf(CBook& book, bool wait)
{
    return wait ? book.GetCharList() : book.ReadyCharList();
}

// Whether the tools that need characters can work on the page: it has some (or they are still
// on their way) and it is not turned.
bool TextToolsUsable(CPageContext& page)
{
    const CPageCharList* chars = CharsOf(page.Book(), false);
    const bool pending = !chars && page.Book().PdfPage();
    return (pending || (chars && chars->GetCount() > 0)) && Quarter(page.Rotation()) == 0;
}
} // namespace

CPdfBookView::CPdfBookView() : m_alive(std::make_shared<CPdfBookView*>(this)) {}

QThreadPool* CPdfBookView::RenderPool()
{
    // Not the global pool: Qt's painting spreads smooth scaling over that one and must never
    // wait behind a rendering.
    static QThreadPool pool;
    return &pool;
}

CPdfBookView::~CPdfBookView() = default;

QSize CPdfBookView::PageSize(CPageContext& page)
{
    // A page over the size limit at 96 dpi was decoded smaller; it is laid out at its size at 96
    // dpi all the same, turned as the image on display is.
    const QImage& display = page.Slot().display;
    const std::shared_ptr<CPdfPageDocument> pdf = page.Book().PdfPage();
    if (display.isNull() || !pdf || pdf->MaxDpi() >= 96.0)
        return display.size();
    const QSizeF pt = pdf->PageSizePoints();
    const QSize at96(int(std::ceil(pt.width() * 96.0 / 72.0)), int(std::ceil(pt.height() * 96.0 / 72.0)));
    return (display.width() > display.height()) == (at96.width() > at96.height()) ? at96 : at96.transposed();
}

QSizeF CPdfBookView::PageDpi(CPageContext&)
{
    return QSizeF(96.0, 96.0); // the decoded page is rendered at 96 dpi
}

void CPdfBookView::TurnPage(CPageContext& page, bool clockwise)
{
    QImage& display = page.Slot().display;
    display = display.transformed(QTransform().rotate(clockwise ? 90 : -90));
}

void CPdfBookView::Forget()
{
    m_page.reset();
    m_text.Forget();
    m_renderScale = 0.0f;
    ++m_generation; // whatever is under way is of no use any more
}

void CPdfBookView::OnSize(CPageContext& page)
{
    page.Canvas()->update();
}

float CPdfBookView::ScaleOf(CPageContext& page, QSize unturnedDest)
{
    const QSize size = PageSize(page);
    const int width = Quarter(page.Rotation()) % 2 ? size.height() : size.width();
    return width > 0 ? float(unturnedDest.width()) / float(width) : 1.0f;
}

// ---- rendering ----

void CPdfBookView::Follow(CPageContext& page, QSize unturnedDest)
{
    CBook& book = page.Book();
    PageSlot& slot = page.Slot();
    const std::shared_ptr<CPdfPageDocument> current = book.PdfPage();
    // The same page brought again (display options; from the loader's cache it is the same
    // parsed document) is rendered again too.
    const auto* pdfBook = dynamic_cast<const CLocalPdfBook*>(&book);
    const quint64 loads = pdfBook ? pdfBook->PageLoads() : 0;
    // A page decoded again (display options) brings its characters at the decoded scale again.
    if (current != m_page || loads != m_pageLoads || (slot.render.isNull() && m_text.Scale() != 1.0f))
    {
        m_pageLoads = loads;
        // A new page (or the same page decoded again): its characters are the decoded page's.
        m_page = current;
        book.SetTextScale(1.0f);
        const QSize size = PageSize(page);
        m_text.Reset(Quarter(page.Rotation()) % 2 ? size.transposed() : size);
        m_renderScale = 0.0f;
        ++m_generation;
        m_inFlight = false;
        m_wantedScale = 0.0f;
        m_textAsked = false;
    }
    if (!m_page)
        return;
    const float scale = unturnedDest.isEmpty() ? m_renderScale : ScaleOf(page, unturnedDest);
    if (std::abs(scale - m_renderScale) >= 1e-4f)
    {
        if (m_inFlight)
            m_wantedScale = scale;
        else
            StartRender(page, scale);
    }
    // No rendering to take the characters after: a worker takes them on its own.
    if (!m_textAsked && !m_inFlight)
    {
        m_textAsked = true;
        if (!m_page->TextReady())
            RenderPool()->start(
                [take = TextTask(page)] { take(); });
    }
}

std::function<void()> CPdfBookView::TextTask(CPageContext& page)
{
    const std::weak_ptr<CPdfBookView*> alive = m_alive;
    const QPointer<QWidget> canvas = page.Canvas();
    CPageContext* context = &page;
    return [doc = m_page, alive, canvas, context]
    {
        if (!doc || doc->TextReady())
            return;
        doc->LoadText();
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return;
        QMetaObject::invokeMethod(
            app,
            [doc, alive, canvas, context]
            {
                const std::shared_ptr<CPdfBookView*> view = alive.lock();
                if (view && canvas)
                    (*view)->TextArrived(*context, doc);
            },
            Qt::QueuedConnection);
    };
}

void CPdfBookView::TextArrived(CPageContext& page, const std::shared_ptr<CPdfPageDocument>& doc)
{
    if (doc != m_page)
        return;
    // The tools that need characters may now be on (or off, for a page without any), and the
    // marks are drawn along them.
    page.CommandStatesChanged();
    page.Canvas()->update();
}

void CPdfBookView::StartRender(CPageContext& page, float scale)
{
    m_inFlight = true;
    m_wantedScale = 0.0f;
    const quint64 generation = ++m_generation;
    const std::weak_ptr<CPdfBookView*> alive = m_alive;
    const QPointer<QWidget> canvas = page.Canvas();
    CPageContext* context = &page;
    std::shared_ptr<CPdfPageDocument> doc = m_page;
    // The display options are applied to the rendering as it is made: it is made again after
    // they change (the page is loaded again then).
    const QString background = page.BackgroundPath();
    if (background != m_paperPath)
    {
        m_paperPath = background;
        m_paper = background.isEmpty() ? QImage() : QImage(background).convertToFormat(QImage::Format_RGB32);
        m_paperScaled = QImage();
    }
    const QImage paper = m_paper, paperScaled = m_paperScaled;
    const bool optimised = page.Optimised();
    const bool night = page.Night();
    // The page's characters are taken after its first rendering is on its way, never before.
    std::function<void()> takeText;
    if (!m_textAsked)
    {
        m_textAsked = true;
        takeText = TextTask(page);
    }
    // At 96 dpi the page as loaded is this very rendering: it is finished, not rendered again.
    QImage loaded;
    const QImage& copy = page.Slot().copy;
    if (std::abs(scale - 1.0f) < 1e-4f && page.Book().PdfPage() == doc && copy.format() == QImage::Format_RGB32 &&
        copy.dotsPerMeterX() == qRound(96.0 / 0.0254) && copy.dotsPerMeterY() == copy.dotsPerMeterX())
        loaded = copy;
    RenderPool()->start(
        [doc, scale, generation, alive, canvas, context, paper, paperScaled, optimised, night, takeText, loaded]
        {
            RenderResult result;
            result.page = doc;
            result.asked = scale;
            // Zoomed in beyond the size limit, the page is shown from the largest rendering the
            // limit allows rather than refused.
            const double dpi = std::min(double(scale) * 96.0, doc->MaxDpi());
            result.scale = float(dpi / 96.0);
            if (!loaded.isNull())
            {
                result.image = loaded; // shared: the finishing below detaches it, the page stays
                result.code = 1;
            }
            else
                result.code = doc->Render(dpi, dpi, result.image, nullptr);
            // Opaque 32-bit pixels paint as plain copies.
            // In place: the render is several megabytes, a copy of it costs a tenth of the render.
            if (result.code == 1 && result.image.format() != QImage::Format_RGB32)
                result.image.convertTo(QImage::Format_RGB32);
            if (result.code == 1 && optimised)
                CScaledPageCache::FavourBlack(result.image);
            if (result.code == 1 && !paper.isNull())
            {
                result.paper = paperScaled.size() == result.image.size()
                                   ? paperScaled
                                   : paper.scaled(result.image.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
                CScaledPageCache::Multiply(result.image, result.paper);
            }
            result.night = result.code == 1 && night;
            if (result.night)
                CNightMode::Apply(result.image);
            QCoreApplication* app = QCoreApplication::instance();
            if (!app)
                return;
            QMetaObject::invokeMethod(
                app,
                [alive, canvas, context, generation, result = std::move(result)]() mutable
                {
                    const std::shared_ptr<CPdfBookView*> view = alive.lock();
                    if (view && canvas)
                        (*view)->RenderDone(*context, generation, std::move(result));
                },
                Qt::QueuedConnection);
            if (takeText)
                takeText();
        });
}

void CPdfBookView::RenderDone(CPageContext& page, quint64 generation, RenderResult result)
{
    if (generation != m_generation)
        return; // the page changed since: dropped
    m_inFlight = false;
    CBook& book = page.Book();
    if (result.page != book.PdfPage())
        return;
    if (result.code == 1)
    {
        QMutexLocker lock(&book.PageLock());
        page.Slot().render = std::move(result.image);
        m_renderNight = result.night;
        if (!result.paper.isNull())
            m_paperScaled = std::move(result.paper);
        // The characters follow the rendering's scale (scaled from the page's, never taken again).
        book.SetTextScale(result.scale);
        m_text.Rescale(double(result.scale) / double(m_text.Scale()), page.Slot().render.size());
        m_renderScale = result.asked;
    }
    else
        m_renderScale = result.asked; // not asked again at this scale
    if (m_wantedScale > 0.0f && std::abs(m_wantedScale - m_renderScale) >= 1e-4f)
        StartRender(page, m_wantedScale);
    page.Canvas()->update();
}

void CPdfBookView::DrawPage(CPageContext& page, QPainter& painter)
{
    PageSlot& slot = page.Slot();
    const QRect dest = page.PageRect();
    const int quarter = Quarter(page.Rotation());
    const QSize unturned = quarter % 2 ? dest.size().transposed() : dest.size();
    Follow(page, unturned);
    const QRect visible = dest.intersected(page.Canvas()->rect());
    if (visible.isEmpty())
        return;
    // Drawn off screen first, so the XOR of the selection meets the page only. The buffer is
    // kept from paint to paint.
    if (m_area.size() != visible.size())
        m_area = QImage(visible.size(), QImage::Format_RGB32);
    QImage& area = m_area;
    QPainter p(&area);
    p.translate(-visible.topLeft());
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!slot.render.isNull() && quarter == 0 && slot.render.size() == unturned)
    {
        // The sharp rendering at its size: a plain copy.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(visible.topLeft(), slot.render, visible.translated(-dest.topLeft()));
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    else if (!slot.render.isNull())
    {
        area.fill(Qt::white);
        p.save();
        p.setTransform(PageTransform(dest, quarter), true);
        p.drawImage(QRectF(QPointF(0, 0), QSizeF(unturned)), slot.render);
        p.restore();
    }
    else
    {
        area.fill(Qt::white);
        p.drawImage(QRectF(dest), slot.display);
        if (page.Night())
        {
            // Until the sharp rendering (made for night) arrives.
            p.end();
            CNightMode::Apply(area);
            p.begin(&area);
            p.translate(-visible.topLeft());
        }
    }
    p.setTransform(PageTransform(dest, quarter), true);
    m_text.Draw(page, p, unturned);
    p.end();
    painter.drawImage(visible.topLeft(), area);
}

void CPdfBookView::SetFindHit(const QString& entry, int first, int count)
{
    m_text.SetFindHit(entry, first, count);
}

// ---- mouse ----

void CPdfBookView::OnLButtonDown(CPageContext& page, Qt::KeyboardModifiers, QPoint point)
{
    if (page.Tool() == TOOL_CUT)
    {
        m_region.Begin(page.Canvas(), point);
        return;
    }
    m_text.Press(page, point, page.Slot().pageShown && Quarter(page.Rotation()) == 0);
}

void CPdfBookView::OnMouseMove(CPageContext& page, Qt::KeyboardModifiers, QPoint point)
{
    m_region.Move(point);
    m_text.Move(page, point);
}

void CPdfBookView::Cut(CPageContext& page, QPoint anchor, QPoint moving)
{
    // The cut of a page that forbids copying its text is refused like its text.
    if (!CPdfTextSelection::CopyAllowed(page))
        return;
    QImage part;
    {
        QMutexLocker lock(&page.Book().PageLock());
        const PageSlot& slot = page.Slot();
        // The rendering is kept unturned; the cut is of the page as shown.
        const QImage source = slot.render.isNull()
                                  ? slot.display
                                  : slot.render.transformed(QTransform().rotate(90.0 * Quarter(page.Rotation())));
        if (source.isNull())
            return;
        const QRect rect = CRegionTool::PdfSourceRect(anchor, moving, page.PageRect(), source.size());
        if (rect.isEmpty())
            return;
        part = CRegionTool::Extract(source, rect);
        // A cut is of the page, never of its night look: turning the lightness over twice gives
        // the page's pixels back exactly.
        if (!slot.render.isNull() && m_renderNight)
            CNightMode::Apply(part);
    }
    if (!part.isNull())
        page.Notice(CRegionTool::CopyToClipboard(part));
}

void CPdfBookView::OnLButtonUp(CPageContext& page, Qt::KeyboardModifiers, QPoint point)
{
    const QPoint cutAnchor = m_region.Anchor();
    if (m_region.End())
    {
        if (page.Tool() == TOOL_CUT)
            Cut(page, cutAnchor, point);
        page.Canvas()->update();
        return;
    }
    m_text.Release(page, point);
}

void CPdfBookView::ExtendContextMenu(CPageContext& page, QMenu& menu, QPoint point)
{
    m_text.ExtendContextMenu(page, menu, point);
}

// ---- commands ----

void CPdfBookView::OnCopy(CPageContext& page)
{
    m_text.OnCopy(page);
}

void CPdfBookView::OnUnCopy(CPageContext& page)
{
    m_text.OnUnCopy(page);
}

void CPdfBookView::OnAddToMark(CPageContext& page)
{
    m_text.OnAddToMark(page);
}

bool CPdfBookView::OnBookmarkFromSelection(CPageContext& page)
{
    return m_text.OnBookmarkFromSelection(page);
}

void CPdfBookView::OnClearPageMarks(CPageContext& page)
{
    page.Book().ClearPdfMarks();
    page.Canvas()->update();
}

// ---- enabling ----

// Until the page's characters are there the tools that need them stay as they are; the pass
// runs again when they arrive.
bool CPdfBookView::OnUpdateOcr(CPageContext& page)
{
    const bool enabled = TextToolsUsable(page);
    if (!enabled && page.Tool() == TOOL_SELECT)
        page.SetTool(TOOL_NONE);
    return enabled;
}

bool CPdfBookView::OnUpdateNotesLine(CPageContext& page)
{
    const bool enabled = page.Book().HasTextLayer() && TextToolsUsable(page);
    if (!enabled && page.Tool() == TOOL_LINE)
        page.SetTool(TOOL_NONE);
    return enabled;
}

// ---- printing ----

bool CPdfBookView::OnPrint(CPageContext& page, QPrinter& printer)
{
    CBook& book = page.Book();
    const std::shared_ptr<CPdfPageDocument> pdf = book.PdfPage();
    if (!pdf || !page.Slot().pageShown)
        return false;
    // Sharp on paper: rendered at the printer's resolution, at most 300 dpi.
    const double dpi = std::min(300, printer.resolution());
    QImage image;
    if (pdf->Render(dpi, dpi, image, nullptr) != 1)
        return false;
    image = image.transformed(QTransform().rotate(90.0 * Quarter(page.Rotation())));
    QPainter p;
    if (!p.begin(&printer))
        return false;
    const QRect area = p.viewport();
    QSize size = image.size();
    size.scale(area.size(), Qt::KeepAspectRatio);
    p.setViewport(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2,
                  size.width(), size.height());
    p.setWindow(image.rect());
    p.drawImage(0, 0, image);
    QMutexLocker lock(&book.PageLock());
    if (const CAnnContainer* layer = page.AnnotationLayer(); layer && book.CanAnnotate())
        layer->Print(p, QRectF(image.rect()));
    return p.end();
}
