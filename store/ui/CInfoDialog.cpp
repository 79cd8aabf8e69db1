#include "store/ui/CInfoDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionFrame>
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
    // A value is shown whole where the screen allows: each edit is as wide as its text, up to most
    // of the screen. A longer value (a deep path) scrolls in its edit and shows whole in its tip.
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const int widest = screen ? screen->availableGeometry().width() * 3 / 4 : 1024;
    for (QLineEdit* edit : findChildren<QLineEdit*>())
    {
        QStyleOptionFrame option;
        option.initFrom(edit);
        const int textWidth = edit->fontMetrics().horizontalAdvance(edit->text()) +
                              2 * edit->fontMetrics().averageCharWidth();
        const int needed =
            edit->style()
                ->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(textWidth, 0), edit)
                .width();
        edit->setMinimumWidth(qMin(needed, widest));
        if (needed > widest)
            edit->setToolTip(edit->text());
    }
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
