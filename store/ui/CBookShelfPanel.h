#pragma once
#include <QWidget>

#include "store/CBookShelfItem.h"

class CBookShelfListBox;
class CBookShelfStore;
class CDataPanelHost;
class CBook;

// A shelf page of the page bar: "离线书架" (kind 1, page 2) or "在线书架" (kind 2, page 3), the
// shelf list filling the whole panel. The list fills itself once through timer 104; later
// changes come through AddItem, UpdateItem and the list's own commands, each under the shelf
// lock (CShelfLock, "MutexToProtectDatabase0000", at most 10000 ms). A wait that runs out
// skips the change without a word. GUI thread only.
class CBookShelfPanel : public QWidget
{
    Q_OBJECT
public:
    CBookShelfPanel(int kind, CDataPanelHost* host, QWidget* parent = nullptr);

    int Kind() const { return m_kind; }
    // The page bar page of this shelf: 2 offline, 3 online.
    int Page() const;
    CBookShelfListBox* ListBox() const { return m_list; }

    // Appends a row for a new entry, or refreshes the row already there for that bookId; 1 (also
    // when the wait for the lock ran out and nothing was added).
    int AddItem(const CBookShelfItem& item);
    // Replaces the entry of the first row with the same bookId in place (same row, same row
    // text); no such row: nothing. 1 either way.
    int UpdateItem(const CBookShelfItem& item);

    // Puts an opened book on this shelf: the store adds or updates the entry, the list follows
    // (AddItem for a new entry, UpdateItem otherwise). bringToFront also brings the page to the
    // front (the document's path); the frame's timer 105 leaves the page bar as it is. Returns
    // the store's answer (1 new entry, 0 updated).
    int PlaceBook(CBookShelfStore& store, const CBookShelfItem& item, bool bringToFront);

    // A shelf entry for an opened book: the book gives id, name, author, publisher and page
    // count; the document the location, the path or address it was opened with, the kind code
    // and whether it is an online book. Borrow and due dates stay empty.
    static CBookShelfItem MakeItem(const CBook& book, const QString& location,
                                   const QString& openedWith, int kind, bool online);

private:
    int m_kind;
    CDataPanelHost* m_host;
    CBookShelfListBox* m_list;
};
