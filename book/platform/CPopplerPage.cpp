// The PDF module (libqvxpdf.so): PDF pages parsed and rendered with Poppler. Built apart from
// the programs so that Poppler and the libraries under it load at the first PDF page, not at
// start-up. Its one entry is qvx_pdf_parse (CPdfPageDocument::ParseEntry).
#include <QImageReader>
#include <QPixelFormat>
#include <QSize>

#include <poppler-qt6.h>
#include <atomic>
#include <cmath>

#include "book/platform/CPagewrightImage.h"

namespace
{
// Whether an image of this size and pixel format would exceed Qt's allocation limit, counted the
// way Qt counts it (rows padded to 32 bits).
bool OverLimit(const QSize& size, QImage::Format format)
{
    const qint64 limitMb = QImageReader::allocationLimit();
    if (limitMb <= 0 || !size.isValid())
        return false;
    const qint64 depth = QImage::toPixelFormat(format).bitsPerPixel();
    const qint64 bytesPerLine = (qint64(size.width()) * depth + 31) / 32 * 4;
    return bytesPerLine * size.height() > limitMb * 1024 * 1024;
}

// The pixel size of a page of sizePt points at a resolution; invalid when it cannot be an image.
QSize PixelSize(const QSizeF& sizePt, double dpiX, double dpiY)
{
    const double w = std::ceil(sizePt.width() * dpiX / 72.0);
    const double h = std::ceil(sizePt.height() * dpiY / 72.0);
    if (!(w >= 1.0 && h >= 1.0) || w > 1e9 || h > 1e9)
        return {};
    return QSize(static_cast<int>(w), static_cast<int>(h));
}

// Where Poppler's complaints about damaged pages go (the program's log, not standard error).
std::atomic<void (*)(const QString&)> g_log{nullptr};

void PopplerToLog(const QString& message, const QVariant&)
{
    if (auto log = g_log.load())
        log(message);
}

class CPopplerPage final : public CPdfPageDocument
{
public:
    ~CPopplerPage() override;
    static CPopplerPage* Parse(const QByteArray& data, int& code);
    int Render(double dpiX, double dpiY, QImage& out, QVector<PDFCHAR>* chars) const override;
    QVector<PDFCHAR> CharsAt(double dpiX, double dpiY) const override;
    void LoadText() const override;

private:
    struct CharPt
    {
        char32_t code;
        QRectF box; // points
        bool spaceAfter;
        int dir;
    };
    void LoadTextLocked() const;

    mutable std::mutex m_mutex;
    std::unique_ptr<Poppler::Document> m_doc;
    std::unique_ptr<Poppler::Page> m_page;
    mutable QVector<CharPt> m_chars;
    int m_dir = 0; // the direction of the page's lines as its /Rotate turns them
};

// The direction a word runs in (PDFCHAR::dir) from its first and last characters' centres;
// fallback when it is one character or its boxes do not tell.
int WordDirection(const QRectF& first, const QRectF& last, int fallback)
{
    const QPointF d = last.center() - first.center();
    if (std::abs(d.x()) < 0.01 && std::abs(d.y()) < 0.01)
        return fallback;
    if (std::abs(d.x()) >= std::abs(d.y()))
        return d.x() > 0 ? 0 : 2;
    return d.y() > 0 ? 1 : 3;
}

CPopplerPage::~CPopplerPage()
{
    std::lock_guard lock(m_mutex);
    m_page.reset();
    m_doc.reset();
}

CPopplerPage* CPopplerPage::Parse(const QByteArray& data, int& code)
{
    static std::once_flag logged;
    std::call_once(logged, [] { Poppler::setDebugErrorFunction(PopplerToLog, QVariant()); });
    code = CPagewrightImage::ErrorPdfDamaged;
    std::unique_ptr<CPopplerPage> pdf(new CPopplerPage);
    pdf->m_data = data;
    pdf->m_doc = Poppler::Document::loadFromData(pdf->m_data);
    if (!pdf->m_doc)
        return nullptr;
    // A page locked by a password is refused: there is nobody to ask for it.
    if (pdf->m_doc->isLocked())
    {
        code = CPagewrightImage::ErrorPdfEncrypted;
        return nullptr;
    }
    if (pdf->m_doc->numPages() < 1)
        return nullptr;
    pdf->m_copyAllowed = pdf->m_doc->okToCopy();
    pdf->m_page = pdf->m_doc->page(0);
    if (!pdf->m_page)
        return nullptr;
    pdf->m_sizePt = pdf->m_page->pageSizeF();
    switch (pdf->m_page->orientation())
    {
    case Poppler::Page::Landscape: pdf->m_dir = 1; break;
    case Poppler::Page::UpsideDown: pdf->m_dir = 2; break;
    case Poppler::Page::Seascape: pdf->m_dir = 3; break;
    default: pdf->m_dir = 0; break;
    }
    if (!PixelSize(pdf->m_sizePt, 96.0, 96.0).isValid())
        return nullptr;
    pdf->m_doc->setRenderHint(Poppler::Document::Antialiasing);
    pdf->m_doc->setRenderHint(Poppler::Document::TextAntialiasing);
    code = CPagewrightImage::LoadOk;
    return pdf.release();
}

void CPopplerPage::LoadText() const
{
    if (TextReady())
        return;
    std::lock_guard lock(m_mutex);
    LoadTextLocked();
}

void CPopplerPage::LoadTextLocked() const
{
    if (m_textReady.load(std::memory_order_relaxed))
        return;
    // Poppler gives a run of Chinese text as one word; its per-character boxes are the layer.
    // Its boxes are on the page as rendered, /Rotate applied; each word's direction is its own.
    for (const std::unique_ptr<Poppler::TextBox>& word : m_page->textList())
    {
        const QList<uint> codes = word->text().toUcs4();
        const int n = static_cast<int>(codes.size());
        const int dir = n > 1 ? WordDirection(word->charBoundingBox(0), word->charBoundingBox(n - 1), m_dir) : m_dir;
        for (int i = 0; i < n; ++i)
        {
            const QRectF box = word->charBoundingBox(i);
            if (box.isEmpty() && n > 1)
                continue;
            m_chars.append({static_cast<char32_t>(codes[i]), box.isEmpty() ? word->boundingBox() : box,
                            i == n - 1 && word->hasSpaceAfter(), dir});
        }
    }
    m_textReady.store(true, std::memory_order_release);
}

QVector<PDFCHAR> CPopplerPage::CharsAt(double dpiX, double dpiY) const
{
    std::lock_guard lock(m_mutex);
    LoadTextLocked();
    const double sx = dpiX / 72.0, sy = dpiY / 72.0;
    QVector<PDFCHAR> out;
    out.reserve(m_chars.size());
    for (const CharPt& c : m_chars)
    {
        PDFCHAR p;
        p.code = static_cast<int>(c.code);
        p.left = static_cast<int>(std::floor(c.box.left() * sx));
        p.top = static_cast<int>(std::floor(c.box.top() * sy));
        p.right = static_cast<int>(std::ceil(c.box.right() * sx));
        p.bottom = static_cast<int>(std::ceil(c.box.bottom() * sy));
        p.spaceAfter = c.spaceAfter;
        p.dir = c.dir;
        out.append(p);
    }
    return out;
}

int CPopplerPage::Render(double dpiX, double dpiY, QImage& out, QVector<PDFCHAR>* chars) const
{
    out = QImage();
    const QSize size = PixelSize(m_sizePt, dpiX, dpiY);
    // A page too large for the allocation limit (or for any image) is refused, not rendered.
    if (!size.isValid() || size.width() > 32767 || size.height() > 32767 || OverLimit(size, QImage::Format_ARGB32))
        return CPagewrightImage::ErrorTooLarge;
    {
        std::lock_guard lock(m_mutex);
        out = m_page->renderToImage(dpiX, dpiY);
        m_renders.fetch_add(1, std::memory_order_relaxed);
    }
    if (out.isNull())
        return CPagewrightImage::ErrorPdfDamaged;
    const int dotsX = qRound(dpiX / 0.0254), dotsY = qRound(dpiY / 0.0254);
    out.setDotsPerMeterX(dotsX);
    out.setDotsPerMeterY(dotsY);
    if (chars)
        *chars = CharsAt(dpiX, dpiY);
    return CPagewrightImage::LoadOk;
}
} // namespace

extern "C" __attribute__((visibility("default"))) CPdfPageDocument* qvx_pdf_parse(const QByteArray& data, int* code,
                                                                                   void (*log)(const QString&))
{
    g_log = log;
    int result = CPagewrightImage::ErrorPdfDamaged;
    CPdfPageDocument* page = CPopplerPage::Parse(data, result);
    *code = result;
    return page;
}
