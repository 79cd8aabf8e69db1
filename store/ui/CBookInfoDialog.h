#pragma once
#include <QDialog>

#include "store/CBookShelfItem.h"

class QLineEdit;

// "图书详细信息": a shelf entry's name, id, author, publisher, page count, path, borrow and due
// dates, read-only. GUI thread.
class CBookInfoDialog : public QDialog
{
    Q_OBJECT
public:
    explicit CBookInfoDialog(const CBookShelfItem& item, QWidget* parent = nullptr);

    // The edit of a field by its entry name ("bookName", "bookId", "author", "publishHouse",
    // "totalPage", "path", "borrowTime", "deadLine"); nullptr for another name.
    QLineEdit* Field(const QString& name) const;
};
