#include "service/ui/CLoginDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CLoginDialog::CLoginDialog(const QString& notice, QWidget* parent) : QDialog(parent)
{
    setProperty("helpPage", "library.html"); // the page F1 opens here
    setWindowTitle("登录");
    auto* layout = new QVBoxLayout(this);
    if (!notice.isEmpty())
        layout->addWidget(new QLabel(notice, this));
    auto* form = new QFormLayout;
    m_user = new QLineEdit(this);
    m_user->setObjectName("user");
    m_password = new QLineEdit(this);
    m_password->setObjectName("password");
    m_password->setEchoMode(QLineEdit::Password);
    form->addRow("用户名", m_user);
    form->addRow("密码", m_password);
    layout->addLayout(form);
    m_save = new QCheckBox("是否保存密码", this);
    layout->addWidget(m_save);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton("确认", QDialogButtonBox::AcceptRole);
    buttons->addButton("取消", QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    m_user->setFocus();
}

void CLoginDialog::Fill(LoginForm& form) const
{
    form.password = m_password->text();
    form.user = m_user->text();
    form.save = m_save->isChecked();
}

void CLoginDialog::SetUser(const QString& user)
{
    if (user.isEmpty())
        return;
    m_user->setText(user);
    m_password->setFocus();
}
