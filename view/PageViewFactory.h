#pragma once
#include <functional>
#include <memory>

class CBook;
class CBookView;

// Which page view draws a book. It is what the book says of itself through its interface (a text
// layer or none), never its class, so a new kind of book needs no change here unless it needs a
// new way of being drawn.
enum class PageViewKind
{
    Image, // page images: scaled, cut, recognised
    Text,  // pages with a text layer: rendered at the size shown, text selected and marked
};
PageViewKind PageViewKindOf(const CBook& book);

// Makes the page view of a kind. The page-view core calls it whenever the book on display, or
// what that book is, differs from what its view was made for, and owns what it returns.
using PageViewMaker = std::function<std::unique_ptr<CBookView>(PageViewKind kind)>;

// The reader's own: CImageBookView for image books, CPdfBookView for books with a text layer.
std::unique_ptr<CBookView> MakePageView(PageViewKind kind);
