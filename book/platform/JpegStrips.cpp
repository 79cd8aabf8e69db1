#include "book/platform/JpegStrips.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <jpeglib.h>

namespace
{
// Skipping a row costs about this share of decoding it (its entropy decoding); the strips are
// cut so that each ends at the same time.
constexpr double kSkipShare = 0.3;
constexpr int kMaxStrips = 4;

// libjpeg reports through these: an error jumps back out of the library, a warning is noted.
struct Failure
{
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    bool warned;
};

[[noreturn]] void OnError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<Failure*>(info->err)->jump, 1);
}

void OnMessage(j_common_ptr info, int level)
{
    if (level < 0)
        reinterpret_cast<Failure*>(info->err)->warned = true;
}

void Quiet(j_common_ptr) {}

struct Decoder
{
    jpeg_decompress_struct info;
    Failure failure;

    void Prepare(const QByteArray& data)
    {
        info.err = jpeg_std_error(&failure.manager);
        failure.manager.error_exit = OnError;
        failure.manager.emit_message = OnMessage;
        failure.manager.output_message = Quiet;
        failure.warned = false;
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(data.constData()),
                     static_cast<unsigned long>(data.size()));
    }
};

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
    QImage image(size, layout.format);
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
        StripPool().start([job] { job->Work(); });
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

namespace
{
// The source pixels each output pixel of a downscale covers, with their shares of it out of 256:
// output i covers [i * from / to, (i + 1) * from / to) of the source.
struct AreaTaps
{
    std::vector<int> first;
    std::vector<int> count;
    std::vector<quint16> weights; // maxTaps a pixel
    int maxTaps = 0;

    AreaTaps(int from, int to)
    {
        const double step = double(from) / to;
        maxTaps = int(std::ceil(step)) + 1;
        first.resize(size_t(to));
        count.resize(size_t(to));
        weights.assign(size_t(to) * size_t(maxTaps), 0);
        for (int i = 0; i < to; ++i)
        {
            const double a = i * step, b = std::min(double(from), (i + 1) * step);
            int f = std::min(from - 1, int(std::floor(a)));
            int l = std::min(from - 1, int(std::ceil(b)) - 1);
            quint16* w = &weights[size_t(i) * size_t(maxTaps)];
            int sum = 0, largest = 0, n = 0;
            for (int k = f; k <= l && n < maxTaps; ++k, ++n)
            {
                const double overlap = std::min(b, k + 1.0) - std::max(a, double(k));
                w[n] = quint16(std::lround(std::max(0.0, overlap) / step * 256.0));
                sum += w[n];
                if (w[n] > w[largest])
                    largest = n;
            }
            // The shares add up to the whole pixel exactly, so a plain area stays as it is.
            w[largest] = quint16(w[largest] + 256 - sum);
            // Taps of no weight at either end are skipped.
            int skip = 0;
            while (skip < n - 1 && w[skip] == 0)
                ++skip;
            while (n > skip + 1 && w[n - 1] == 0)
                --n;
            if (skip > 0)
                std::copy(w + skip, w + n, w);
            first[size_t(i)] = f + skip;
            count[size_t(i)] = n - skip;
        }
    }
    const quint16* Of(int i) const { return &weights[size_t(i) * size_t(maxTaps)]; }
};
} // namespace

namespace
{
// The decode and the averaging, once the caller has set libjpeg's error jump; false on a warning
// or a short read.
// What a decode straight to size works with, made before libjpeg may jump out of the decoding
// (nothing there has a destructor a jump would skip). The source rows pass through a ring: row r
// lives in slot r % ringRows, so a row is decoded once and dropped once no output row needs it.
// The averaging is done by the decoding thread itself, or by kAveragers threads of their own
// beside it, each taking every other block of output rows; produced and released tell each side
// how far the others have come.
constexpr int kAveragers = 2;
constexpr int kBlockRows = 32;

struct ScaleWork
{
    int reduction;
    QSize source;
    int channels;
    AreaTaps across, down;
    qsizetype rowBytes;
    int ringRows;
    std::vector<uchar> ring; // source rows as decoded
    QImage* image;
    int averagers;           // 0: the decoding thread averages
    struct Averager
    {
        std::vector<quint16> column; // one output row, before its horizontal pass
        int next = 0;                // the next output row it makes
    };
    Averager each[kAveragers];
    std::atomic<int> needs[kAveragers]; // the first source row each still needs
    std::atomic<int> produced{0};       // source rows decoded
    std::atomic<int> released{0};       // source rows below this are needed no more
    std::atomic<bool> stop{false};      // the decoding failed
    std::mutex mutex;
    std::condition_variable moved;

    ScaleWork(int reduction_, QSize source_, QImage& image_, int channels_, bool threads)
        : reduction(reduction_), source(source_), channels(channels_), across(source_.width(), image_.width()),
          down(source_.height(), image_.height()), rowBytes(qsizetype(source_.width()) * channels_),
          ringRows(std::max(threads ? 256 : 48, down.maxTaps + 8)), ring(size_t(rowBytes) * size_t(ringRows)),
          image(&image_), averagers(threads ? kAveragers : 0)
    {
        for (int i = 0; i < kAveragers; ++i)
        {
            each[i].column.resize(static_cast<size_t>(rowBytes));
            each[i].next = averagers == 0 ? (i == 0 ? 0 : image_.height()) : std::min(i * kBlockRows, image_.height());
            needs[i] = each[i].next < image_.height() ? down.first[size_t(each[i].next)] : source_.height();
        }
    }
    uchar* Slot(int row) { return ring.data() + size_t(row % ringRows) * size_t(rowBytes); }
    bool Done() const
    {
        return std::all_of(std::begin(each), std::end(each), [&](const Averager& a) { return a.next >= image->height(); });
    }
    // The source rows output row y needs end here.
    int NeedsUpTo(int y) const { return down.first[size_t(y)] + down.count[size_t(y)]; }
    // The row an averager makes after y: the next one, or the first of its next block.
    int After(int y) const
    {
        if (averagers == 0 || (y + 1) % kBlockRows != 0)
            return y + 1;
        return y + 1 + (averagers - 1) * kBlockRows;
    }
    void MakeRow(int y, quint16* column);
    // Averager i makes the rows whose source rows have all been decoded; says whether it made any.
    bool MakeRows(int i, int decoded)
    {
        Averager& a = each[i];
        bool made = false;
        for (; a.next < image->height() && NeedsUpTo(a.next) <= decoded; a.next = After(a.next), made = true)
            MakeRow(a.next, a.column.data());
        needs[i] = a.next < image->height() ? down.first[size_t(a.next)] : source.height();
        return made;
    }
    int FirstNeeded() const
    {
        int first = source.height();
        for (int i = 0; i < kAveragers; ++i)
            first = std::min(first, needs[i].load());
        return first;
    }
    void Publish(std::atomic<int>& counter, int value)
    {
        {
            std::lock_guard lock(mutex);
            counter.store(value);
        }
        moved.notify_all();
    }
    // Under the lock, so that the last word is always the least row any averager still needs.
    void Release()
    {
        {
            std::lock_guard lock(mutex);
            released.store(FirstNeeded());
        }
        moved.notify_all();
    }
};

void ScaleWork::MakeRow(int y, quint16* const col)
{
    const QSize size = image->size();
    const int from = down.first[size_t(y)], taps = down.count[size_t(y)];
    // Down: the covered rows by their shares (at most 255 x 256 a channel: 16 bits hold it).
    const quint16* wy = down.Of(y);
    {
        const uchar* r = Slot(from);
        const quint16 w = wy[0];
        for (qsizetype i = 0; i < rowBytes; ++i)
            col[i] = quint16(w * r[i]);
    }
    for (int k = 1; k < taps; ++k)
    {
        const uchar* r = Slot(from + k);
        const quint16 w = wy[k];
        for (qsizetype i = 0; i < rowBytes; ++i)
            col[i] = quint16(col[i] + w * r[i]);
    }
    // Across: the covered pixels by their shares, rounded back to bytes.
    uchar* line = image->scanLine(y);
    for (int x = 0; x < size.width(); ++x)
    {
        const int f = across.first[size_t(x)], n = across.count[size_t(x)];
        const quint16* wx = across.Of(x);
        const quint16* c = col + size_t(f) * size_t(channels);
        if (channels == 4)
        {
            quint32 b = 0, g = 0, r = 0, a = 0;
            for (int k = 0; k < n; ++k, c += 4)
            {
                const quint32 w = wx[k];
                b += w * c[0];
                g += w * c[1];
                r += w * c[2];
                a += w * c[3];
            }
            uchar* px = line + x * 4;
            px[0] = uchar((b + 32768u) >> 16);
            px[1] = uchar((g + 32768u) >> 16);
            px[2] = uchar((r + 32768u) >> 16);
            px[3] = uchar((a + 32768u) >> 16);
        }
        else
        {
            quint32 v = 0;
            for (int k = 0; k < n; ++k)
                v += quint32(wx[k]) * c[k];
            line[x] = uchar((v + 32768u) >> 16);
        }
    }
}

// Averager i on a thread of its own, as the rows are decoded.
void MakeRowsAsDecoded(ScaleWork& work, int i)
{
    ScaleWork::Averager& a = work.each[i];
    while (a.next < work.image->height())
    {
        const int need = work.NeedsUpTo(a.next);
        if (work.produced.load() < need)
        {
            std::unique_lock lock(work.mutex);
            work.moved.wait(lock, [&] { return work.produced.load() >= need || work.stop.load(); });
            if (work.stop.load())
                return;
        }
        if (work.MakeRows(i, work.produced.load()))
            work.Release();
    }
}

// The decoding, once the caller has set libjpeg's error jump; the averaging too unless a thread
// of its own does it. False on a warning or a short read.
bool ReadScaled(Decoder& d, const QByteArray& data, ScaleWork& work)
{
    const QSize source = work.source;
    d.Prepare(data);
    jpeg_read_header(&d.info, TRUE);
    d.info.out_color_space = work.channels == 4 ? JCS_EXT_BGRX : JCS_GRAYSCALE;
    d.info.dct_method = JDCT_ISLOW;
    d.info.do_fancy_upsampling = TRUE;
    d.info.scale_num = 1;
    d.info.scale_denom = unsigned(work.reduction);
    jpeg_start_decompress(&d.info);
    if (QSize(int(d.info.output_width), int(d.info.output_height)) != source)
        return false;
    int decoded = 0;
    while (decoded < source.height())
    {
        // Slots are free up to ringRows past the first row still needed.
        int room = work.released.load() + work.ringRows - decoded;
        if (room <= 0)
        {
            std::unique_lock lock(work.mutex);
            work.moved.wait(lock, [&] { return work.released.load() + work.ringRows - decoded > 0; });
            room = work.released.load() + work.ringRows - decoded;
        }
        JSAMPROW rows[16];
        const int n = std::min({16, room, source.height() - decoded});
        for (int i = 0; i < n; ++i)
            rows[i] = work.Slot(decoded + i);
        const int read = int(jpeg_read_scanlines(&d.info, rows, JDIMENSION(n)));
        if (read <= 0 || d.failure.warned)
            return false;
        decoded += read;
        if (work.averagers > 0)
            work.Publish(work.produced, decoded);
        else
        {
            work.MakeRows(0, decoded);
            work.released.store(work.FirstNeeded());
        }
    }
    return !d.failure.warned && jpeg_finish_decompress(&d.info) && !d.failure.warned;
}
// ReadScaled with libjpeg's error jump set: false when libjpeg gave up.
bool ReadGuarded(Decoder& d, const QByteArray& data, ScaleWork& work)
{
    if (setjmp(d.failure.jump))
        return false;
    return ReadScaled(d, data, work);
}
} // namespace

bool DecodeJpegScaledTo(const QByteArray& data, const JpegLayout& layout, QSize size, QImage& out, bool twoThreads)
{
    const int reduction = JpegReductionFor(layout, size);
    const QSize source = JpegReducedSize(layout, reduction);
    if (size.isEmpty() || size.width() > source.width() || size.height() > source.height())
        return false;
    QImage image(size, layout.format);
    if (image.isNull())
        return false;
    ScaleWork work(reduction, source, image, layout.format == QImage::Format_RGB32 ? 4 : 1, twoThreads);
    std::vector<std::thread> averaging;
    for (int i = 0; i < work.averagers; ++i)
        averaging.emplace_back([&work, i] { MakeRowsAsDecoded(work, i); });
    Decoder d;
    const bool ok = ReadGuarded(d, data, work);
    jpeg_destroy_decompress(&d.info);
    if (!ok)
    {
        {
            std::lock_guard lock(work.mutex);
            work.stop = true;
        }
        work.moved.notify_all();
    }
    for (std::thread& t : averaging)
        t.join();
    if (!ok || !work.Done())
        return false;
    out = std::move(image);
    return true;
}
