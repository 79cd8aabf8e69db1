// The page at full resolution for one use (a cut, a print, a recognition), while the pages shown
// are kept only at the size they are shown.
#include "book/platform/CPageLoader.h"

#include <atomic>

LoadedPage CPageLoader::FullPage(PageRequest request)
{
    request.displaySize = QSize();
    request.rotation = 0;
    request.layerEntry.clear();
    request.marksEntry.clear();
    request.sequence = ++m_sequence;
    LoadedPage page;
    if (CacheAnswers(request, page))
        return page;
    // An online page is decoded again from the bytes fetched for it: no network here.
    if (const LoadedPage* kept = m_cache.Find(PageKey::Of(request)); kept && !kept->fetched.isEmpty())
    {
        page.request = request;
        const int r = m_syncDecoder.LoadMemory(kept->fetched, page.image, request.resolution, 1);
        page.status = r == CPagewrightImage::LoadOk ? LoadedPage::Loaded : LoadedPage::DecodeFailed;
        page.loaderCode = r == CPagewrightImage::LoadOk ? 0 : r;
        page.pageSize = page.image.size();
        return page;
    }
    const std::atomic<bool> never{false};
    return Produce(request, LoadedPage(), m_syncReader, m_syncDecoder, never, {});
}
