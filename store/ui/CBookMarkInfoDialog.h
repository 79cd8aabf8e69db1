#pragma once
#include "store/CBookMarkItem.h"
#include "store/ui/CInfoDialog.h"

// "书签详细信息": a bookmark's name, page entry name and creation date, read-only. Fields: "name",
// "page", "createTime". GUI thread.
class CBookMarkInfoDialog : public CInfoDialog
{
    Q_OBJECT
public:
    explicit CBookMarkInfoDialog(const CBookMarkItem& item, QWidget* parent = nullptr);
};
