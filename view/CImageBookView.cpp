#include "view/CImageBookView.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMutexLocker>
#include <QPainter>
#include <QPointer>
#include <QPrinter>
#include <QTransform>
#include <QWidget>
#include <future>
#include <mutex>

#include "book/CBook.h"
#include "view/CShownPage.h"
#include "book/platform/CPagewrightImage.h"
#include "kit/CommandIds.h"
#include "view/CNightMode.h"
#include "view/CPageContext.h"
#include "view/CPagePrinter.h"
#include "view/CRecognizer.h"

namespace
{
// The paper image, one for the process: loaded ahead on a thread of its own when a page is asked
// for, then shared by the loader's workers and the view. It is kept as loaded and stretched across
// to the width pages were last finished at; each page is multiplied by it scaled down its height
// as it goes (an A4 page's paper at screen size would be some 20 MB held for as long as the book
// is read, a third of that stretched across only). Readers only read the images, so a shared copy
// needs no lock while in use; loading and stretching run outside the lock.
class CPaper
{
public:
    static CPaper& Instance()
    {
        static CPaper paper;
        return paper;
    }

    // Starts loading the file on a thread of its own, unless it is loaded or being loaded.
    void Prepare(const QString& path) { Loading(path, std::launch::async); }
    // The paper as loaded (null when the file cannot be read); waits for a load under way.
    QImage Loaded(const QString& path) { return Loading(path, std::launch::deferred).get(); }
    // The paper stretched across to width (CScaledPageCache::PaperStretched); null when none.
    QImage StretchedTo(const QString& path, int width)
    {
        const QImage paper = Loaded(path);
        if (paper.isNull() || width <= 0)
            return QImage();
        {
            std::lock_guard lock(m_mutex);
            if (m_stretchedFrom == paper.cacheKey() && m_stretched.width() == width)
                return m_stretched;
        }
        QImage stretched = CScaledPageCache::PaperStretched(paper, width);
        std::lock_guard lock(m_mutex);
        m_stretched = stretched;
        m_stretchedFrom = paper.cacheKey();
        return stretched;
    }

private:
    // Read as pages are: a JPEG paper by libjpeg directly, so that the start loads none of Qt's
    // image plug-ins (loading one holds the dynamic loader's lock, which the window's threads
    // wait for).
    static QImage Read(const QString& path)
    {
        QFile file(path);
        QImage image;
        if (file.open(QIODevice::ReadOnly))
            CPagewrightImage().LoadMemory(file.readAll(), image, 0, 1);
        return image;
    }

    std::shared_future<QImage> Loading(const QString& path, std::launch policy)
    {
        std::lock_guard lock(m_mutex);
        if (m_path != path || !m_loading.valid())
        {
            m_path = path;
            m_loading =
                std::async(policy, [path] { return Read(path).convertToFormat(QImage::Format_RGB32); }).share();
        }
        return m_loading;
    }

    std::mutex m_mutex;
    QString m_path;
    std::shared_future<QImage> m_loading;
    QImage m_stretched;
    qint64 m_stretchedFrom = 0; // the cache key of the paper m_stretched was made from
};
} // namespace

QSize CImageBookView::PageSize(CPageContext& page)
{
    // Qt's image reader has already applied any stored orientation, so the bitmap's own
    // perspective is always top-left. The page is laid out at its full resolution, whatever
    // size it is kept at.
    const QSize full = page.PageFullSize();
    return full.isEmpty() ? page.Shown().display.size() : full;
}

namespace
{
// A bitmap that states no resolution counts as a screen's 96 dpi.
QSizeF DpiOf(const QImage& image)
{
    const double x = image.dotsPerMeterX() * 0.0254;
    const double y = image.dotsPerMeterY() * 0.0254;
    return QSizeF(x > 0.0 ? x : 96.0, y > 0.0 ? y : 96.0);
}

// The page as decoded, turned as it is on display.
QImage TurnedAsShown(const QImage& page, int rotation)
{
    const int quarter = ((rotation % 4) + 4) % 4;
    return quarter == 0 ? page : page.transformed(QTransform().rotate(90.0 * quarter));
}
} // namespace

QSizeF CImageBookView::PageDpi(CPageContext& page)
{
    // The dots per inch of the page at full resolution: a page kept smaller has as many fewer.
    const QImage& image = page.Shown().display;
    const QSizeF dpi = DpiOf(image);
    const QSize full = PageSize(page);
    if (image.isNull() || full.isEmpty() || full == image.size())
        return dpi;
    return QSizeF(dpi.width() * full.width() / image.width(), dpi.height() * full.height() / image.height());
}

void CImageBookView::DrawPage(CPageContext& page, QPainter& painter)
{
    const QImage& display = page.Shown().display;
    const QRect dest = page.PageRect();
    const bool cacheable = qint64(dest.width()) * dest.height() <= CScaledPageCache::kMaxPixels;
    // A page finished on a worker needs no paper scaled here.
    const QImage prescaled = cacheable ? page.Prescaled(dest.size()) : QImage();
    if (page.DisplayFinished())
    {
        // Finished on a worker: no paper at the page's size is needed here.
        m_backgroundScaled = QImage();
        if (!prescaled.isNull())
        {
            painter.drawImage(dest.topLeft(), prescaled);
            return;
        }
        // The page is kept at the size it was shown at: stretched as it is (finished already)
        // until it comes at this size, turned as shown, or whole for a deep zoom.
        painter.drawImage(QRectF(dest), display);
        page.ScaleAt(cacheable ? dest.size() : QSize());
        return;
    }
    const bool background = BackgroundOn(page);
    const QImage& scaled = m_cache.Get(
        display, dest.size(), page.Rotation(), page.Optimised(),
        cacheable && background && prescaled.isNull() ? BackgroundAt(dest.size()) : QImage(),
        prescaled, page.Night());
    if (!scaled.isNull())
        painter.drawImage(dest.topLeft(), scaled);
    else
        DrawVisiblePart(page, dest, painter);
    // A whole page held for a deep zoom goes once the page is shown smaller again.
    if (cacheable && qint64(display.width()) * display.height() > qint64(dest.width()) * dest.height())
        page.ScaleAt(dest.size());
}

void CImageBookView::DrawVisiblePart(CPageContext& page, const QRect& dest, QPainter& painter)
{
    // Too large to cache: scale only the visible part straight from the bitmap (and the
    // background's matching part).
    const QRect visible = dest.intersected(page.Canvas()->rect());
    if (visible.isEmpty())
        return;
    const auto sourceOf = [&](const QImage& image)
    {
        const qreal sx = qreal(image.width()) / dest.width();
        const qreal sy = qreal(image.height()) / dest.height();
        return QRectF((visible.left() - dest.left()) * sx, (visible.top() - dest.top()) * sy,
                      visible.width() * sx, visible.height() * sy);
    };
    const QImage& display = page.Shown().display;
    QImage part(visible.size(), QImage::Format_RGB32);
    {
        QPainter p(&part);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(part.rect()), display, sourceOf(display));
    }
    if (page.Optimised())
        CScaledPageCache::FavourBlack(part);
    if (BackgroundOn(page))
    {
        QImage paper(visible.size(), QImage::Format_RGB32);
        QPainter p(&paper);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(paper.rect()), m_background, sourceOf(m_background));
        p.end();
        CScaledPageCache::Multiply(part, paper);
    }
    if (page.Night())
        CNightMode::Apply(part);
    painter.drawImage(visible.topLeft(), part);
}

void CImageBookView::TurnPage(CPageContext& page, bool clockwise)
{
    QImage& display = page.Shown().display;
    display = display.transformed(QTransform().rotate(clockwise ? 90 : -90));
}

void CImageBookView::Forget()
{
    m_cache.Clear();
}

void CImageBookView::PrepareFinishing(const PageRequest& request)
{
    PreparePaper(request.background);
}

void CImageBookView::PreparePaper(const QString& path)
{
    if (!path.isEmpty())
        CPaper::Instance().Prepare(path);
}

void CImageBookView::MultiplyByPaper(QImage& target, const QString& path)
{
    if (!path.isEmpty() && !target.isNull())
        CScaledPageCache::MultiplyScaled(target, CPaper::Instance().StretchedTo(path, target.width()));
}

CPageLoader::Finisher CImageBookView::DisplayFinisher() const
{
    return &CImageBookView::Finish;
}

void CImageBookView::Finish(QImage& scaled, const PageRequest& request)
{
    if (scaled.isNull() || qint64(scaled.width()) * scaled.height() > CScaledPageCache::kMaxPixels)
        return;
    if (request.options & PageRequest::FavourBlack)
        CScaledPageCache::FavourBlack(scaled);
    const bool night = request.options & PageRequest::Night;
    if (request.background.isEmpty() || night) // night pages show no paper
    {
        if (night)
            CNightMode::Apply(scaled);
        return;
    }
    MultiplyByPaper(scaled, request.background);
}

// ---- background ----

// The background is blended where the page is scaled for the screen (CScaledPageCache), so a page
// turn multiplies the screen's pixels, not the scan's.
bool CImageBookView::BackgroundOn(CPageContext& page)
{
    const QString path = page.BackgroundPath();
    if (path.isEmpty())
        return false;
    if (m_backgroundPath != path)
    {
        m_backgroundPath = path;
        // The process's one paper image, loaded ahead when the page was asked for.
        m_background = CPaper::Instance().Loaded(m_backgroundPath);
        m_backgroundScaled = QImage();
    }
    // A file that cannot be loaded leaves the page as it is.
    return !m_background.isNull();
}

const QImage& CImageBookView::BackgroundAt(QSize size)
{
    static const QImage none;
    if (size.isEmpty())
        return none;
    // Scaled as the workers' finishing scales it, so a page looks the same whichever made it.
    if (m_backgroundScaled.size() != size)
        m_backgroundScaled = CScaledPageCache::PaperScaled(m_background, size);
    return m_backgroundScaled;
}

// ---- enabling ----

bool CImageBookView::OnUpdateOcr(CPageContext& page)
{
    // Recognition reads the pristine copy, which is never turned: only an unturned page matches
    // what the reader dragged over.
    return CRecognizer::Available() && page.Rotation() % 4 == 0;
}

bool CImageBookView::OnUpdateNotesLine(CPageContext& page)
{
    return page.Book().CanAnnotate();
}

// ---- cut and recognition ----

void CImageBookView::OnLButtonDown(CPageContext& page, Qt::KeyboardModifiers, QPoint point)
{
    if (page.Tool() == TOOL_CUT || page.Tool() == TOOL_SELECT)
        m_region.Begin(page.Canvas(), point);
}

void CImageBookView::OnMouseMove(CPageContext&, Qt::KeyboardModifiers, QPoint point)
{
    m_region.Move(point);
}

void CImageBookView::OnLButtonUp(CPageContext& page, Qt::KeyboardModifiers, QPoint point)
{
    const QPoint anchor = m_region.Anchor();
    if (!m_region.End())
        return;
    if (page.Tool() == TOOL_CUT)
        Cut(page, anchor, point);
    else if (page.Tool() == TOOL_SELECT && OnUpdateOcr(page))
        Recognise(page, anchor, point);
    if (QWidget* canvas = page.Canvas())
        canvas->update();
}

bool CImageBookView::CopyAllowed(CPageContext& page)
{
    if (page.Book().PageCopyAllowed())
        return true;
    page.Notice(QString::fromUtf8("此页不允许拷贝文字"));
    return false;
}

QRect CImageBookView::SourceRect(CPageContext& page, QSize source, QPoint anchor, QPoint moving)
{
    return CRegionTool::ImageSourceRect(anchor, moving, page.PageRect(), source,
                                        page.RegionScaling());
}

void CImageBookView::Cut(CPageContext& page, QPoint anchor, QPoint moving)
{
    if (!CopyAllowed(page))
        return;
    // The page at full resolution, read again when it is kept only at the size it is shown, and
    // turned as it is shown.
    if (page.Shown().display.isNull())
        return;
    const QImage source = TurnedAsShown(page.FullPage(), page.Rotation());
    if (source.isNull())
        return;
    QImage part;
    {
        QMutexLocker lock(&page.Book().PageLock());
        const QRect rect = SourceRect(page, source.size(), anchor, moving);
        // A click without a drag copies nothing.
        if (rect.isEmpty())
            return;
        part = CRegionTool::Extract(source, rect);
        // The page as it is shown: on its paper (night pages show none, BackgroundPath is empty).
        if (!part.isNull() && BackgroundOn(page))
        {
            const qreal sx = qreal(m_background.width()) / source.width();
            const qreal sy = qreal(m_background.height()) / source.height();
            QImage paper(part.size(), QImage::Format_RGB32);
            paper.fill(Qt::white);
            QPainter p(&paper);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(QRectF(paper.rect()), m_background,
                        QRectF(rect.x() * sx, rect.y() * sy, rect.width() * sx, rect.height() * sy));
            p.end();
            CScaledPageCache::Multiply(part, paper);
        }
    }
    if (!part.isNull())
        page.Notice(CRegionTool::CopyToClipboard(part));
}

void CImageBookView::Recognise(CPageContext& page, QPoint anchor, QPoint moving)
{
    // Recognition copies the page's text: a page that forbids it is refused as its copy is.
    if (!CopyAllowed(page))
        return;
    // The untouched page at full resolution (recognition runs on unturned pages only).
    const QImage copy = page.FullPage();
    if (copy.isNull())
        return;
    QImage part;
    {
        QMutexLocker lock(&page.Book().PageLock());
        const QRect rect = SourceRect(page, copy.size(), anchor, moving);
        // An empty rectangle has nothing to recognise.
        if (rect.isEmpty() || qint64(rect.width()) * rect.height() > CRecognizer::kMaxPixels)
            return;
        part = CRegionTool::Extract(copy, rect);
    }
    // The page lock is not held while the plug-in runs: the window keeps painting meanwhile.
    QPointer<QWidget> canvas = page.Canvas();
    CPageContext* context = &page;
    const CRecognizer::Refusal refusal = CRecognizer::Instance().Start(part,
                                  [canvas, context](const QString& text)
                                  {
                                      if (text.trimmed().isEmpty() || !canvas)
                                          return;
                                      QGuiApplication::clipboard()->setText(text);
                                      context->Notice(CRegionTool::SuccessText());
                                  });
    if (refusal == CRecognizer::Refusal::Unavailable)
        page.Notice(CRecognizer::UnavailableReason());
}

// ---- printing ----

bool CImageBookView::OnPrint(CPageContext& page, QPrinter& printer)
{
    // Printed at full resolution, read again when the page is kept only at the size it is shown.
    if (!page.Shown().pageShown || page.Shown().display.isNull())
        return false;
    const QImage source = TurnedAsShown(page.FullPage(), page.Rotation());
    if (source.isNull())
        return false;
    CBook& book = page.Book();
    QMutexLocker lock(&book.PageLock());
    return CPagePrinter::Print(printer, source, DpiOf(source), page.AnnotationLayer());
}
