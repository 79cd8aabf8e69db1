#pragma once
#include <QDialog>

#include "base/CUserPrompt.h"

class QLineEdit;
class QCheckBox;
class QLabel;

// The login dialog "登录": user name, hidden password, "是否保存密码". No validation. GUI thread.
class CLoginDialog : public QDialog
{
    Q_OBJECT
public:
    explicit CLoginDialog(const QString& notice, QWidget* parent = nullptr);
    // The typed values (password text, user name, save flag) into form.
    void Fill(LoginForm& form) const;
    // A user name to start from (the one a loan was made under); the password gets the focus.
    void SetUser(const QString& user);

private:
    QLineEdit* m_user;
    QLineEdit* m_password;
    QCheckBox* m_save;
};
