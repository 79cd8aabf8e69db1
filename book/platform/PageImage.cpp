#include "book/platform/PageImage.h"

#include <QPixelFormat>

#ifdef __linux__
#include <sys/mman.h>
#endif
#include <cstdint>

namespace
{
// Below this an image is no page shown and the allocator's own blocks serve.
constexpr qsizetype kPageBytes = 8 * 1024 * 1024;
constexpr std::uintptr_t kHuge = 2 * 1024 * 1024;

#ifdef __linux__
struct Mapping
{
    void* address;
    size_t length;
};

void Unmap(void* info)
{
    auto* mapping = static_cast<Mapping*>(info);
    munmap(mapping->address, mapping->length);
    delete mapping;
}
#endif
} // namespace

QImage NewPageImage(QSize size, QImage::Format format)
{
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    if (size.isEmpty() || depth <= 0)
        return QImage(size, format);
    // Rows padded to 32 bits, as Qt pads its own.
    const qsizetype bytesPerLine = ((qsizetype(size.width()) * depth + 31) >> 5) << 2;
    const qsizetype bytes = bytesPerLine * size.height();
#ifdef __linux__
    if (bytes >= kPageBytes)
    {
        // A huge page's worth more than asked, so the pixels can start on a huge-page boundary.
        const size_t length = size_t(bytes) + kHuge;
        void* address = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (address == MAP_FAILED)
            return QImage();
        const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(address) + kHuge - 1) & ~(kHuge - 1);
        // Refused where the system has no huge pages: ordinary pages then, as any image's.
        madvise(reinterpret_cast<void*>(start), size_t(bytes), MADV_HUGEPAGE);
        auto* mapping = new Mapping{address, length};
        return QImage(reinterpret_cast<uchar*>(start), size.width(), size.height(), bytesPerLine, format, Unmap,
                      mapping);
    }
#endif
    return QImage(size, format);
}
