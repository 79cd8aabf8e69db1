#include "book/platform/CPagewrightImage.h"
#include "book/platform/JpegStrips.h"
#include "book/platform/PdfModule.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QPixelFormat>
#include <QSemaphore>
#include <QThread>
#include <QSize>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <functional>
#include <dlfcn.h>

#include "log/CLog.h"

namespace
{
// The page formats by their first bytes, as their Qt readers recognise them; anything else is
// no page. Naming the format to the reader keeps Qt from asking every image plug-in installed
// (loading each with its libraries) what the bytes are.
QByteArray PageFormatOf(const QByteArray& data)
{
    if (data.startsWith("\x89PNG\r\n\x1a\n"))
        return "png";
    if (data.startsWith("\xff\xd8"))
        return "jpeg";
    if (data.startsWith("GIF87a") || data.startsWith("GIF89a"))
        return "gif";
    if (data.startsWith("BM"))
        return "bmp";
    if (data.startsWith(QByteArray("II\x2a\x00", 4)) || data.startsWith(QByteArray("MM\x00\x2a", 4)))
        return "tiff";
    return {};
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

// The longer side, in pixels, of a PDF page decoded smaller because it is over the size limit.
constexpr double kOversizeSide = 2048.0;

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
        // A page too large for the limit at this resolution (a poster, a 200-inch page) is made
        // the size of a screen rather than refused: a view renders it again at the scale it shows
        // it at.
        double dpi = resolution > 0 ? resolution : 96.0;
        if (dpi > pdf->MaxDpi())
        {
            const QSizeF pt = pdf->PageSizePoints();
            dpi = std::min(pdf->MaxDpi(), kOversizeSide * 72.0 / std::max(pt.width(), pt.height()));
        }
        const int r = dpi > 0.0 ? pdf->Render(dpi, dpi, out, nullptr) : ErrorTooLarge;
        std::lock_guard lock(m_mutex);
        m_pdf = pdf;
        m_pdfDpi = dpi;
        // The characters are taken when first asked for, not on the way to the page.
        m_charsTaken = r != LoadOk;
        if (r != LoadOk)
            return Fail(out, r, "PDF render");
        return LoadOk;
    }
    QSize full;
    return LoadImage(data, out, resolution, {}, full, ToSize::No);
}

int CPagewrightImage::LoadMemory(const QByteArray& data, QImage& out, int resolution, int flag,
                                 const std::function<QSize(QSize)>& atLeastFor, QSize& fullSize, ToSize toSize)
{
    if (data.startsWith("%PDF-") || !atLeastFor)
    {
        const int r = LoadMemory(data, out, resolution, flag);
        fullSize = out.size();
        return r;
    }
    return LoadImage(data, out, resolution, atLeastFor, fullSize, toSize);
}

int CPagewrightImage::LoadImage(const QByteArray& data, QImage& out, int resolution,
                                const std::function<QSize(QSize)>& atLeastFor, QSize& fullSize, ToSize toSize)
{
    {
        std::lock_guard lock(m_mutex);
        m_chars.Clear();
        m_charsTaken = true;
    }
    fullSize = QSize();
    if (data.isEmpty())
        return Fail(out, ErrorUnknownFormat, "empty");
    const QByteArray format = PageFormatOf(data);
    if (format.isEmpty())
        return Fail(out, ErrorUnknownFormat, "");
    // A JPEG page (most scanned pages are) is decoded by libjpeg directly, straight into the
    // page's bitmap, and no larger than it is to be shown; what that decoder leaves, and every
    // other format, Qt's reader decodes whole.
    JpegLayout jpeg;
    bool done = false;
    if (format == "jpeg" && ReadJpegLayout(data, jpeg))
    {
        if (OverLimit(jpeg.size, jpeg.format))
            return Fail(out, ErrorTooLarge, format.constData());
        const QSize target = atLeastFor ? atLeastFor(jpeg.size) : QSize();
        // Straight to the size shown when it is smaller than the page: no page-sized buffer.
        if (toSize != ToSize::No && !target.isEmpty() && target.width() <= jpeg.size.width() &&
            target.height() <= jpeg.size.height())
            done = DecodeJpegScaledTo(data, jpeg, target, out, toSize == ToSize::TwoThreads);
        if (!done)
            done = DecodeJpegInStrips(data, jpeg, out, 0, JpegReductionFor(jpeg, target));
        if (done)
            fullSize = jpeg.size;
    }
    if (!done)
    {
        // The same reader over the same shared bytes as QImage::loadFromData; the checks below
        // ask only for the header, which the decode then goes on from.
        QBuffer buffer;
        buffer.setData(data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, format);
        reader.setAutoDetectImageFormat(false); // else Qt asks every plug-in whether it reads these bytes
        const QSize size = reader.size();
        if (OverLimit(size, reader.imageFormat()))
            return Fail(out, ErrorTooLarge, format.constData());
        if (!reader.read(&out))
        {
            // Qt refuses by its own count of the decoded format; a refusal we did not foresee
            // still reads as too large when even 32 bits per pixel would be over the limit.
            const int code = OverLimit(size, QImage::Format_Invalid) ? ErrorTooLarge : ErrorDecodeFailed;
            return Fail(out, code, reader.errorString().toUtf8().constData());
        }
        fullSize = out.size();
    }
    if (resolution > 0)
    {
        // A page decoded smaller has as many fewer dots per inch.
        const double dotsPerMetre = resolution / 0.0254;
        out.setDotsPerMeterX(qRound(dotsPerMetre * out.width() / std::max(1, fullSize.width())));
        out.setDotsPerMeterY(qRound(dotsPerMetre * out.height() / std::max(1, fullSize.height())));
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

#if defined(__SANITIZE_THREAD__)
// Qt hands work to its pool through its own locks, which ThreadSanitizer does not see: the
// handing over is told to it.
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#define QVX_HANDED_OVER(address) __tsan_release(address)
#define QVX_TAKEN_OVER(address) __tsan_acquire(address)
#else
#define QVX_HANDED_OVER(address) static_cast<void>(address)
#define QVX_TAKEN_OVER(address) static_cast<void>(address)
#endif

QImage ScaledOnOneThread(const QImage& image, QSize size, Qt::TransformationMode mode)
{
    // Qt scales on the calling thread when that is one of its pool's own: the scale is handed to
    // one of them, this thread waiting meanwhile.
    QThreadPool* pool = QThreadPool::globalInstance();
    if (mode == Qt::FastTransformation || pool->contains(QThread::currentThread()))
        return image.scaled(size, Qt::IgnoreAspectRatio, mode);
    QImage scaled;
    QSemaphore done;
    // Told on an address of its own: the task's captures are read only once it is taken over.
    static char handOff;
    std::function<void()> task = [&] {
        QVX_TAKEN_OVER(&handOff);
        scaled = image.scaled(size, Qt::IgnoreAspectRatio, mode);
        QVX_HANDED_OVER(&scaled);
        done.release();
    };
    QVX_HANDED_OVER(&handOff);
    pool->start(std::move(task));
    done.acquire();
    QVX_TAKEN_OVER(&scaled);
    return scaled;
}

// ---- PDF pages ----

double CPdfPageDocument::MaxDpi() const
{
    const double w = m_sizePt.width(), h = m_sizePt.height();
    if (!(w > 0.0 && h > 0.0))
        return 0.0;
    // 32767 pixels a side, and the bytes of a 32-bit image (rows padded to 32 bits) within the
    // allocation limit; a pixel short of each, for the rounding up of the page's size.
    double dpi = std::min((32767.0 - 1.0) * 72.0 / w, (32767.0 - 1.0) * 72.0 / h);
    const qint64 limitMb = QImageReader::allocationLimit();
    if (limitMb > 0)
    {
        const double pixels = double(limitMb) * 1024.0 * 1024.0 / 4.0;
        dpi = std::min(dpi, std::sqrt(pixels / (w * h)) * 72.0 * 0.999 - 72.0 / std::max(w, h));
    }
    return std::max(0.0, dpi);
}

std::shared_ptr<CPdfPageDocument> CPdfPageDocument::Parse(const QByteArray& data, int& code)
{
    code = CPagewrightImage::ErrorPdfDamaged;
    const QvxPdfModuleV2* module = PdfModule();
    if (!module)
        return nullptr;
    return OpenPdfPage(*module, data, code);
}

QSize CPdfPageDocument::PixelSize96() const
{
    // Poppler rounds the page's extent at the resolution to whole pixels.
    const auto pixels = [](double points) { return std::max(1, static_cast<int>(std::lround(points * 96.0 / 72.0))); };
    return m_sizePt.isValid() ? QSize(pixels(m_sizePt.width()), pixels(m_sizePt.height())) : QSize();
}

int CPdfPageDocument::RenderInParts(double dpiX, double dpiY, QSize size, QImage& out, int parts,
                                    const RunParts& run) const
{
    out = QImage(size, QImage::Format_RGB32);
    if (out.isNull())
        return CPagewrightImage::ErrorTooLarge;
    // The pixels are taken once, here: the parts write their own rows and touch the image no more.
    uchar* const pixels = out.bits();
    const qsizetype bytesPerLine = out.bytesPerLine();
    std::atomic<int> failed{CPagewrightImage::LoadOk};
    run(parts,
        [&](int i)
        {
            const int top = int(qint64(size.height()) * i / parts);
            const int end = int(qint64(size.height()) * (i + 1) / parts);
            const int r = RenderRows(dpiX, dpiY, size.width(), pixels + top * bytesPerLine, bytesPerLine, top, end - top);
            if (r != CPagewrightImage::LoadOk)
                failed = r;
        });
    m_renders.fetch_add(1, std::memory_order_relaxed);
    if (failed != CPagewrightImage::LoadOk)
    {
        out = QImage();
        return failed;
    }
    out.setDotsPerMeterX(qRound(dpiX / 0.0254));
    out.setDotsPerMeterY(qRound(dpiY / 0.0254));
    return CPagewrightImage::LoadOk;
}

int CPdfPageDocument::RenderSized(QSize size, QImage& out, int parts, const RunParts& run) const
{
    out = QImage();
    if (size.isEmpty() || !(m_sizePt.width() > 0.0 && m_sizePt.height() > 0.0))
        return CPagewrightImage::ErrorTooLarge;
    // Beyond the size limit the largest rendering it allows is made: smaller than asked.
    const double over = std::max(size.width() * 72.0 / m_sizePt.width(), size.height() * 72.0 / m_sizePt.height()) /
                        MaxDpi();
    if (over > 1.0)
        size = QSize(std::max(1, int(size.width() / over)), std::max(1, int(size.height() / over)));
    // A quarter pixel over the size, so that Poppler's rounding never gives a pixel less.
    const double dpiX = (size.width() + 0.25) * 72.0 / m_sizePt.width();
    const double dpiY = (size.height() + 0.25) * 72.0 / m_sizePt.height();
    // Below this a page renders in a few milliseconds: not worth parsing it once per band.
    constexpr qint64 kPartedPixels = 1 << 20;
    if (parts > 1 && run && qint64(size.width()) * size.height() >= kPartedPixels)
        return RenderInParts(dpiX, dpiY, size, out, std::min(parts, size.height()), run);
    const int r = Render(dpiX, dpiY, out, nullptr);
    if (r != CPagewrightImage::LoadOk)
        return r;
    if (out.size() != size)
        out = out.copy(QRect(QPoint(0, 0), size));
    // Opaque pixels paint as plain copies; in place, the rendering is megabytes.
    if (out.format() != QImage::Format_RGB32)
        out.convertTo(QImage::Format_RGB32);
    return CPagewrightImage::LoadOk;
}
