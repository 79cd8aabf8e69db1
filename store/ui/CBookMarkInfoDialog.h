#pragma once
#include <QDialog>

#include "store/CBookMarkItem.h"

class QLineEdit;

// "书签详细信息": a bookmark's name, page entry name and creation date, read-only. GUI thread.
class CBookMarkInfoDialog : public QDialog
{
    Q_OBJECT
public:
    explicit CBookMarkInfoDialog(const CBookMarkItem& item, QWidget* parent = nullptr);

    // The edit of a field: "name", "page" or "createTime"; nullptr for another name.
    QLineEdit* Field(const QString& name) const;
};
