// The PDF module (libqvxpdf.so): PDF pages parsed and rendered with Poppler. Built apart from
// the programs so that Poppler and the libraries under it load only when PDF pages are wanted,
// not at start-up. Its one entry is qvx_pdf_module_v1 (base/ModuleEntries.h), a table of C
// functions; the program keeps the locking, the limits and the characters' scaling itself.
#include <QImage>

#include <poppler-qt6.h>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>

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
};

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

int Render(void* page, double dpiX, double dpiY, void* image)
{
    QImage& out = *static_cast<QImage*>(image);
    out = static_cast<PopplerPage*>(page)->page->renderToImage(dpiX, dpiY);
    return out.isNull() ? 0 : 1;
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

const QvxPdfModuleV1 kTable = {QVX_PDF_MODULE_VERSION, sizeof(QvxPdfModuleV1), SetLog, Open, Close, PageInfo, Render, Text};
} // namespace

extern "C" __attribute__((visibility("default"))) const QvxPdfModuleV1* qvx_pdf_module_v1()
{
    return &kTable;
}
