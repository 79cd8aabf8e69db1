#pragma once
#include <QDate>
#include <QWidget>

#include "store/CBookMarkItem.h"

class CBookMarkListBox;
class CBookMarkStore;
class CDataPanelHost;

// The page "我的书签" of the page bar: the bookmark list filling the whole panel. Made once by
// the frame and kept for its whole life; rebuilt from the open book's store each time it is
// shown, and by the list's timer 103 after a book was opened. GUI thread only.
class CBookMarkPanel : public QWidget
{
    Q_OBJECT
public:
    explicit CBookMarkPanel(CDataPanelHost* host, QWidget* parent = nullptr);

    CBookMarkListBox* ListBox() const { return m_list; }

    // Puts a bookmark into the list. When a row already names its page, asks
    // "该页已经有书签了\n名称是:<old name>\n是否要替换？" (Yes/No): No leaves everything and
    // answers 0; Yes moves that row to the end with the new name and date. Otherwise a new row
    // is appended. The row is selected; answers 1 when the list shows the bookmark.
    int AddItem(const CBookMarkItem& item);

    // The document's part of adding a bookmark once the main window exists: AddItem, and when
    // it answered 1 the store keeps the same single bookmark for that page, at its end; then the
    // page "我的书签" comes to the front whatever AddItem answered. store may be nullptr.
    int AddBookMark(const CBookMarkItem& item, CBookMarkStore* store);

    // A bookmark for a page entry, dated today ("yyyy-MM-dd" of the local date).
    static CBookMarkItem MakeItem(const QString& pageEntry, const QString& name,
                                  const QDate& today = QDate::currentDate());

    // Timer 103 of the list, for every newly opened book.
    void RestartFillTimer();

protected:
    void showEvent(QShowEvent* event) override;

private:
    CDataPanelHost* m_host;
    CBookMarkListBox* m_list;
};
