/*
 * Shows one shelf entry as eight labelled text fields, in the order of the AddField calls, with
 * the page count converted to text; Finish is called once after the last field has been added.
 */
#include "store/ui/CBookInfoDialog.h"

CBookInfoDialog::CBookInfoDialog(const CBookShelfItem& item, QWidget* parent)
    : CInfoDialog(QStringLiteral("图书详细信息"), parent)
{
    AddField(QStringLiteral("书名"), "bookName", item.bookName);
    AddField(QStringLiteral("图书编号"), "bookId", item.bookId);
    AddField(QStringLiteral("作者"), "author", item.author);
    AddField(QStringLiteral("出版社"), "publishHouse", item.publishHouse);
    AddField(QStringLiteral("总页数"), "totalPage", QString::number(item.totalPage));
    AddField(QStringLiteral("保存路径"), "path", item.path);
    AddField(QStringLiteral("借阅时间"), "borrowTime", item.borrowTime);
    AddField(QStringLiteral("到期时间"), "deadLine", item.deadLine);
    Finish(400);
}
