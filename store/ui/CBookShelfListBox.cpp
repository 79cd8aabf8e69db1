/*
 * Shows one shelf's entries and runs the commands on them: delete, clear, details, return of a
 * loan and reopening. A one-second timer copies the store's entries into rows under the shelf
 * lock, then stops. Menu choices and row keys are routed to OnCommand and on to the private
 * handlers, while activating a row calls Reopen. Handlers that remove entries change the store
 * before the rows. Delete and clear pick the store by the page in front, the loan return by the
 * list's own kind.
 */
#include "store/ui/CBookShelfListBox.h"

#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTimerEvent>

#include "book/CBook.h"
#include "base/CUserPrompt.h"
#include "store/CBookShelfStore.h"
#include "store/CShelfLock.h"
#include "service/CLoanStore.h"
#include "service/CServiceExchange.h"
#include "store/ui/CBookInfoDialog.h"
#include "store/ui/CBookShelfRowDelegate.h"
#include "store/ui/ListRows.h"
#include "store/ui/CDataPanelHost.h"
#include "kit/CommandIds.h"

CBookShelfListBox::CBookShelfListBox(int kind, CDataPanelHost* host, QWidget* parent)
    : QListWidget(parent), m_kind(kind), m_host(host)
{
    setObjectName(kind == ShelfOnline ? QStringLiteral("online-shelf-list")
                                      : QStringLiteral("offline-shelf-list"));
    setItemDelegate(new CBookShelfRowDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSortingEnabled(false);
    // The right button press shows the menu itself; no second menu from the context-menu event.
    setContextMenuPolicy(Qt::PreventContextMenu);
    connect(this, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { Reopen(row(item)); });
}

CBookShelfListBox::~CBookShelfListBox() = default;

int CBookShelfListBox::AppendRow(const CBookShelfItem& item)
{
    auto* entry = new QListWidgetItem(CBookShelfRowDelegate::DisplayName(item), this);
    entry->setData(ItemRole, QVariant::fromValue(item));
    return count() - 1;
}

CBookShelfItem CBookShelfListBox::RowItem(int row) const
{
    const QListWidgetItem* entry = item(row);
    return entry ? entry->data(ItemRole).value<CBookShelfItem>() : CBookShelfItem();
}

bool CBookShelfListBox::HasRowItem(int row) const
{
    const QListWidgetItem* entry = item(row);
    return entry && entry->data(ItemRole).canConvert<CBookShelfItem>();
}

void CBookShelfListBox::SetRowItem(int row, const CBookShelfItem& value)
{
    // The parameter is called value because one called item would hide QListWidget::item, which
    // this lookup needs.
    if (QListWidgetItem* entry = item(row))
        entry->setData(ItemRole, QVariant::fromValue(value));
}

void CBookShelfListBox::RemoveRow(int row)
{
    delete takeItem(row);
}

void CBookShelfListBox::RemoveAllRows()
{
    clear();
}

int CBookShelfListBox::FindBookId(const QString& bookId) const
{
    // Rows without an entry are skipped, as RowItem would answer a default entry for them and its
    // bookId could match an empty search.
    for (int row = 0; row < count(); ++row)
        if (HasRowItem(row) && RowItem(row).bookId == bookId)
            return row;
    return -1;
}

void CBookShelfListBox::StartFillTimer()
{
    m_fillTimer.start(1000, this);
}

void CBookShelfListBox::OnFillTimer()
{
    const CBookShelfStore* store = m_host ? m_host->ShelfStore(m_kind) : nullptr;
    // The store is checked first, so no wait for the lock is spent while there is nothing to show.
    if (!store)
        return;
    // The lock object lives until the function returns, so the store is read and the rows are
    // built under it. The wait can hold up the GUI thread for m_lockTimeoutMs.
    const CShelfLock lock(m_lockTimeoutMs);
    if (!lock.IsLocked())
        return; // another copy holds the shelves: next tick
    RemoveAllRows();
    // Painting is held back while the rows are added one by one, and must be switched on again
    // before leaving or the list would stop redrawing.
    setUpdatesEnabled(false);
    for (const CBookShelfItem& item : store->Items())
        AppendRow(item);
    setUpdatesEnabled(true);
    m_fillTimer.stop();
}

void CBookShelfListBox::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_fillTimer.timerId())
        OnFillTimer();
    else
        QListWidget::timerEvent(event);
}

std::unique_ptr<QMenu> CBookShelfListBox::ContextMenuFor(const QPoint& point)
{
    QListWidgetItem* hit = itemAt(point);
    if (!hit)
        return nullptr;
    setCurrentItem(hit);
    auto menu = std::make_unique<QMenu>(QStringLiteral("书架"), this);
    const auto add = [&](const QString& text, int id) { menu->addAction(text)->setData(id); };
    add(QStringLiteral("删除"), ID_SHELF_DELETE);
    add(QStringLiteral("清空"), ID_SHELF_CLEAR);
    add(QStringLiteral("详细信息"), ID_SHELF_DETAILS);
    // The return command needs both the offline list and a loan record under this entry's path; an
    // offline book without such a record gets only the three entries above.
    if (m_kind == ShelfOffline && CLoanStore::Find(RowItem(row(hit)).path))
        add(QStringLiteral("归还图书"), ID_SHELF_RETURN_BOOK);
    return menu;
}

void CBookShelfListBox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::RightButton)
    {
        QListWidget::mousePressEvent(event);
        return;
    }
    const std::unique_ptr<QMenu> menu = ContextMenuFor(event->position().toPoint());
    if (!menu)
        return;
    if (QAction* chosen = menu->exec(event->globalPosition().toPoint()))
        OnCommand(chosen->data().toInt());
}

void CBookShelfListBox::keyPressEvent(QKeyEvent* event)
{
    if (!HandleListRowKey(
            *this, event, [this](QPoint point) { return ContextMenuFor(point); },
            [this](int id) { return OnCommand(id); }, ID_SHELF_DELETE))
        QListWidget::keyPressEvent(event);
}

bool CBookShelfListBox::OnCommand(int id)
{
    switch (id)
    {
    case ID_SHELF_DELETE:
        OnDelete();
        return true;
    case ID_SHELF_CLEAR:
        OnClear();
        return true;
    case ID_SHELF_DETAILS:
        OnDetails();
        return true;
    case ID_SHELF_RETURN_BOOK:
        OnReturnBook();
        return true;
    default:
        return false;
    }
}

CBookShelfStore* CBookShelfListBox::ActivePageStore() const
{
    // The choice goes by the page in front, not by m_kind. With contents or bookmarks in front
    // there is no store, and delete and clear then change nothing.
    if (!m_host)
        return nullptr;
    switch (m_host->ActivePage())
    {
    case CDataPanelHost::PageOfflineShelf:
        return m_host->ShelfStore(ShelfOffline);
    case CDataPanelHost::PageOnlineShelf:
        return m_host->ShelfStore(ShelfOnline);
    default:
        return nullptr;
    }
}

void CBookShelfListBox::OnDelete()
{
    const int row = currentRow();
    if (row < 0 || !HasRowItem(row))
        return;
    if (!CUserPrompt::Current().OkCancel(QStringLiteral("确认要删除吗？")))
        return;
    CBookShelfStore* store = ActivePageStore();
    if (!store)
        return;
    // The id is read from the row, so the store goes first. Without a store the function has
    // already returned and the row stays.
    store->RemoveByBookId(RowItem(row).bookId);
    RemoveRow(row);
}

void CBookShelfListBox::OnClear()
{
    CBookShelfStore* store = ActivePageStore();
    // Here 0 is the answer that empties the rows, whereas the bookmark list waits for 1 from its
    // store.
    if (store && store->ClearConfirmed() == 0)
        RemoveAllRows();
}

void CBookShelfListBox::OnDetails()
{
    const int row = currentRow();
    if (row < 0 || !HasRowItem(row))
        return;
    CBookInfoDialog dialog(RowItem(row), this);
    dialog.exec();
}

void CBookShelfListBox::OnReturnBook()
{
    const int row = currentRow();
    if (row < 0 || !HasRowItem(row))
        return;
    // A copy is needed because the id and the path are used after the row may be gone; RemoveRow
    // deletes the item that carries them.
    const CBookShelfItem item = RowItem(row);
    CReturnResult result;
    CUserPrompt::Current().RunBusy(QStringLiteral("正在归还图书…"),
                                   [&](const std::atomic_bool& cancel)
                                   {
                                       // The scope holds the cancel flag for the length of the
                                       // call, so it is created before ReturnLoan. result is
                                       // filled by reference, which relies on RunBusy returning
                                       // only when the work has ended.
                                       CServiceExchange::CancelScope scope(&cancel);
                                       result = CLoanStore::ReturnLoan(item.path);
                                   });
    // Only Returned goes on to the removal below. The other outcomes leave the shelf entry and the
    // file in place, and Declined does so without a message.
    switch (result.outcome)
    {
    case CReturnResult::Returned:
        break;
    case CReturnResult::Refused:
        CUserPrompt::Current().Warning(QStringLiteral("图书馆没有接受归还，图书仍在借阅中"), result.text);
        return;
    case CReturnResult::Unreachable:
        CUserPrompt::Current().Warning(QStringLiteral("无法归还图书，图书仍在借阅中"), result.text);
        return;
    case CReturnResult::NoLoan:
        CUserPrompt::Current().Message(QStringLiteral("找不到这本书的借阅记录，无法归还"));
        return;
    case CReturnResult::Declined:
        return;
    }
    if (CBookShelfStore* store = m_host ? m_host->ShelfStore(m_kind) : nullptr)
        store->RemoveByBookId(item.bookId);
    RemoveRow(row);
    if (!CUserPrompt::Current().YesNo(QStringLiteral("图书已归还。是否同时删除图书文件？")))
        return;
    // The open book may be this one: it is closed before its file goes.
    if (m_host && m_host->HasOpenBook())
        m_host->CloseBook();
    QFile::remove(item.path);
}

void CBookShelfListBox::Reopen(int row)
{
    if (!m_host)
        return;
    // The open book is closed before the row is checked, so a row of -1 closes it and opens
    // nothing.
    if (m_host->HasOpenBook())
        m_host->CloseBook();
    if (row < 0 || !HasRowItem(row))
        return;
    const CBookShelfItem entry = RowItem(row);
    switch (entry.bookType)
    {
    case KindOnlineFirst:
    case KindOnlinePlain:
    case KindOnlinePdf:
        m_host->OpenOnlineBook(entry.path, entry.bookId, entry.bookType);
        break;
    default:
        m_host->OpenLocalBook(entry.path, entry.bookType);
        break;
    }
}
