#include "book/platform/CPagewrightImage.h"

#include <QBuffer>
#include <QImageReader>
#include <QPixelFormat>
#include <QSize>

#include <poppler-qt6.h>
#include <cmath>

#include "log/CLog.h"

namespace
{
bool IsPageFormat(const QByteArray& format)
{
    return format == "png" || format == "jpeg" || format == "tiff" || format == "bmp" ||
           format == "gif";
}

// Whether an image of this size and pixel format would exceed Qt's allocation limit, counted the
// way Qt counts it (rows padded to 32 bits). An unknown format counts 32 bits per pixel, what
// the decoders give for colour pages.
bool OverLimit(const QSize& size, QImage::Format format)
{
    const qint64 limitMb = QImageReader::allocationLimit();
    if (limitMb <= 0 || !size.isValid())
        return false;
    const qint64 depth =
        format == QImage::Format_Invalid ? 32 : QImage::toPixelFormat(format).bitsPerPixel();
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

// Poppler's complaints about damaged pages go to the log, not to standard error.
void PopplerToLog(const QString& message, const QVariant&)
{
    CFuncLog("CPagewrightImage::LoadMemory:\t\t").LogString(1, message);
}

int Fail(QImage& out, int code, const char* what)
{
    out = QImage();
    CFuncLog log("CPagewrightImage::LoadMemory:\t\t");
    log.LogFormat(0, "页面数据不能解释(%d): %s", code, what);
    return code;
}
} // namespace

int CPagewrightImage::LoadMemory(const QByteArray& data, QImage& out, int resolution, int flag)
{
    Q_UNUSED(flag);
    if (data.isEmpty())
        return Fail(out, ErrorUnknownFormat, "empty");
    if (data.startsWith("%PDF-"))
    {
        std::shared_ptr<CPdfPageDocument> pdf;
        {
            std::lock_guard lock(m_mutex);
            m_chars.Clear();
            m_charsTaken = true;
            // The same page data as last time (a re-render): its parsed document serves.
            if (m_pdf && (m_pdf->Data().constData() == data.constData() || m_pdf->Data() == data))
                pdf = m_pdf;
        }
        int code = LoadOk;
        if (!pdf)
            pdf = CPdfPageDocument::Parse(data, code);
        if (!pdf)
        {
            std::lock_guard lock(m_mutex);
            m_pdf.reset();
            return Fail(out, code, "PDF");
        }
        const double dpi = resolution > 0 ? resolution : 96.0;
        const int r = pdf->Render(dpi, dpi, out, nullptr);
        std::lock_guard lock(m_mutex);
        m_pdf = pdf;
        m_pdfDpi = dpi;
        // The characters are taken when first asked for, not on the way to the page.
        m_charsTaken = r != LoadOk;
        if (r != LoadOk)
            return Fail(out, r, "PDF render");
        return LoadOk;
    }
    {
        std::lock_guard lock(m_mutex);
        m_chars.Clear();
        m_charsTaken = true;
    }

    // The same reader over the same shared bytes as QImage::loadFromData; the checks below ask
    // only for the header, which the decode then goes on from.
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    if (!IsPageFormat(reader.format()))
        return Fail(out, ErrorUnknownFormat, reader.format().constData());
    const QSize size = reader.size();
    if (OverLimit(size, reader.imageFormat()))
        return Fail(out, ErrorTooLarge, reader.format().constData());
    if (!reader.read(&out))
    {
        // Qt refuses by its own count of the decoded format; a refusal we did not foresee still
        // reads as too large when even 32 bits per pixel would be over the limit.
        const int code =
            OverLimit(size, QImage::Format_Invalid) ? ErrorTooLarge : ErrorDecodeFailed;
        return Fail(out, code, reader.errorString().toUtf8().constData());
    }
    if (resolution > 0)
    {
        const int dotsPerMetre = qRound(resolution / 0.0254);
        out.setDotsPerMeterX(dotsPerMetre);
        out.setDotsPerMeterY(dotsPerMetre);
    }
    return LoadOk;
}

const CPageCharList& CPagewrightImage::CharsLocked() const
{
    if (!m_charsTaken)
    {
        m_charsTaken = true;
        if (m_pdf)
            m_chars.Load(m_pdf->CharsAt(m_pdfDpi, m_pdfDpi));
    }
    return m_chars;
}

int CPagewrightImage::GetCharCount() const
{
    std::lock_guard lock(m_mutex);
    return CharsLocked().GetCount();
}

void CPagewrightImage::GetAllChar(QVector<PDFCHAR>& out) const
{
    std::lock_guard lock(m_mutex);
    out = CharsLocked().Chars();
}

void CPagewrightImage::GetText(QString& out, int left, int top, int right, int bottom) const
{
    std::lock_guard lock(m_mutex);
    out = CharsLocked().TextIn(left, top, right, bottom);
}

std::shared_ptr<CPdfPageDocument> CPagewrightImage::PdfDocument() const
{
    std::lock_guard lock(m_mutex);
    return m_pdf;
}

void CPagewrightImage::Release()
{
    std::lock_guard lock(m_mutex);
    m_pdf.reset();
    m_chars.Clear();
    m_charsTaken = true;
}

// ---- PDF pages ----

CPdfPageDocument::~CPdfPageDocument()
{
    std::lock_guard lock(m_mutex);
    m_page.reset();
    m_doc.reset();
}

std::shared_ptr<CPdfPageDocument> CPdfPageDocument::Parse(const QByteArray& data, int& code)
{
    static std::once_flag logged;
    std::call_once(logged, [] { Poppler::setDebugErrorFunction(PopplerToLog, QVariant()); });
    code = CPagewrightImage::ErrorPdfDamaged;
    std::shared_ptr<CPdfPageDocument> pdf(new CPdfPageDocument);
    pdf->m_data = data;
    pdf->m_doc = Poppler::Document::loadFromData(pdf->m_data);
    // A locked (password-protected) page is refused like a damaged one: there is nobody to ask.
    if (!pdf->m_doc || pdf->m_doc->isLocked() || pdf->m_doc->numPages() < 1)
        return nullptr;
    pdf->m_page = pdf->m_doc->page(0);
    if (!pdf->m_page)
        return nullptr;
    pdf->m_sizePt = pdf->m_page->pageSizeF();
    if (!PixelSize(pdf->m_sizePt, 96.0, 96.0).isValid())
        return nullptr;
    pdf->m_doc->setRenderHint(Poppler::Document::Antialiasing);
    pdf->m_doc->setRenderHint(Poppler::Document::TextAntialiasing);
    code = CPagewrightImage::LoadOk;
    return pdf;
}

void CPdfPageDocument::LoadText() const
{
    if (TextReady())
        return;
    std::lock_guard lock(m_mutex);
    LoadTextLocked();
}

void CPdfPageDocument::LoadTextLocked() const
{
    if (m_textReady.load(std::memory_order_relaxed))
        return;
    // Poppler gives a run of Chinese text as one word; its per-character boxes are the layer.
    for (const std::unique_ptr<Poppler::TextBox>& word : m_page->textList())
    {
        const QList<uint> codes = word->text().toUcs4();
        const int n = static_cast<int>(codes.size());
        for (int i = 0; i < n; ++i)
        {
            const QRectF box = word->charBoundingBox(i);
            if (box.isEmpty() && n > 1)
                continue;
            m_chars.append({static_cast<char32_t>(codes[i]), box.isEmpty() ? word->boundingBox() : box,
                            i == n - 1 && word->hasSpaceAfter()});
        }
    }
    m_textReady.store(true, std::memory_order_release);
}

QVector<PDFCHAR> CPdfPageDocument::CharsAt(double dpiX, double dpiY) const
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
        out.append(p);
    }
    return out;
}

int CPdfPageDocument::Render(double dpiX, double dpiY, QImage& out, QVector<PDFCHAR>* chars) const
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
