#pragma once
#include "store/CBookShelfItem.h"
#include "store/ui/CInfoDialog.h"

// "图书详细信息": a shelf entry's name, id, author, publisher, page count, path, borrow and due
// dates, read-only. Fields: "bookName", "bookId", "author", "publishHouse", "totalPage", "path",
// "borrowTime", "deadLine". GUI thread.
class CBookInfoDialog : public CInfoDialog
{
    Q_OBJECT
public:
    explicit CBookInfoDialog(const CBookShelfItem& item, QWidget* parent = nullptr);
};
