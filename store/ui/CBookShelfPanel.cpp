/*
 * Holds one shelf list and keeps its rows in step when a book is put on the shelf. PlaceBook
 * changes the store first and lets its answer choose between AddItem and UpdateItem; both look for
 * the row by bookId and change it only with the shelf lock held. MakeItem turns an opened book
 * into the entry these methods take.
 */
#include "store/ui/CBookShelfPanel.h"

#include <QVBoxLayout>

#include "book/CBook.h"
#include "store/CBookShelfStore.h"
#include "store/CShelfLock.h"
#include "store/ui/CBookShelfListBox.h"
#include "store/ui/CDataPanelHost.h"
#include "kit/CommandIds.h"

CBookShelfPanel::CBookShelfPanel(int kind, CDataPanelHost* host, QWidget* parent)
    : QWidget(parent), m_kind(kind), m_host(host), m_list(new CBookShelfListBox(kind, host, this))
{
    setObjectName(kind == ShelfOnline ? QStringLiteral("online-shelf-panel")
                                      : QStringLiteral("offline-shelf-panel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_list);
    // Only the timer is started here, so building the panel does not wait for the shelf lock.
    m_list->StartFillTimer();
}

int CBookShelfPanel::Page() const
{
    return m_kind == ShelfOnline ? CDataPanelHost::PageOnlineShelf
                                 : CDataPanelHost::PageOfflineShelf;
}

int CBookShelfPanel::AddItem(const CBookShelfItem& item)
{
    const CShelfLock lock(m_list->LockTimeout());
    if (!lock.IsLocked())
        return 1;
    // The store drops an entry another running copy deleted while this list still shows it; the
    // book put back then keeps its one row.
    const int row = m_list->FindBookId(item.bookId);
    if (row >= 0)
        m_list->SetRowItem(row, item);
    else
        m_list->AppendRow(item);
    return 1;
}

int CBookShelfPanel::UpdateItem(const CBookShelfItem& item)
{
    const CShelfLock lock(m_list->LockTimeout());
    if (!lock.IsLocked())
        return 1;
    // Before the first fill there is no row to find; an entry coming through PlaceBook is already
    // in the store by then, and the fill reads it from there.
    const int row = m_list->FindBookId(item.bookId);
    if (row >= 0)
        m_list->SetRowItem(row, item);
    return 1;
}

int CBookShelfPanel::PlaceBook(CBookShelfStore& store, const CBookShelfItem& item,
                               bool bringToFront)
{
    const int added = store.AddOrUpdate(item);
    // Any answer but 1 goes to UpdateItem, which does not append a row.
    if (added == 1)
        AddItem(item);
    else
        UpdateItem(item);
    if (bringToFront && m_host)
        m_host->ShowPanel(Page());
    return added;
}

// The bookId set here is what FindBookId later compares. An online book with an empty
// ServiceBookId falls back to GetIdentifier.
CBookShelfItem CBookShelfPanel::MakeItem(const CBook& book, const QString& location,
                                         const QString& openedWith, int kind, bool online)
{
    CBookShelfItem item;
    // An online entry is reopened by the service's id of the book, which the descriptor's
    // identifier need not equal.
    item.bookId = online && !book.ServiceBookId().isEmpty() ? book.ServiceBookId() : book.GetIdentifier();
    item.bookName = book.GetTitle();
    item.author = book.GetCreator();
    item.publishHouse = book.GetPublisher();
    item.totalPage = book.GetPageCount();
    item.path = location;
    // Despite its name, this field takes what the book was opened with; the book's own title is in
    // bookName.
    item.title = openedWith;
    item.bookType = kind;
    item.type = online ? QStringLiteral("OnLine") : QStringLiteral("OffLine");
    return item;
}
