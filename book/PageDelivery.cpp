/*
 * Builds the loader request from the book's current position and feeds the answer back into the
 * book. The synchronous path chains both steps and returns the page whether or not it loaded.
 */
#include "book/PageDelivery.h"

#include "book/CBook.h"
#include "book/platform/CPageLoader.h"

PageRequest CurrentPageRequest(const CBook& book)
{
    const PageCode code = MakePageCode(book.GetSection(), book.GetPageNo());
    PageRequest request;
    request.book = book.PageSource();
    request.entry = PageImageEntryName(code);
    request.section = book.GetSection();
    request.page = book.GetPageNo();
    request.layerEntry = AnnotationEntryName(code);
    request.marksEntry = PdfMarkEntryName(code);
    return request;
}

bool TakeDeliveredPage(CBook& book, const LoadedPage& page)
{
    // Runs before the status check, so the book is handed failed answers too.
    book.AdoptLoadedPage(page);
    if (!page.IsLoaded())
    {
        // Failures other than a decode failure pass 0 in place of the loader's code.
        book.CandidateFailed(page.status == LoadedPage::DecodeFailed ? page.loaderCode : 0);
        if (page.status == LoadedPage::Unreadable)
        {
            book.NoteUnreadable();
            book.PageUnreadable(page.request.entry);
        }
        return false;
    }
    book.ExtractPdfMark(page.request.marksEntry);
    return true;
}

LoadedPage LoadDecidedPage(CBook& book, CPageLoader& loader)
{
    const LoadedPage page = loader.LoadNow(CurrentPageRequest(book));
    TakeDeliveredPage(book, page);
    return page;
}
