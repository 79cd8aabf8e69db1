#include "store/CBookMarkStore.h"

#include "base/CUserPrompt.h"
#include "store/CXmlStoreLayout.h"

namespace
{
constexpr CXmlStoreLayout g_layout("BookMark", "Book", "BookID", "Marks", "Mark");
} // namespace

CBookMarkStore::CBookMarkStore(const QByteArray& xml)
{
    Load(xml);
}

CBookMarkStore::CBookMarkStore(const QString& path)
{
    QByteArray bytes;
    if (CXmlStoreLayout::ReadFile(path, bytes))
        Load(bytes);
}

void CBookMarkStore::Load(const QByteArray& xml)
{
    QList<QStringList> records;
    // Each row holds its values in the order of these names, so the indexes 0, 1 and 2 below must
    // follow any change here.
    g_layout.Read(xml, {"Name", "Pageno", "CreateTime"}, records);
    for (const QStringList& values : records)
        m_items.append(CBookMarkItem{values[0], values[1], values[2]});
}

int CBookMarkStore::Add(const CBookMarkItem& item)
{
    m_items.append(item);
    return 1;
}

int CBookMarkStore::RemoveByPage(const QString& page)
{
    for (qsizetype i = 0; i < m_items.size(); ++i)
    {
        if (m_items[i].page == page)
        {
            m_items.removeAt(i);
            // Later bookmarks of the same page stay, and the index is not used again once the
            // removal has shifted the list.
            break;
        }
    }
    return 0;
}

int CBookMarkStore::RemoveAllConfirmed()
{
    if (!CUserPrompt::Current().OkCancel(QStringLiteral("是否要删除所有书签？")))
        return -1;
    m_items.clear();
    return 1;
}

int CBookMarkStore::SaveToBuffer(QByteArray& out) const
{
    if (m_items.isEmpty())
        return 0;
    QList<CXmlStoreLayout::Record> records;
    records.reserve(m_items.size());
    for (const CBookMarkItem& item : m_items)
        records.append(
            {{"Name", item.name}, {"Pageno", item.page}, {"CreateTime", item.createTime}});
    out = g_layout.Write(records);
    return 1;
}

int CBookMarkStore::SaveToFile(const QString& path) const
{
    QByteArray bytes;
    // An empty list returns before the path is touched, so a file already there keeps its old
    // bookmarks.
    if (SaveToBuffer(bytes) == 0)
        return 0;
    return CXmlStoreLayout::WriteFile(path, bytes) ? 1 : -1;
}
