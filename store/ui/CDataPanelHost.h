#pragma once
#include <QString>

class CBookMarkStore;
class CBookShelfStore;
struct CBookShelfItem;

// What the bookmark and shelf panels need from the window around them. The main frame
// implements it over its document, reader view and page bar; tests implement it with a recorder.
// The panels never see the frame or the document classes themselves. GUI thread only.
//
// Page numbers are the page bar's: 0 contents, 1 "我的书签", 2 "离线书架", 3 "在线书架".
class CDataPanelHost
{
public:
    enum Page
    {
        PageContents = 0,
        PageBookMarks = 1,
        PageOfflineShelf = 2,
        PageOnlineShelf = 3,
    };

    virtual ~CDataPanelHost() = default;

    // Whether the active document holds an open book.
    virtual bool HasOpenBook() const = 0;
    // The open book's bookmark store; nullptr while no book is open or the book has not made it
    // yet (the bookmark list then tries again at its next timer tick).
    virtual CBookMarkStore* ActiveBookMarkStore() const = 0;
    // The shelf store of a kind (1 offline, 2 online); nullptr while there is no document.
    virtual CBookShelfStore* ShelfStore(int kind) const = 0;
    // The page now in front in the page bar.
    virtual int ActivePage() const = 0;
    // Brings a page of the page bar to the front.
    virtual void ShowPanel(int page) = 0;

    // The document's AddBookMark for the page on display: 0 when no book is open, else 1. The
    // document reaches back to CBookMarkPanel::AddBookMark to put it into the list and store.
    virtual int AddBookMark(const QString& name) = 0;
    // The list removed bookmarks from the open book's store (delete, clear): the book stores
    // its list at once, so a removal survives a crash like an addition does.
    virtual void BookMarksChanged() = 0;
    // The reader view's GoToPage with a page image entry name ("T00001_00.WQP").
    virtual void GoToPage(const QString& entry) = 0;

    // Reopening a shelf entry: the frame's close-book command, then the document's local or
    // online open.
    virtual void CloseBook() = 0;
    virtual void OpenLocalBook(const QString& path, int kind) = 0;
    virtual void OpenOnlineBook(const QString& address, const QString& bookId, int kind) = 0;
};
