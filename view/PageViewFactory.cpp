#include "view/PageViewFactory.h"

#include "book/CBook.h"
#include "view/CImageBookView.h"
#include "view/CPdfBookView.h"

PageViewKind PageViewKindOf(const CBook& book)
{
    return book.HasTextLayer() ? PageViewKind::Text : PageViewKind::Image;
}

std::unique_ptr<CBookView> MakePageView(PageViewKind kind)
{
    if (kind == PageViewKind::Text)
        return std::make_unique<CPdfBookView>();
    return std::make_unique<CImageBookView>();
}
