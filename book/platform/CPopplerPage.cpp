// The PDF module (libqvxpdf.so): PDF pages parsed and rendered with Poppler. Built apart from
// the programs so that Poppler and the libraries under it load only when PDF pages are wanted,
// not at start-up. Its one entry is qvx_pdf_module_v1 (base/ModuleEntries.h), a table of C
// functions; the program keeps the locking, the limits and the characters' scaling itself.
#include <QImage>

#include <poppler-qt6.h>
#include <atomic>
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
};

void SetLog(void (*log)(const char*))
{
    static std::once_flag installed;
    g_log = log;
    std::call_once(installed, [] { Poppler::setDebugErrorFunction(PopplerToLog, QVariant()); });
}

void* Open(const char* data, size_t size)
{
    auto pdf = std::make_unique<PopplerPage>();
    // The caller keeps the bytes until Close: no copy of them.
    pdf->doc = Poppler::Document::loadFromData(QByteArray::fromRawData(data, static_cast<qsizetype>(size)));
    // A locked (password-protected) page is refused like a damaged one: there is nobody to ask.
    if (!pdf->doc || pdf->doc->isLocked() || pdf->doc->numPages() < 1)
        return nullptr;
    pdf->page = pdf->doc->page(0);
    if (!pdf->page)
        return nullptr;
    pdf->doc->setRenderHint(Poppler::Document::Antialiasing);
    pdf->doc->setRenderHint(Poppler::Document::TextAntialiasing);
    return pdf.release();
}

void Close(void* page)
{
    delete static_cast<PopplerPage*>(page);
}

void PageSize(void* page, double* width, double* height)
{
    const QSizeF size = static_cast<PopplerPage*>(page)->page->pageSizeF();
    *width = size.width();
    *height = size.height();
}

int Render(void* page, double dpiX, double dpiY, void* image)
{
    QImage& out = *static_cast<QImage*>(image);
    out = static_cast<PopplerPage*>(page)->page->renderToImage(dpiX, dpiY);
    return out.isNull() ? 0 : 1;
}

void Text(void* page, void* context,
          void (*each)(void*, unsigned, double, double, double, double, int))
{
    // Poppler gives a run of Chinese text as one word; its per-character boxes are the layer.
    for (const std::unique_ptr<Poppler::TextBox>& word : static_cast<PopplerPage*>(page)->page->textList())
    {
        const QList<uint> codes = word->text().toUcs4();
        const int n = static_cast<int>(codes.size());
        for (int i = 0; i < n; ++i)
        {
            QRectF box = word->charBoundingBox(i);
            if (box.isEmpty() && n > 1)
                continue;
            if (box.isEmpty())
                box = word->boundingBox();
            each(context, codes[i], box.left(), box.top(), box.right(), box.bottom(),
                 i == n - 1 && word->hasSpaceAfter() ? 1 : 0);
        }
    }
}

const QvxPdfModuleV1 kTable = {QVX_PDF_MODULE_VERSION, sizeof(QvxPdfModuleV1), SetLog, Open, Close, PageSize, Render, Text};
} // namespace

extern "C" __attribute__((visibility("default"))) const QvxPdfModuleV1* qvx_pdf_module_v1()
{
    return &kTable;
}
