#include "book/platform/JpegStrips.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "base/ThreadHandOff.h"
#include "book/platform/JpegDecoder.h"
#include "book/platform/PageImage.h"

using JpegDecoding::Decoder;

namespace
{
// Skipping a row costs about this share of decoding it (its entropy decoding); the strips are
// cut so that each ends at the same time.
constexpr double kSkipShare = 0.3;
constexpr int kMaxStrips = 4;
} // namespace

// Whether Qt's reader would give for these bytes exactly what a plain libjpeg decode gives, and
// the page's layout. The blocks Qt reads besides the pixels (comments, Exif, colour profile) are
// looked for: a file with any of them is left to Qt.
bool ReadJpegLayout(const QByteArray& data, JpegLayout& layout)
{
    Decoder d;
    if (setjmp(d.failure.jump))
    {
        jpeg_destroy_decompress(&d.info);
        return false;
    }
    d.Prepare(data);
    jpeg_save_markers(&d.info, JPEG_COM, 4);
    jpeg_save_markers(&d.info, JPEG_APP0 + 1, 4);
    jpeg_save_markers(&d.info, JPEG_APP0 + 2, 4);
    bool taken = jpeg_read_header(&d.info, TRUE) == JPEG_HEADER_OK && !d.failure.warned &&
                 !d.info.progressive_mode && d.info.marker_list == nullptr && d.info.data_precision == 8;
    if (taken)
    {
        const bool colour = d.info.num_components == 3 &&
                            (d.info.jpeg_color_space == JCS_YCbCr || d.info.jpeg_color_space == JCS_RGB);
        const bool grey = d.info.num_components == 1 && d.info.jpeg_color_space == JCS_GRAYSCALE;
        taken = colour || grey;
        layout.size = QSize(int(d.info.image_width), int(d.info.image_height));
        layout.format = colour ? QImage::Format_RGB32 : QImage::Format_Grayscale8;
        layout.rowsPerMcu = d.info.max_v_samp_factor * DCTSIZE;
        // The resolution as Qt takes it from the JFIF header.
        if (d.info.density_unit == 1)
        {
            layout.dotsPerMetreX = int(100.0 * d.info.X_density / 2.54);
            layout.dotsPerMetreY = int(100.0 * d.info.Y_density / 2.54);
        }
        else if (d.info.density_unit == 2)
        {
            layout.dotsPerMetreX = int(100.0 * d.info.X_density);
            layout.dotsPerMetreY = int(100.0 * d.info.Y_density);
        }
    }
    jpeg_destroy_decompress(&d.info);
    return taken;
}

namespace
{
// Decodes rows [from, to) into bits; the strip that ends the page also reads on to the file's
// end, where Qt's reader may still find a fault. False on any error or warning.
bool DecodeStrip(const QByteArray& data, const JpegLayout& layout, int reduction, uchar* bits, qsizetype stride,
                 int from, int to)
{
    Decoder d;
    if (setjmp(d.failure.jump))
    {
        jpeg_destroy_decompress(&d.info);
        return false;
    }
    d.Prepare(data);
    jpeg_read_header(&d.info, TRUE);
    d.info.out_color_space = layout.format == QImage::Format_RGB32 ? JCS_EXT_BGRX : JCS_GRAYSCALE;
    d.info.dct_method = JDCT_ISLOW;
    d.info.do_fancy_upsampling = TRUE;
    d.info.scale_num = 1;
    d.info.scale_denom = unsigned(reduction);
    const QSize size = JpegReducedSize(layout, reduction);
    jpeg_start_decompress(&d.info);
    if (QSize(int(d.info.output_width), int(d.info.output_height)) != size)
    {
        jpeg_destroy_decompress(&d.info);
        return false;
    }
    if (from > 0)
        jpeg_skip_scanlines(&d.info, JDIMENSION(from));
    while (int(d.info.output_scanline) < to && !d.failure.warned)
    {
        JSAMPROW row = bits + qsizetype(d.info.output_scanline) * stride;
        if (jpeg_read_scanlines(&d.info, &row, 1) != 1)
            break;
    }
    bool done = int(d.info.output_scanline) >= to && !d.failure.warned;
    if (done && to == size.height())
        done = jpeg_finish_decompress(&d.info) && !d.failure.warned;
    jpeg_destroy_decompress(&d.info);
    return done;
}

// The first row of each strip (and the height after the last), on whole MCU rows of the image
// as decoded (at its reduction).
std::vector<int> Cuts(const JpegLayout& layout, int reduction, int strips)
{
    const int height = JpegReducedSize(layout, reduction).height();
    const int rowsPerMcu = std::max(1, layout.rowsPerMcu / reduction);
    // Strip i starts at c(i) and takes T - s * c(i) of the page, so each costs T: c(i+1) =
    // T + (1 - s) c(i), and c(n) = 1 gives T = s / (1 - (1 - s)^n).
    const double s = kSkipShare;
    const double t = s / (1.0 - std::pow(1.0 - s, strips));
    std::vector<int> cuts{0};
    double at = 0;
    for (int i = 1; i < strips; ++i)
    {
        at = t + (1.0 - s) * at;
        const int row = int(std::lround(at * height / rowsPerMcu)) * rowsPerMcu;
        if (row > cuts.back() && row < height)
            cuts.push_back(row);
    }
    cuts.push_back(height);
    return cuts;
}

QThreadPool& StripPool()
{
    // Kept for the process (reachable, never torn down while a worker may still use it).
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(kMaxStrips - 1);
        return p;
    }();
    return *pool;
}

// The strips of one page, taken one at a time by whichever thread comes first.
struct Job
{
    QByteArray data;
    JpegLayout layout;
    int reduction = 1;
    uchar* bits = nullptr;
    qsizetype stride = 0;
    std::vector<int> cuts;
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    std::mutex mutex;
    std::condition_variable allDone;
    int done = 0;

    int Strips() const { return int(cuts.size()) - 1; }

    void Work()
    {
        for (int i = next.fetch_add(1); i < Strips(); i = next.fetch_add(1))
        {
            if (!failed.load() && !DecodeStrip(data, layout, reduction, bits, stride, cuts[i], cuts[i + 1]))
                failed = true;
            std::lock_guard lock(mutex);
            if (++done == Strips())
                allDone.notify_all();
        }
    }
};

// How many strips a page is decoded in when the caller leaves it open: one. A strip entropy-
// decodes every row above it again to skip them, so strips cost more processor time than one
// decode (a four-strip page about 1.4 times as much) for the sake of the wall clock; the loader
// keeps a second worker reading ahead, which makes better use of a second processor.
int StripsFor(qint64 pixels)
{
    Q_UNUSED(pixels);
    return 1;
}
} // namespace

int JpegReductionFor(const JpegLayout& layout, QSize atLeast)
{
    if (atLeast.isEmpty())
        return 1;
    for (const int reduction : {8, 4, 2})
    {
        const QSize size = JpegReducedSize(layout, reduction);
        if (size.width() >= atLeast.width() && size.height() >= atLeast.height())
            return reduction;
    }
    return 1;
}

QSize JpegReducedSize(const JpegLayout& layout, int reduction)
{
    return QSize((layout.size.width() + reduction - 1) / reduction, (layout.size.height() + reduction - 1) / reduction);
}

bool DecodeJpegInStrips(const QByteArray& data, const JpegLayout& layout, QImage& out, int strips, int reduction)
{
    if (reduction != 2 && reduction != 4 && reduction != 8)
        reduction = 1;
    const QSize size = JpegReducedSize(layout, reduction);
    QImage image = NewPageImage(size, layout.format);
    if (image.isNull())
        return false;
    if (strips < 1)
        strips = StripsFor(qint64(layout.size.width()) * layout.size.height());
    auto job = std::make_shared<Job>();
    job->data = data;
    job->layout = layout;
    job->reduction = reduction;
    job->bits = image.bits(); // taken here: a strip never touches the QImage itself
    job->stride = image.bytesPerLine();
    job->cuts = Cuts(layout, reduction, std::min(strips, size.height()));
    for (int i = 1; i < job->Strips(); ++i)
        ThreadHandOff::Post([&] { StripPool().start(ThreadHandOff::Received(std::function<void()>([job] { job->Work(); }))); });
    job->Work();
    {
        std::unique_lock lock(job->mutex);
        job->allDone.wait(lock, [&] { return job->done == job->Strips(); });
    }
    if (job->failed)
        return false;
    // Each axis as Qt sets it (a zero leaves the default); a reduced page has as many fewer dots.
    if (layout.dotsPerMetreX > 0)
        image.setDotsPerMeterX(layout.dotsPerMetreX / reduction);
    if (layout.dotsPerMetreY > 0)
        image.setDotsPerMeterY(layout.dotsPerMetreY / reduction);
    out = std::move(image);
    return true;
}
