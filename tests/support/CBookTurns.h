#pragma once
#include <memory>

#include "base/PageAddress.h"
#include "book/CBook.h"
#include "book/PageDelivery.h"
#include "book/platform/CAnnContainer.h"
#include "book/platform/CPageLoader.h"

// Drives a book as the page view does, for the book model's own tests: the navigation call
// decides, the page comes through a page loader's synchronous call, and on arrival the page's
// layer is read and handed to the book as the view's (TakeLayer gives it back; the next call
// that leaves the page stores it). Result: 1 when a page was decided and loaded, else 0.
class CBookTurns
{
public:
    int operator()(CBook& book, int (CBook::*op)()) { return Arrive(book, (book.*op)()); }
    int Page(CBook& book, const QString& currentAnnotationEntry, const QString& targetImageEntry)
    {
        return Arrive(book, book.GetPage(currentAnnotationEntry, targetImageEntry));
    }
    // Goes to the page of entry as the window's go-to does: 1 loaded, 0 no such page, -1 the page
    // is there but did not load.
    int GoTo(CBook& book, const QString& entry)
    {
        const QString current = book.CurrentAnnotationEntry();
        int section = 0;
        const int page = SectionAndPageFromEntryName(entry, section);
        book.SetSection(section);
        book.SetPageNo(page);
        if (book.GetPage(current, entry) != 1)
            return 0;
        return Arrive(book, 1) == 1 ? 1 : -1;
    }
    // The answer of the last page loaded (status, decoded image, parsed PDF page).
    const LoadedPage& Last() const { return m_last; }
    CPageLoader& Loader() { return m_loader; }

private:
    int Arrive(CBook& book, int decided)
    {
        if (decided != 1)
            return 0;
        m_last = LoadDecidedPage(book, m_loader);
        if (!m_last.IsLoaded())
            return 0;
        std::unique_ptr<CAnnContainer> layer = book.ExtractAnnotation(m_last.request.layerEntry);
        if (layer)
            book.HandLayer(std::move(layer));
        return 1;
    }

    CPageLoader m_loader{1};
    LoadedPage m_last;
};
