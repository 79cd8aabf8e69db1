// Page entries are outside bytes; a JPEG among them may be decoded in strips. Beyond not
// crashing: whatever the strips decode is exactly what Qt's reader gives for the same bytes.
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <cstdint>
#include <cstdlib>

#include "book/platform/JpegStrips.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    QImageReader::setAllocationLimit(64);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // The page loader refuses pages over the allocation limit before decoding; so does this.
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    const QSize declared = QImageReader(&buffer, "JPEG").size();
    if (!declared.isValid() || qint64(declared.width()) * declared.height() * 4 > 64LL * 1024 * 1024)
        return 0;
    QImage out;
    JpegLayout layout;
    if (!ReadJpegLayout(bytes, layout) || !DecodeJpegInStrips(bytes, layout, out, 3))
        return 0;
    const QImage qt = QImage::fromData(bytes, "JPEG");
    if (qt.isNull() || qt.format() != out.format() || qt != out || qt.dotsPerMeterX() != out.dotsPerMeterX())
        abort();
    return 0;
}
