#include "store/CBookShelfStore.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include "base/TextNumber.h"
#include "base/CUserPrompt.h"
#include "log/CLog.h"
#include "store/CShelfLock.h"
#include "store/CXmlStoreLayout.h"

namespace
{
constexpr CXmlStoreLayout g_layout("BookShelf", "User", "UserID", "BookList", "Book");

// Ignores case as Key does, so the merge takes "ab1" and "AB1" for one book, while AddOrUpdate and
// RemoveByBookId search the list for the exact spelling.
bool SameBook(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}
} // namespace

CBookShelfStore::CBookShelfStore(const QString& path) : m_path(path)
{
    m_retry.setSingleShot(true);
    QObject::connect(&m_retry, &QTimer::timeout, [this] { SaveToFile(); });
    m_loaded = ReadShelf(m_path, m_items);
    for (const CBookShelfItem& item : m_items)
        m_seenOnFile.insert(Key(item.bookId));
}

CBookShelfStore::~CBookShelfStore()
{
    SaveToFile();
}

// A true result means only that the document parsed: if a record lacks an attribute, the entries
// before it are returned and complete stays false. Callers that draw conclusions from an absent
// entry must look at complete.
bool CBookShelfStore::ReadShelf(const QString& path, QList<CBookShelfItem>& items, bool* complete)
{
    items.clear();
    if (complete)
        *complete = false;
    QByteArray bytes;
    if (!CXmlStoreLayout::ReadFile(path, bytes))
        return false;
    QList<QStringList> records;
    if (!g_layout.Read(bytes,
                       {"BookId", "BookName", "Author", "PublishHouse", "TotalPage", "BookType",
                        "BorrowTime", "DeadLine", "Title", "Path", "Type"},
                       records, complete))
        return false;
    // The indexes follow the order of the names requested above, not the order of the struct's
    // fields.
    for (const QStringList& v : records)
    {
        CBookShelfItem item;
        item.bookId = v[0];
        item.bookName = v[1];
        item.author = v[2];
        item.publishHouse = v[3];
        item.totalPage = ReadDecimal(v[4]);
        item.bookType = ReadDecimal(v[5]);
        item.borrowTime = v[6];
        item.deadLine = v[7];
        item.title = v[8];
        item.path = v[9];
        item.type = v[10];
        items.append(item);
    }
    return true;
}

int CBookShelfStore::AddOrUpdate(const CBookShelfItem& item)
{
    // Without this a book deleted and shelved again in the same session would be dropped from
    // the file at the next write while the panel still lists it.
    m_removed.removeIf([&](const CBookShelfItem& gone)
                       { return SameBook(gone.bookId, item.bookId); });
    m_touched.insert(Key(item.bookId));

    for (CBookShelfItem& entry : m_items)
    {
        if (entry.bookId == item.bookId)
        {
            entry = item;
            if (!m_retry.isActive())
                m_retry.start(kRetryMs);
            return 0;
        }
    }
    m_items.append(item);
    SaveToFile();
    return 1;
}

int CBookShelfStore::RemoveByBookId(const QString& bookId)
{
    for (qsizetype i = 0; i < m_items.size(); ++i)
    {
        if (m_items[i].bookId == bookId)
        {
            // Without this record the merge would find the book still on file and take it back as
            // a newcomer.
            m_removed.append(m_items.takeAt(i));
            break;
        }
    }
    SaveToFile();
    return 0;
}

int CBookShelfStore::ClearConfirmed()
{
    if (!CUserPrompt::Current().OkCancel(QStringLiteral("是否要清空书架？")))
        return -1;
    // Covers only the entries this store knows. Books another copy has added since the last read
    // come in with the save below, so the list need not be empty afterwards.
    m_removed.append(m_items);
    m_items.clear();
    SaveToFile();
    return 0;
}

// A failed WriteFile skips this call, so both sets keep their contents and the next save can still
// tell deletions from additions.
void CBookShelfStore::NoteWritten()
{
    m_touched.clear();
    m_seenOnFile.clear();
    for (const CBookShelfItem& item : m_items)
        m_seenOnFile.insert(Key(item.bookId));
}

void CBookShelfStore::KeepDamagedAside() const
{
    const QFileInfo file(m_path);
    if (!file.exists() || file.size() == 0)
        return;
    const QString aside = m_path + ".damaged-" + QDate::currentDate().toString("yyyyMMdd");
    if (QFile::exists(aside))
        return;
    if (QFile::copy(m_path, aside))
        CFuncLog("CBookShelfStore::SaveToFile:\t\t")
            .LogString(0, QStringLiteral("书架文件已损坏，原文件另存为") + aside);
}

int CBookShelfStore::SaveToFile()
{
    const CFuncLog log("CBookShelfStore::SaveToFile:\t\t");
    // Held from the read to the replace, so no other copy's entries slip in between and are lost.
    const CShelfLock lock;
    if (!lock.IsLocked())
    {
        // Another copy holds the lock for long, or this write was asked for while an earlier
        // one waits for it: the change stays due and is written once the lock is free.
        log.LogString(1, QStringLiteral("书架文件正被占用，稍后再保存：") + m_path);
        m_retry.start(kRetryMs);
        return 0;
    }
    m_retry.stop();

    QList<CBookShelfItem> onFile;
    bool wholeList = false;
    ReadShelf(m_path, onFile, &wholeList);
    if (!wholeList)
        KeepDamagedAside();
    // Only a file read to the end tells what another copy deleted; a missing, damaged or cut
    // short one tells nothing, and this store's own list is written back.
    if (wholeList)
    {
        QSet<QString> onFileNow;
        for (const CBookShelfItem& entry : onFile)
            onFileNow.insert(Key(entry.bookId));
        // Gone from the file since this store last saw it, and not shelved here since: another
        // copy of the reader deleted it.
        m_items.removeIf([&](const CBookShelfItem& mine) {
            const QString key = Key(mine.bookId);
            return m_seenOnFile.contains(key) && !onFileNow.contains(key) &&
                   !m_touched.contains(key);
        });
    }
    QList<CBookShelfItem> newcomers;
    for (const CBookShelfItem& entry : onFile)
    {
        const bool known =
            std::any_of(m_items.cbegin(), m_items.cend(),
                        [&](const auto& mine) { return SameBook(mine.bookId, entry.bookId); });
        if (!known)
            newcomers.append(entry);
    }
    m_items.append(newcomers);
    for (const CBookShelfItem& gone : m_removed)
    {
        const auto hit =
            std::find_if(m_items.begin(), m_items.end(),
                         [&](const auto& mine) { return SameBook(mine.bookId, gone.bookId); });
        if (hit != m_items.end())
            m_items.erase(hit);
    }

    if (m_items.isEmpty())
    {
        QFile::remove(m_path);
        NoteWritten();
        return 0;
    }

    QList<CXmlStoreLayout::Record> records;
    records.reserve(m_items.size());
    for (const CBookShelfItem& item : m_items)
    {
        records.append({{"BookId", item.bookId},
                        {"BookName", item.bookName},
                        {"Author", item.author},
                        {"PublishHouse", item.publishHouse},
                        {"TotalPage", QString::number(item.totalPage)},
                        {"BookType", QString::number(item.bookType)},
                        {"BorrowTime", item.borrowTime},
                        {"DeadLine", item.deadLine},
                        {"Path", item.path},
                        {"Title", item.title},
                        {"Type", item.type}});
    }
    if (!CXmlStoreLayout::WriteFile(m_path, g_layout.Write(records)))
    {
        log.LogString(0, QStringLiteral("书架文件写入失败，稍后再试：") + m_path);
        m_retry.start(kRetryMs);
        return 0;
    }
    NoteWritten();
    return 1;
}
