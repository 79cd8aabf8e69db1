#include "service/ui/CBusyDialog.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

CBusyDialog::CBusyDialog(const QString& text, std::atomic_bool& cancel, QWidget* parent)
    : QDialog(parent), m_cancel(cancel)
{
    setWindowTitle(QString::fromUtf8("澄页阅读器"));
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    m_label = new QLabel(text, this);
    layout->addWidget(m_label);
    auto* bar = new QProgressBar(this);
    bar->setRange(0, 0); // how long the service takes is not known
    bar->setTextVisible(false);
    bar->setMinimumWidth(280);
    layout->addWidget(bar);
    m_button = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), QString::fromUtf8("取消"), this);
    m_button->setToolTip(QString::fromUtf8("停止这次请求（Esc）"));
    connect(m_button, &QPushButton::clicked, this, &CBusyDialog::reject);
    layout->addWidget(m_button, 0, Qt::AlignRight);
}

void CBusyDialog::reject()
{
    // The request ends soon; its owner closes the dialog then.
    m_cancel = true;
    m_label->setText(QString::fromUtf8("正在取消…"));
    m_button->setEnabled(false);
}
