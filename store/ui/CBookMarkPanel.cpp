/*
 * Hosts the bookmark list and settles what happens when a page gets a second bookmark. AddBookMark
 * lets AddItem update the list, including the question about replacing, and then repeats the
 * result in the store before bringing the panel forward. Being shown rebuilds the list from the
 * host's store, so the store has to be up to date by then.
 */
#include "store/ui/CBookMarkPanel.h"

#include <QShowEvent>
#include <QVBoxLayout>

#include "base/CUserPrompt.h"
#include "store/CBookMarkStore.h"
#include "store/ui/CBookMarkListBox.h"
#include "store/ui/CDataPanelHost.h"

CBookMarkPanel::CBookMarkPanel(CDataPanelHost* host, QWidget* parent)
    : QWidget(parent), m_host(host), m_list(new CBookMarkListBox(host, this))
{
    setObjectName(QStringLiteral("bookmark-panel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_list);
    m_list->StartFillTimer();
}

int CBookMarkPanel::AddItem(const CBookMarkItem& item)
{
    for (int row = 0; row < m_list->count(); ++row)
    {
        if (!m_list->HasRowItem(row))
            continue;
        CBookMarkItem kept = m_list->RowItem(row);
        if (kept.page != item.page)
            continue;
        const QString question = QStringLiteral("该页已经有书签了\n名称是:") + kept.name +
                                 QStringLiteral("\n是否要替换？");
        if (!CUserPrompt::Current().YesNo(question))
            return 0;
        // kept is a copy, so it outlives the row. With rows for pages A, B, C, replacing B leaves
        // A, C, B and selects row 2.
        m_list->RemoveRow(row);
        kept.name = item.name;
        kept.createTime = item.createTime;
        m_list->setCurrentRow(m_list->AppendRow(kept));
        return 1;
    }
    m_list->setCurrentRow(m_list->AppendRow(item));
    return 1;
}

int CBookMarkPanel::AddBookMark(const CBookMarkItem& item, CBookMarkStore* store)
{
    const int shown = AddItem(item);
    if (shown == 1 && store)
    {
        // Removing before adding puts the bookmark last, as AddItem did in the list. Both come
        // before ShowPanel, because showEvent may refill the list from the store.
        store->RemoveByPage(item.page);
        store->Add(item);
    }
    if (m_host)
        m_host->ShowPanel(CDataPanelHost::PageBookMarks);
    return shown;
}

CBookMarkItem CBookMarkPanel::MakeItem(const QString& pageEntry, const QString& name,
                                       const QDate& today)
{
    CBookMarkItem item;
    item.name = name;
    item.page = pageEntry;
    item.createTime = today.toString(QStringLiteral("yyyy-MM-dd"));
    return item;
}

void CBookMarkPanel::RestartFillTimer()
{
    m_list->StartFillTimer();
}

void CBookMarkPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A window coming back from the task bar shows nothing new; the page being shown does.
    if (!event->spontaneous())
        m_list->Refill();
}
