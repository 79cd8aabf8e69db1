#include "store/ui/CBookMarkInfoDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CBookMarkInfoDialog::CBookMarkInfoDialog(const CBookMarkItem& item, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("书签详细信息"));
    auto* form = new QFormLayout;
    const auto add = [&](const QString& label, const char* name, const QString& value)
    {
        auto* edit = new QLineEdit(value, this);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setReadOnly(true);
        edit->setCursorPosition(0);
        form->addRow(label, edit);
    };
    add(QStringLiteral("书签名"), "name", item.name);
    add(QStringLiteral("页码"), "page", item.page);
    add(QStringLiteral("创建时间"), "createTime", item.createTime);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* close = buttons->addButton(QStringLiteral("关闭"), QDialogButtonBox::AcceptRole);
    close->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    resize(qMax(sizeHint().width(), 320), sizeHint().height());
}

QLineEdit* CBookMarkInfoDialog::Field(const QString& name) const
{
    return findChild<QLineEdit*>(name);
}
