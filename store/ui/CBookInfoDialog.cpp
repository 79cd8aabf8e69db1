#include "store/ui/CBookInfoDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CBookInfoDialog::CBookInfoDialog(const CBookShelfItem& item, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("图书详细信息"));
    auto* form = new QFormLayout;
    const auto add = [&](const QString& label, const char* name, const QString& value)
    {
        auto* edit = new QLineEdit(value, this);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setReadOnly(true);
        edit->setCursorPosition(0);
        form->addRow(label, edit);
    };
    add(QStringLiteral("书名"), "bookName", item.bookName);
    add(QStringLiteral("BOOKID"), "bookId", item.bookId);
    add(QStringLiteral("作者"), "author", item.author);
    add(QStringLiteral("出版社"), "publishHouse", item.publishHouse);
    add(QStringLiteral("总页数"), "totalPage", QString::number(item.totalPage));
    add(QStringLiteral("保存路径"), "path", item.path);
    add(QStringLiteral("借阅时间"), "borrowTime", item.borrowTime);
    add(QStringLiteral("到期时间"), "deadLine", item.deadLine);

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("关闭"), QDialogButtonBox::AcceptRole)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    resize(qMax(sizeHint().width(), 400), sizeHint().height());
}

QLineEdit* CBookInfoDialog::Field(const QString& name) const
{
    return findChild<QLineEdit*>(name);
}
