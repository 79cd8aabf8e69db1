/*
 * Shows the open book's bookmarks as rows and turns mouse, key and menu input into changes to
 * them. Refill rebuilds the rows from the host's store, called directly or from a one-second timer
 * that waits until that store exists. Menu choices and row keys are routed to OnCommand, which
 * runs the private handler for the id. Adding goes out through the host, while deleting and
 * clearing change the store, tell the host and then drop the rows here.
 */
#include "store/ui/CBookMarkListBox.h"

#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTimerEvent>

#include "base/CUserPrompt.h"
#include "store/CBookMarkStore.h"
#include "store/ui/CBookMarkInfoDialog.h"
#include "store/ui/CBookMarkNameDialog.h"
#include "store/ui/CBookMarkRowDelegate.h"
#include "store/ui/ListRows.h"
#include "store/ui/CDataPanelHost.h"
#include "kit/CommandIds.h"

CBookMarkListBox::CBookMarkListBox(CDataPanelHost* host, QWidget* parent)
    : QListWidget(parent), m_host(host)
{
    setObjectName(QStringLiteral("bookmark-list"));
    setItemDelegate(new CBookMarkRowDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    // AppendRow reports the last index as the new row, which holds only while the list keeps
    // insertion order; sorting would also break the match with store order.
    setSortingEnabled(false);
    // The right button press shows the menu itself; no second menu from the context-menu event.
    setContextMenuPolicy(Qt::PreventContextMenu);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Activation is a double-click or Enter, so the keyboard can open a bookmark too.
    connect(this, &QListWidget::itemActivated, this, [this] { OnDoubleClick(); });
}

CBookMarkListBox::~CBookMarkListBox() = default;

int CBookMarkListBox::AppendRow(const CBookMarkItem& item)
{
    auto* row = new QListWidgetItem(item.name, this);
    row->setData(ItemRole, QVariant::fromValue(item));
    return count() - 1;
}

// An index without a row, such as -1, gives a default bookmark rather than a failure, so callers
// that must tell the two apart ask HasRowItem first.
CBookMarkItem CBookMarkListBox::RowItem(int row) const
{
    const QListWidgetItem* entry = this->item(row);
    return entry ? entry->data(ItemRole).value<CBookMarkItem>() : CBookMarkItem();
}

bool CBookMarkListBox::HasRowItem(int row) const
{
    const QListWidgetItem* entry = this->item(row);
    return entry && entry->data(ItemRole).canConvert<CBookMarkItem>();
}

void CBookMarkListBox::RemoveRow(int row)
{
    // takeItem gives up the list's ownership, so the item has to be deleted here; for an index out
    // of range it returns null and the delete does nothing.
    delete takeItem(row);
}

void CBookMarkListBox::RemoveAllRows()
{
    clear();
}

void CBookMarkListBox::Refill()
{
    RemoveAllRows();
    if (!m_host || !m_host->HasOpenBook())
        return;
    if (const CBookMarkStore* store = m_host->ActiveBookMarkStore())
        for (const CBookMarkItem& item : store->Items())
            AppendRow(item);
}

void CBookMarkListBox::StartFillTimer()
{
    // Starting a QBasicTimer that already runs restarts it, so repeated calls leave one timer and
    // a full second until the next tick.
    m_fillTimer.start(1000, this);
}

void CBookMarkListBox::OnFillTimer()
{
    if (!m_host || !m_host->HasOpenBook())
    {
        m_fillTimer.stop();
        return;
    }
    // This check must come before Refill, which would otherwise just empty the list and let the
    // timer stop before the bookmarks could be shown.
    if (!m_host->ActiveBookMarkStore())
        return; // the book has not read its bookmarks yet: next tick
    Refill();
    m_fillTimer.stop();
}

void CBookMarkListBox::timerEvent(QTimerEvent* event)
{
    // The base view runs timers of its own, for example for delayed layout and auto-scrolling, so
    // other ids must be passed on.
    if (event->timerId() == m_fillTimer.timerId())
        OnFillTimer();
    else
        QListWidget::timerEvent(event);
}

std::unique_ptr<QMenu> CBookMarkListBox::ContextMenuFor(const QPoint& point)
{
    QListWidgetItem* hit = itemAt(point);
    if (hit)
        setCurrentItem(hit);
    auto menu = std::make_unique<QMenu>(QStringLiteral("书签"), this);
    const auto add = [&](const QString& text, int id) { menu->addAction(text)->setData(id); };
    add(QStringLiteral("增加"), ID_BOOKMARK_ADD);
    if (hit)
    {
        add(QStringLiteral("删除"), ID_BOOKMARK_DELETE);
        add(QStringLiteral("清空"), ID_BOOKMARK_CLEAR);
        add(QStringLiteral("详情"), ID_BOOKMARK_DETAILS);
    }
    return menu;
}

void CBookMarkListBox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::RightButton)
    {
        QListWidget::mousePressEvent(event);
        return;
    }
    // The base class does not see a right press, so ContextMenuFor does the selecting. The menu
    // lives until the end of this function, which keeps the chosen action valid; a dismissed menu
    // returns null and runs nothing.
    const std::unique_ptr<QMenu> menu = ContextMenuFor(event->position().toPoint());
    if (QAction* chosen = menu->exec(event->globalPosition().toPoint()))
        OnCommand(chosen->data().toInt());
}

void CBookMarkListBox::keyPressEvent(QKeyEvent* event)
{
    if (!HandleListRowKey(
            *this, event, [this](QPoint point) { return ContextMenuFor(point); },
            [this](int id) { return OnCommand(id); }, ID_BOOKMARK_DELETE))
        QListWidget::keyPressEvent(event);
}

bool CBookMarkListBox::OnCommand(int id)
{
    switch (id)
    {
    case ID_BOOKMARK_ADD:
        OnAdd();
        return true;
    case ID_BOOKMARK_DELETE:
        OnDelete();
        return true;
    case ID_BOOKMARK_CLEAR:
        OnClear();
        return true;
    case ID_BOOKMARK_DETAILS:
        OnDetails();
        return true;
    default:
        return false;
    }
}

void CBookMarkListBox::OnAdd()
{
    CBookMarkNameDialog dialog(this);
    if (dialog.exec() == QDialog::Accepted && m_host)
        m_host->AddBookMark(dialog.Name());
}

void CBookMarkListBox::OnDelete()
{
    const int row = currentRow();
    if (row < 0 || !HasRowItem(row))
        return;
    if (!CUserPrompt::Current().YesNo(QStringLiteral("确认要删除吗？")))
        return;
    if (CBookMarkStore* store = m_host ? m_host->ActiveBookMarkStore() : nullptr)
    {
        // The page is read from the row before RemoveRow, after which the same index would name
        // the following bookmark.
        store->RemoveByPage(RowItem(row).page);
        m_host->BookMarksChanged();
    }
    RemoveRow(row);
}

void CBookMarkListBox::OnClear()
{
    if (!CUserPrompt::Current().YesNo(QStringLiteral("确认要清空吗？")))
        return;
    CBookMarkStore* store = m_host ? m_host->ActiveBookMarkStore() : nullptr;
    // Without a book there is nothing to clear; the list then shows nothing either.
    if (store && store->RemoveAllConfirmed() == 1)
    {
        m_host->BookMarksChanged();
        RemoveAllRows();
    }
}

void CBookMarkListBox::OnDetails()
{
    const int row = currentRow();
    if (row < 0 || !HasRowItem(row))
        return;
    CBookMarkInfoDialog dialog(RowItem(row), this);
    dialog.exec();
}

void CBookMarkListBox::OnDoubleClick()
{
    const int row = currentRow();
    if (row < 0 || !HasRowItem(row) || !m_host)
        return;
    m_host->GoToPage(RowItem(row).page);
}
