/*
 * Fills a loaded page's full image and display image, either by taking over a decoded rendering or
 * by rendering the PDF afresh. The full image is kept unturned, so one rendering can serve several
 * rotations. The outcome is left in the page's status, and the display image is made last from
 * whichever full image was obtained.
 */
#include "book/platform/PdfForDisplay.h"

#include <QTransform>

#include "book/platform/CPagewrightImage.h"

void RenderPdfForDisplay(LoadedPage& page, const LoadedPage& decoded, const CPageLoader::Finisher& finish,
                         const std::atomic<bool>& cancelled, int parts, const CPdfPageDocument::RunParts& run)
{
    const PageRequest& r = page.request;
    const bool display = r.displaySize.isValid() && !r.displaySize.isEmpty();
    // For a 600 by 800 display at rotation 90 the page is rendered 800 by 600; the turn at the end
    // gives 600 by 800.
    const QSize unturned = !display ? QSize() : r.rotation % 180 != 0 ? r.displaySize.transposed() : r.displaySize;
    // Already rendered and finished so (the request differs only in what is attached).
    if (display && !decoded.scaled.isNull() && decoded.image.size() == unturned &&
        decoded.request.options == r.options && decoded.request.background == r.background)
    {
        page.image = decoded.image;
    }
    else if (cancelled)
    {
        // Reached only when no rendering could be reused, so a reusable page is delivered even
        // after a cancel.
        page.status = LoadedPage::Cancelled;
        return;
    }
    else
    {
        page.image = QImage();
        const double dpi = r.resolution > 0 ? r.resolution : 96.0;
        const int code = display ? page.pdf->RenderSized(unturned, page.image, parts, run) : page.pdf->Render(dpi, dpi, page.image, nullptr);
        if (code != CPagewrightImage::LoadOk)
        {
            page.status = LoadedPage::DecodeFailed;
            page.loaderCode = code;
            page.image = QImage();
            return;
        }
        if (display && finish)
            finish(page.image, r);
    }
    page.status = LoadedPage::Loaded;
    // Without a turn both images share one pixel buffer, as QImage copies on write.
    page.scaled = !display ? QImage() : r.rotation % 360 != 0 ? page.image.transformed(QTransform().rotate(r.rotation)) : page.image;
}
