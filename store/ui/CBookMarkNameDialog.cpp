/*
 * Asks for a bookmark name that is not empty and fits a byte limit. The two rules are kept in
 * different places: the validator on the edit measures each attempted edit with GbkLength and
 * refuses one that is too long, while accept checks for an empty name when the user confirms.
 */
#include "store/ui/CBookMarkNameDialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringEncoder>
#include <QVBoxLayout>
#include <QValidator>

#include "base/CUserPrompt.h"

namespace
{
// Refuses any edit that would take the name past the byte limit, so it cannot be typed or pasted.
class CGbkLengthValidator final : public QValidator
{
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override
    {
        // There is no Intermediate state: ten Chinese characters make 20 bytes and pass, one more
        // letter makes 21 and the edit is refused. Empty input gives 0 and passes, so accept has
        // to catch it.
        return CBookMarkNameDialog::GbkLength(input) <= CBookMarkNameDialog::kMaxBytes ? Acceptable
                                                                                       : Invalid;
    }
};
} // namespace

int CBookMarkNameDialog::GbkLength(const QString& text)
{
    QStringEncoder encoder("GB18030");
    // The encoder call only yields a proxy; converting it to QByteArray does the encoding, so size
    // counts bytes and not UTF-16 units.
    return static_cast<int>(QByteArray(encoder(text)).size());
}

CBookMarkNameDialog::CBookMarkNameDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("请输入书签名"));
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("name"));
    m_edit->setValidator(new CGbkLengthValidator(m_edit));
    auto* label = new QLabel(QStringLiteral("书签名"), this);
    label->setBuddy(m_edit);

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &CBookMarkNameDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CBookMarkNameDialog::reject);

    auto* row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(m_edit, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(buttons);
    m_edit->setFocus();
}

QString CBookMarkNameDialog::Name() const
{
    return m_edit->text();
}

void CBookMarkNameDialog::accept()
{
    if (Name().isEmpty())
    {
        CUserPrompt::Current().Message(QStringLiteral("请输入书签名"));
        m_edit->setFocus();
        return;
    }
    QDialog::accept();
}
