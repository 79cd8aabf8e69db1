// The PDF module (libqvxpdf.so): PDF pages parsed and rendered with Poppler. Built apart from
// the programs so that Poppler and the libraries under it load only when PDF pages are wanted,
// not at start-up. Its one entry is qvx_pdf_module_v2 (base/ModuleEntries.h), a table of C
// functions; the program keeps the locking, the limits and the characters' scaling itself.
#include <QImage>

#include <PDFDoc.h>
#include <SplashOutputDev.h>
#include <Stream.h>
#include <poppler-qt6.h>
#include <splash/SplashBitmap.h>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "base/ModuleEntries.h"

namespace
{
// Where Poppler's complaints about damaged pages go (the program's log, not standard error).
std::atomic<void (*)(const char*)> g_log{nullptr};

void PopplerToLog(const QString& message, const QVariant&)
{
    if (auto log = g_log.load())
        log(message.toUtf8().constData());
}

struct PopplerPage
{
    std::unique_ptr<Poppler::Document> doc;
    std::unique_ptr<Poppler::Page> page;
    int dir = 0; // the direction of the page's lines as its /Rotate turns them
    // The same bytes as Poppler's own document, for rendering (made at the first render).
    const char* data = nullptr;
    size_t size = 0;
    std::unique_ptr<PDFDoc> raw;
};

// Page-sized pixel buffers handed back when their image goes, for the next rendering. A new
// page-sized block is a fresh mapping (the programs keep page-sized blocks out of the heap), and
// touching its pages for the first time costs about as much as a third of the rendering; the
// page left as the reader turns gives its buffer to the page read ahead. A few are kept, no more.
class CBufferPool
{
public:
    static constexpr size_t kMinBytes = size_t(1) << 20; // smaller ones come from the heap anyway
    static constexpr size_t kKept = 2;
    static constexpr size_t kHeader = 64; // the capacity, in front of the pixels (kept aligned)

    // A buffer of at least bytes (null when none can be had), as a QImage cleanup's info.
    static unsigned char* Take(size_t bytes)
    {
        unsigned char* block = nullptr;
        if (bytes >= kMinBytes)
        {
            std::lock_guard lock(Mutex());
            std::vector<unsigned char*>& free = Free();
            for (auto it = free.begin(); it != free.end(); ++it)
            {
                // Not much larger than asked: a poster's buffer is not held by a page of text.
                const size_t capacity = Capacity(*it);
                if (capacity >= bytes && capacity - bytes <= bytes / 4)
                {
                    block = *it;
                    free.erase(it);
                    break;
                }
            }
        }
        if (!block)
        {
            block = static_cast<unsigned char*>(std::malloc(kHeader + bytes));
            if (!block)
                return nullptr;
            std::memcpy(block, &bytes, sizeof bytes);
        }
        return block;
    }
    static unsigned char* Pixels(unsigned char* block) { return block + kHeader; }
    // QImage's cleanup: the image (and every copy sharing its pixels) has gone.
    static void Give(void* info)
    {
        auto* block = static_cast<unsigned char*>(info);
        if (Capacity(block) >= kMinBytes)
        {
            std::lock_guard lock(Mutex());
            std::vector<unsigned char*>& free = Free();
            free.push_back(block);
            if (free.size() <= kKept)
                return;
            block = free.front();
            free.erase(free.begin());
        }
        std::free(block);
    }

private:
    static size_t Capacity(const unsigned char* block)
    {
        size_t capacity = 0;
        std::memcpy(&capacity, block, sizeof capacity);
        return capacity;
    }
    // Never destroyed: images may go after the statics at exit.
    static std::mutex& Mutex()
    {
        static auto* mutex = new std::mutex;
        return *mutex;
    }
    static std::vector<unsigned char*>& Free()
    {
        static auto* free = new std::vector<unsigned char*>;
        return *free;
    }
};

// Splash draws a page onto transparent paper and, at the page's end, lays the paper under it in
// a pass of its own over the whole bitmap. Here that pass is left out: the paper goes under the
// page as it is copied out (LayPaperUnder), one pass over the pixels instead of two. The page is
// drawn in three bytes a pixel, as pdftoppm draws it: a quarter less memory to clear and draw
// into than four.
class CPageRenderer final : public SplashOutputDev
{
public:
    using SplashOutputDev::SplashOutputDev;
    void endPage() override {}
};

// One pixel of RGB drawn with coverage a, over white paper, opaque as Qt's RGB32: Splash's blend,
// each channel ((255 - a) * 255 + a * c) / 255 rounded as Splash rounds it.
inline quint32 OverPaper(const unsigned char* rgb, unsigned a)
{
    if (a == 255)
        return 0xFF000000u | quint32(rgb[0]) << 16 | quint32(rgb[1]) << 8 | rgb[2];
    if (a == 0)
        return 0xFFFFFFFFu;
    const unsigned under = (255 - a) * 255;
    quint32 out = 0xFF000000u;
    for (int i = 0; i < 3; ++i)
    {
        const unsigned x = under + a * rgb[i];
        out |= quint32((x + (x >> 8) + 0x80) >> 8) << (16 - 8 * i);
    }
    return out;
}

// One row of the page as drawn (RGB and its coverage) onto white paper, into a row of RGB32.
void LayPaperUnder(const unsigned char* rgb, const unsigned char* alpha, quint32* to, int width)
{
    int x = 0;
    // Most of a page is bare paper: eight pixels at a time where the coverage says so.
    for (; x + 8 <= width; x += 8)
    {
        quint64 run;
        std::memcpy(&run, alpha + x, sizeof run);
        if (run == 0)
        {
            for (int i = 0; i < 8; ++i)
                to[x + i] = 0xFFFFFFFFu;
            continue;
        }
        for (int i = x; i < x + 8; ++i)
            to[i] = OverPaper(rgb + 3 * i, alpha[i]);
    }
    for (; x < width; ++x)
        to[x] = OverPaper(rgb + 3 * x, alpha[x]);
}

// The renderer of the calling thread, kept from page to page so that its page-sized bitmap is
// drawn into again rather than made anew. Set up as Poppler's own renderToImage sets up its
// renderer for the hints the pages are opened with (antialiased text and vectors, no hinting,
// white paper), so the pixels are the same.
std::unique_ptr<SplashOutputDev> NewRenderer()
{
    SplashColor paper = {255, 255, 255};
    auto renderer = std::make_unique<CPageRenderer>(splashModeRGB8, 4, false, paper, true);
    renderer->setFontAntialias(true);
    renderer->setVectorAntialias(true);
    renderer->setFreeTypeHinting(false, false);
    return renderer;
}

SplashOutputDev& ThreadRenderer()
{
    thread_local std::unique_ptr<SplashOutputDev> renderer;
    if (!renderer)
        renderer = NewRenderer();
    return *renderer;
}

// A part of a page has a bitmap of its own size: a renderer apart from the thread's whole-page
// one, so that neither bitmap is made anew for the other's size.
SplashOutputDev& ThreadPartRenderer()
{
    thread_local std::unique_ptr<SplashOutputDev> renderer;
    if (!renderer)
        renderer = NewRenderer();
    return *renderer;
}

// A bitmap larger than a large screen's page (a print, a deep zoom) is not kept by a thread:
// its image takes it.
constexpr qint64 kKeptBitmapBytes = qint64(40) << 20;

// The direction a word runs in from its first and last characters' centres; fallback when it is
// one character or its boxes do not tell.
int WordDirection(const QRectF& first, const QRectF& last, int fallback)
{
    const QPointF d = last.center() - first.center();
    if (std::abs(d.x()) < 0.01 && std::abs(d.y()) < 0.01)
        return fallback;
    if (std::abs(d.x()) >= std::abs(d.y()))
        return d.x() > 0 ? 0 : 2;
    return d.y() > 0 ? 1 : 3;
}

// Poppler makes its global tables (encodings, name-to-Unicode maps) for the first document alive
// and drops them with the last: with one page's document at a time, every page would build them
// anew (most of the cost of taking a page's text). One empty document, never closed, keeps them
// for the life of the program.
const char kKeepAlive[] = "%PDF-1.4\n1 0 obj\n<</Type/Catalog/Pages 2 0 R>>\nendobj\n2 0 obj\n"
                          "<</Type/Pages/Kids[3 0 R]/Count 1>>\nendobj\n3 0 obj\n"
                          "<</Type/Page/Parent 2 0 R/MediaBox[0 0 1 1]>>\nendobj\nxref\n0 4\n"
                          "0000000000 65535 f \n0000000009 00000 n \n0000000054 00000 n \n"
                          "0000000105 00000 n \ntrailer\n<</Size 4/Root 1 0 R>>\nstartxref\n166\n%%EOF\n";

void KeepTablesAlive()
{
    static std::once_flag kept;
    std::call_once(kept, [] {
        // Deliberately never deleted (reachable through the static): no destruction at exit
        // while a worker may still be taking a page's text.
        static Poppler::Document* keep =
            Poppler::Document::loadFromData(QByteArray::fromRawData(kKeepAlive, sizeof kKeepAlive - 1)).release();
        // Poppler makes its colour profiles, shared by every page of every document, when the
        // first page state is made, without a lock: two pages first read on two threads at once
        // each make them and drop the other's (a double free). The first state is made here,
        // before any page is handed out, so every later one finds them made.
        if (keep)
            if (const std::unique_ptr<Poppler::Page> page = keep->page(0))
                (void)page->textList();
    });
}

void SetLog(void (*log)(const char*))
{
    static std::once_flag installed;
    g_log = log;
    std::call_once(installed, [] { Poppler::setDebugErrorFunction(PopplerToLog, QVariant()); });
    // Called as the module is taken into use: its one-time set-up (a millisecond) is done here,
    // on the thread that loads it, rather than on the way to the first page.
    KeepTablesAlive();
}

void* Open(const char* data, size_t size, int* locked)
{
    *locked = 0;
    KeepTablesAlive();
    auto pdf = std::make_unique<PopplerPage>();
    // The caller keeps the bytes until Close: no copy of them.
    pdf->doc = Poppler::Document::loadFromData(QByteArray::fromRawData(data, static_cast<qsizetype>(size)));
    if (!pdf->doc)
        return nullptr;
    // A page locked by a password is refused: there is nobody to ask for it.
    if (pdf->doc->isLocked())
    {
        *locked = 1;
        return nullptr;
    }
    if (pdf->doc->numPages() < 1)
        return nullptr;
    pdf->page = pdf->doc->page(0);
    if (!pdf->page)
        return nullptr;
    pdf->data = data;
    pdf->size = size;
    switch (pdf->page->orientation())
    {
    case Poppler::Page::Landscape: pdf->dir = 1; break;
    case Poppler::Page::UpsideDown: pdf->dir = 2; break;
    case Poppler::Page::Seascape: pdf->dir = 3; break;
    default: pdf->dir = 0; break;
    }
    pdf->doc->setRenderHint(Poppler::Document::Antialiasing);
    pdf->doc->setRenderHint(Poppler::Document::TextAntialiasing);
    return pdf.release();
}

void Close(void* page)
{
    delete static_cast<PopplerPage*>(page);
}

void PageInfo(void* page, double* width, double* height, int* direction, int* copyAllowed)
{
    const PopplerPage& pdf = *static_cast<PopplerPage*>(page);
    const QSizeF size = pdf.page->pageSizeF();
    *width = size.width();
    *height = size.height();
    *direction = pdf.dir;
    *copyAllowed = pdf.doc->okToCopy() ? 1 : 0;
}

// Whether the renderer left a bitmap of the mode it draws in, with its coverage.
bool Drawn(const SplashBitmap* bitmap)
{
    return bitmap && bitmap->getMode() == splashModeRGB8 && bitmap->getAlphaPtr() && bitmap->getWidth() > 0 &&
           bitmap->getHeight() > 0;
}

// The bitmap as drawn, paper laid under it, into rows of RGB32 width pixels wide (bytesPerLine
// apart); what the bitmap lacks of that (a rounded pixel of a part) is bare paper.
void CopyOut(SplashBitmap& bitmap, int width, int rows, unsigned char* pixels, qsizetype bytesPerLine)
{
    const int bw = std::min(width, bitmap.getWidth()), bh = std::min(rows, bitmap.getHeight());
    for (int y = 0; y < rows; ++y)
    {
        auto* row = reinterpret_cast<quint32*>(pixels + y * bytesPerLine);
        if (y < bh)
            LayPaperUnder(bitmap.getDataPtr() + qsizetype(y) * bitmap.getRowSize(),
                          bitmap.getAlphaPtr() + qsizetype(y) * bitmap.getWidth(), row, bw);
        std::fill(row + (y < bh ? bw : 0), row + width, 0xFFFFFFFFu);
    }
}

int Render(void* page, double dpiX, double dpiY, void* image)
{
    QImage& out = *static_cast<QImage*>(image);
    out = QImage();
    PopplerPage& pdf = *static_cast<PopplerPage*>(page);
    if (!pdf.raw)
    {
        // Owns the stream, not the bytes (the caller keeps them until Close).
        auto raw = std::make_unique<PDFDoc>(new MemStream(pdf.data, 0, static_cast<Goffset>(pdf.size), Object(objNull)));
        if (!raw->isOk() || raw->getNumPages() < 1)
            return 0;
        pdf.raw = std::move(raw);
    }
    SplashOutputDev& renderer = ThreadRenderer();
    renderer.startDoc(pdf.raw.get());
    pdf.raw->displayPageSlice(&renderer, 1, dpiX, dpiY, 0, false, true, false, -1, -1, -1, -1, nullptr, nullptr,
                              nullptr, nullptr, true);
    SplashBitmap* bitmap = renderer.getBitmap();
    if (!Drawn(bitmap))
        return 0;
    const int w = bitmap->getWidth(), h = bitmap->getHeight();
    const qsizetype bytesPerLine = qsizetype(w) * 4;
    const size_t bytes = size_t(bytesPerLine) * size_t(h);
    if (qint64(bitmap->getRowSize()) * h > kKeptBitmapBytes)
    {
        // Neither the bitmap nor the image is kept for the next page (a print, a deep zoom).
        out = QImage(w, h, QImage::Format_RGB32);
        if (!out.isNull())
            CopyOut(*bitmap, w, h, out.bits(), out.bytesPerLine());
        delete renderer.takeBitmap();
        return out.isNull() ? 0 : 1;
    }
    if (unsigned char* block = CBufferPool::Take(bytes))
    {
        // Into a buffer that has been drawn into before (a page-sized one).
        unsigned char* pixels = CBufferPool::Pixels(block);
        CopyOut(*bitmap, w, h, pixels, bytesPerLine);
        out = QImage(pixels, w, h, bytesPerLine, QImage::Format_RGB32, &CBufferPool::Give, block);
        if (out.isNull())
            CBufferPool::Give(block);
    }
    return out.isNull() ? 0 : 1;
}

int RenderRows(const char* data, size_t size, double dpiX, double dpiY, int top, int rows, int width,
               unsigned char* pixels, size_t bytesPerLine)
{
    if (top < 0 || rows < 1 || width < 1 || !pixels)
        return 0;
    KeepTablesAlive();
    // Owns the stream, not the bytes, which the caller keeps and nobody changes meanwhile.
    PDFDoc doc(new MemStream(data, 0, static_cast<Goffset>(size), Object(objNull)));
    if (!doc.isOk() || doc.getNumPages() < 1)
        return 0;
    SplashOutputDev& renderer = ThreadPartRenderer();
    renderer.startDoc(&doc);
    doc.displayPageSlice(&renderer, 1, dpiX, dpiY, 0, false, true, false, 0, top, width, rows, nullptr, nullptr,
                         nullptr, nullptr, true);
    SplashBitmap* bitmap = renderer.getBitmap();
    // The part's bitmap is the part asked, give or take a rounded pixel.
    const bool drawn = Drawn(bitmap);
    if (drawn)
        CopyOut(*bitmap, width, rows, pixels, qsizetype(bytesPerLine));
    // The document goes with this call: nothing of it may stay with the renderer.
    renderer.startDoc(nullptr);
    return drawn ? 1 : 0;
}

void Text(void* page, void* context, void (*each)(void*, unsigned, double, double, double, double, int, int))
{
    const PopplerPage& pdf = *static_cast<PopplerPage*>(page);
    // Poppler gives a run of Chinese text as one word; its per-character boxes are the layer.
    // Its boxes are on the page as rendered, /Rotate applied; each word's direction is its own.
    for (const std::unique_ptr<Poppler::TextBox>& word : pdf.page->textList())
    {
        const QList<uint> codes = word->text().toUcs4();
        const int n = static_cast<int>(codes.size());
        const int dir = n > 1 ? WordDirection(word->charBoundingBox(0), word->charBoundingBox(n - 1), pdf.dir) : pdf.dir;
        for (int i = 0; i < n; ++i)
        {
            QRectF box = word->charBoundingBox(i);
            if (box.isEmpty() && n > 1)
                continue;
            if (box.isEmpty())
                box = word->boundingBox();
            each(context, codes[i], box.left(), box.top(), box.right(), box.bottom(),
                 i == n - 1 && word->hasSpaceAfter() ? 1 : 0, dir);
        }
    }
}

const QvxPdfModuleV2 kTable = {QVX_PDF_MODULE_VERSION, sizeof(QvxPdfModuleV2), SetLog, Open, Close, PageInfo, Render,
                               Text,          RenderRows};
} // namespace

extern "C" __attribute__((visibility("default"))) const QvxPdfModuleV2* qvx_pdf_module_v2()
{
    return &kTable;
}
