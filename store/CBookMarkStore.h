#pragma once
#include <QByteArray>
#include <QList>
#include <QString>

#include "store/CBookMarkItem.h"

// The bookmarks of one open book, in the order they were added, and their document
// "BookMark.XML". The book creates the store from the document it carries and puts the saved
// bytes back. Unreadable input gives an empty store, never an error. GUI thread.
class CBookMarkStore
{
public:
    CBookMarkStore() = default;
    // From the bytes of a bookmark document.
    explicit CBookMarkStore(const QByteArray& xml);
    // From a bookmark file; a missing or unreadable file gives an empty store.
    explicit CBookMarkStore(const QString& path);

    const QList<CBookMarkItem>& Items() const { return m_items; }

    // Appends a copy at the end, without looking for one of the same page; returns 1.
    int Add(const CBookMarkItem& item);
    // Deletes the first bookmark of that page, if any; returns 0 either way.
    int RemoveByPage(const QString& page);
    // Asks "是否要删除所有书签？" (OK/Cancel): 1 and empty on OK, -1 and unchanged on Cancel.
    int RemoveAllConfirmed();

    // 1 and the document in out; 0 and out untouched when there are no bookmarks, so a book
    // without bookmarks carries no document.
    int SaveToBuffer(QByteArray& out) const;
    // The same into a file, replaced atomically: 1 written, 0 no bookmarks (nothing written),
    // -1 the file could not be written.
    int SaveToFile(const QString& path) const;

private:
    void Load(const QByteArray& xml);

    QList<CBookMarkItem> m_items;
};
