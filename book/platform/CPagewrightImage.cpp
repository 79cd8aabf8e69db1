#include "book/platform/CPagewrightImage.h"

#include <QBuffer>
#include <QImageReader>
#include <QPixelFormat>
#include <QSize>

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
        return Fail(out, ErrorPdfUnsupported, "PDF");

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
