/*
 * Hands the three texts of one bookmark to the base dialog as labelled, keyed fields, then calls
 * Finish.
 */
#include "store/ui/CBookMarkInfoDialog.h"

CBookMarkInfoDialog::CBookMarkInfoDialog(const CBookMarkItem& item, QWidget* parent)
    : CInfoDialog(QStringLiteral("书签详细信息"), parent)
{
    AddField(QStringLiteral("书签名"), "name", item.name);
    AddField(QStringLiteral("页码"), "page", item.page);
    AddField(QStringLiteral("创建时间"), "createTime", item.createTime);
    Finish(320);
}
