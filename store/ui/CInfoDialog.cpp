#include "store/ui/CInfoDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CInfoDialog::CInfoDialog(const QString& title, QWidget* parent) : QDialog(parent), m_form(new QFormLayout)
{
    setWindowTitle(title);
}

void CInfoDialog::AddField(const QString& label, const char* name, const QString& value)
{
    auto* edit = new QLineEdit(value, this);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setReadOnly(true);
    edit->setCursorPosition(0);
    m_form->addRow(label, edit);
}

void CInfoDialog::Finish(int minimumWidth)
{
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("关闭"), QDialogButtonBox::AcceptRole)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(m_form);
    layout->addWidget(buttons);
    resize(qMax(sizeHint().width(), minimumWidth), sizeHint().height());
}

QLineEdit* CInfoDialog::Field(const QString& name) const
{
    return findChild<QLineEdit*>(name);
}
