// A JPEG page decoded straight to the size it is shown at (JpegStrips.h, DecodeJpegScaledTo).
#include "book/platform/JpegStrips.h"

#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include "base/ThreadHandOff.h"
#include "book/platform/JpegDecoder.h"
#include "book/platform/PageImage.h"

using JpegDecoding::Decoder;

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
            {
                std::copy(w + skip, w + n, w);
                std::fill(w + (n - skip), w + maxTaps, quint16(0));
            }
            first[size_t(i)] = f + skip;
            count[size_t(i)] = n - skip;
        }
    }
    const quint16* Of(int i) const { return &weights[size_t(i) * size_t(maxTaps)]; }
};
} // namespace

namespace
{
// What a decode straight to size works with, made before libjpeg may jump out of the decoding
// (nothing there has a destructor a jump would skip). The source rows pass through a ring: row r
// lives in slot r % ringRows, so a row is decoded once and dropped once no output row needs it.
// The output rows are made in parts: one part, all rows on the decoding thread; or kParts parts,
// each taking every kParts-th block of rows: the first made by the decoding thread as it goes,
// the others by helpers beside it (or by the decoding thread too, when no helper is free).
// Averaging costs about as much as decoding, so one helper halves the clock; each further one
// costs more processor time in moving rows between processors than it saves. produced and
// released tell each side how far the others have come. A helper is woken only once a batch of
// rows past its need is ready, so the hand-off costs a few wake-ups a page, not one per band.
constexpr int kParts = 2;
constexpr int kBlockRows = 32;
constexpr int kHelperBatchRows = 64;
// Helpers at once (the reader's workers and a tool's pages); a page that finds none free makes
// that part itself.
constexpr int kMaxHelpers = 6;

struct ScaleWork
{
    int reduction;
    QSize source;
    int channels;
    AreaTaps across, down;
    qsizetype rowBytes;
    int parts;
    int ringRows;
    std::vector<uchar> ring; // source rows as decoded
    QImage* image;
    struct Part
    {
        std::vector<quint16> column; // one output row, before its horizontal pass; zeros past its end
        int next = 0;                // the next output row it makes
        bool helped = false;         // on a helper, else on the decoding thread
        int wants = std::numeric_limits<int>::max(); // under mutex: its helper sleeps for this many rows
        bool finished = false;                       // under mutex: its helper is done
    };
    Part each[kParts];
    std::atomic<int> needs[kParts]; // the first source row each part still needs
    std::atomic<int> produced{0};   // source rows decoded
    std::atomic<int> released{0};   // source rows below this are needed no more
    std::atomic<bool> stop{false};  // the decoding failed
    std::mutex mutex;
    std::condition_variable rowsReady, roomMade, helpersDone;
    bool decoderWaits = false; // under mutex: the decoder sleeps for room in the ring

    ScaleWork(int reduction_, QSize source_, QImage& image_, int channels_, bool threads)
        : reduction(reduction_), source(source_), channels(channels_), across(source_.width(), image_.width()),
          down(source_.height(), image_.height()), rowBytes(qsizetype(source_.width()) * channels_),
          parts(threads ? kParts : 1), ringRows(RingRows(down, source_.height(), image_.height(), parts)),
          ring(size_t(rowBytes) * size_t(ringRows)), image(&image_)
    {
        for (int i = 0; i < kParts; ++i)
        {
            each[i].column.assign(static_cast<size_t>(rowBytes) + size_t(across.maxTaps) * size_t(channels_), 0);
            each[i].next = i < parts ? std::min(i * kBlockRows, image_.height()) : image_.height();
            needs[i] = each[i].next < image_.height() ? down.first[size_t(each[i].next)] : source_.height();
        }
    }
    // Room for every part's next block and a helper's batch past it, however far the source rows
    // of a block reach.
    static int RingRows(const AreaTaps& down, int from, int to, int parts)
    {
        const double step = double(from) / std::max(1, to);
        const int span = parts > 1 ? int(std::ceil((parts * kBlockRows + 2) * step)) + kHelperBatchRows : 32;
        return std::max(48, span + down.maxTaps + 16);
    }
    uchar* Slot(int row) { return ring.data() + size_t(row % ringRows) * size_t(rowBytes); }
    bool Done() const
    {
        return std::all_of(std::begin(each), std::end(each), [&](const Part& a) { return a.next >= image->height(); });
    }
    // The source rows output row y needs end here.
    int NeedsUpTo(int y) const { return down.first[size_t(y)] + down.count[size_t(y)]; }
    // The row a part makes after y: the next one, or the first of its next block.
    int After(int y) const
    {
        if (parts == 1 || (y + 1) % kBlockRows != 0)
            return y + 1;
        return y + 1 + (parts - 1) * kBlockRows;
    }
    void MakeRow(int y, quint16* column);
    // Part i makes the rows whose source rows have all been decoded; says whether it made any.
    bool MakeRows(int i, int decoded)
    {
        Part& a = each[i];
        bool made = false;
        for (; a.next < image->height() && NeedsUpTo(a.next) <= decoded; a.next = After(a.next), made = true)
            MakeRow(a.next, a.column.data());
        needs[i] = a.next < image->height() ? down.first[size_t(a.next)] : source.height();
        return made;
    }
    int FirstNeeded() const
    {
        int first = source.height();
        for (int i = 0; i < kParts; ++i)
            first = std::min(first, needs[i].load());
        return first;
    }
    // Under the lock, so that the last word is always the least row any part still needs; says
    // whether the decoder sleeps for it.
    bool Release()
    {
        std::lock_guard lock(mutex);
        released.store(FirstNeeded());
        return decoderWaits;
    }
};

// One output row of BGRX pixels from its column sums. Two channels a 64-bit word, each lane 32
// bits: a sum of shares (out of 256) times 16-bit values stays below 2^32, so the lanes never
// carry into each other. The fourth byte is libjpeg's filler, 0xFF, which a whole pixel's shares
// keep. With Taps, every pixel takes that many taps, the missing ones of no weight (the column is
// padded past its end), so the loop has no count to follow; 0: each pixel its own count.
template <int Taps>
void AcrossColour(const quint16* col, uchar* line, int width, const AreaTaps& across)
{
    constexpr quint64 kLanes = 0x0000FFFF0000FFFFull;
    const int* first = across.first.data();
    const int* count = across.count.data();
    for (int x = 0; x < width; ++x)
    {
        const quint16* wx = across.Of(x);
        const quint16* c = col + size_t(first[x]) * 4;
        const int n = Taps > 0 ? Taps : count[x];
        quint64 br = 0, g = 0;
        for (int k = 0; k < n; ++k, c += 4)
        {
            quint64 v;
            std::memcpy(&v, c, sizeof v);
            const quint64 w = wx[k];
            br += w * (v & kLanes);
            g += w * ((v >> 16) & 0xFFFFu);
        }
        uchar* px = line + x * 4;
        px[0] = uchar(((br & 0xFFFFFFFFu) + 32768u) >> 16);
        px[1] = uchar((g + 32768u) >> 16);
        px[2] = uchar(((br >> 32) + 32768u) >> 16);
        px[3] = 0xFF;
    }
}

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
    if (channels == 4)
    {
        switch (across.maxTaps)
        {
        case 2: AcrossColour<2>(col, line, size.width(), across); return;
        case 3: AcrossColour<3>(col, line, size.width(), across); return;
        case 4: AcrossColour<4>(col, line, size.width(), across); return;
        default: AcrossColour<0>(col, line, size.width(), across); return;
        }
    }
    for (int x = 0; x < size.width(); ++x)
    {
        const int n = across.count[size_t(x)];
        const quint16* wx = across.Of(x);
        const quint16* c = col + across.first[size_t(x)];
        quint32 v = 0;
        for (int k = 0; k < n; ++k)
            v += quint32(wx[k]) * c[k];
        line[x] = uchar((v + 32768u) >> 16);
    }
}

// Part i on a helper, a thread of Qt's pool, as the rows are decoded: it sleeps until a batch of
// rows past what it needs has come (or the page's end), so the decoder rarely has to wake it.
void MakeRowsAsDecoded(ScaleWork& work, int i)
{
    ScaleWork::Part& a = work.each[i];
    while (a.next < work.image->height())
    {
        const int need = work.NeedsUpTo(a.next);
        if (work.produced.load() < need)
        {
            const int want = std::min(work.source.height(), need + kHelperBatchRows);
            std::unique_lock lock(work.mutex);
            a.wants = want;
            work.rowsReady.wait(lock, [&] { return work.produced.load() >= want || work.stop.load(); });
            a.wants = std::numeric_limits<int>::max();
            if (work.stop.load())
                return;
        }
        if (work.MakeRows(i, work.produced.load()) && work.Release())
            work.roomMade.notify_all();
    }
}

// The decoding, once the caller has set libjpeg's error jump, and the parts no helper makes.
// False on a warning or a short read.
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
        // Slots are free up to ringRows past the first row still needed; the decoder waits for a
        // band's room at once rather than for each row a helper lets go.
        const int band = std::min(16, source.height() - decoded);
        int room = work.released.load() + work.ringRows - decoded;
        if (room < band)
        {
            std::unique_lock lock(work.mutex);
            work.decoderWaits = true;
            work.roomMade.wait(lock, [&] { return work.released.load() + work.ringRows - decoded >= band; });
            work.decoderWaits = false;
            room = work.released.load() + work.ringRows - decoded;
        }
        JSAMPROW rows[16];
        const int n = std::min(band, room);
        for (int i = 0; i < n; ++i)
            rows[i] = work.Slot(decoded + i);
        const int read = int(jpeg_read_scanlines(&d.info, rows, JDIMENSION(n)));
        if (read <= 0 || d.failure.warned)
            return false;
        decoded += read;
        bool wake = false, own = false;
        {
            std::lock_guard lock(work.mutex);
            work.produced.store(decoded);
            for (int i = 0; i < work.parts; ++i)
            {
                wake = wake || (work.each[i].helped && decoded >= work.each[i].wants);
                own = own || !work.each[i].helped;
            }
        }
        if (wake)
            work.rowsReady.notify_all();
        if (own)
        {
            for (int i = 0; i < work.parts; ++i)
                if (!work.each[i].helped)
                    work.MakeRows(i, decoded);
            work.Release();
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

QThreadPool& HelperPool()
{
    // Kept for the process, as the strips' pool; its threads stay a while between pages, so a
    // page costs no thread start.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(kMaxHelpers);
        return p;
    }();
    return *pool;
}
} // namespace

bool DecodeJpegScaledTo(const QByteArray& data, const JpegLayout& layout, QSize size, QImage& out, bool twoThreads)
{
    const int reduction = JpegReductionFor(layout, size);
    const QSize source = JpegReducedSize(layout, reduction);
    if (size.isEmpty() || size.width() > source.width() || size.height() > source.height())
        return false;
    QImage image = NewPageImage(size, layout.format);
    if (image.isNull())
        return false;
    // Shared with the helpers, which may still be leaving when the decoder is done.
    auto work = std::make_shared<ScaleWork>(reduction, source, image, layout.format == QImage::Format_RGB32 ? 4 : 1,
                                            twoThreads);
    for (int i = 1; i < work->parts; ++i)
    {
        // Every helper busy (several pages at once): the decoding thread makes that part as well.
        ThreadHandOff::Post([&] {
            work->each[i].helped = HelperPool().tryStart(ThreadHandOff::Received(std::function<void()>([work, i] {
                MakeRowsAsDecoded(*work, i);
                std::lock_guard lock(work->mutex);
                work->each[i].finished = true;
                work->helpersDone.notify_all();
            })));
        });
    }
    Decoder d;
    const bool ok = ReadGuarded(d, data, *work);
    jpeg_destroy_decompress(&d.info);
    {
        std::unique_lock lock(work->mutex);
        if (!ok)
        {
            work->stop = true;
            work->rowsReady.notify_all();
        }
        work->helpersDone.wait(lock, [&] {
            return std::all_of(std::begin(work->each), std::end(work->each),
                               [](const ScaleWork::Part& a) { return !a.helped || a.finished; });
        });
    }
    if (!ok || !work->Done())
        return false;
    out = std::move(image);
    return true;
}
