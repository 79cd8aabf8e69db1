#include "service/ui/CDownBookDialog.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include "service/ui/CProgressBarFeed.h"

CDownBookDialog::CDownBookDialog(QString text, std::function<bool(CProgress&)> work,
                                 QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), m_work(std::move(work))
{
    setProperty("helpPage", "library.html"); // the page F1 opens here
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(text, this));
    m_bar = new QProgressBar(this);
    m_bar->setRange(0, 100);
    m_bar->setValue(0);
    m_bar->setMinimumWidth(320);
    layout->addWidget(m_bar);
    auto* cancel = new QPushButton("取消", this);
    connect(cancel, &QPushButton::clicked, this, &CDownBookDialog::reject);
    layout->addWidget(cancel, 0, Qt::AlignRight);
    m_feed = new CProgressBarFeed(m_bar, m_maximum, m_position);
}

CDownBookDialog::~CDownBookDialog() = default;

// Escape and closing the window lead here as well as the button. QDialog::reject is not called, so
// the dialog stays open.
void CDownBookDialog::reject()
{
    // Stopping is the worker's: it removes its file, returns the loan and then ends the dialog.
    m_cancel = true;
}

int CDownBookDialog::exec()
{
    bool answer = false;
    QThread* worker = QThread::create(
        [this, &answer]
        {
            answer = m_work(*this);
            QMetaObject::invokeMethod(
                this, [this] { done(QDialog::Accepted); }, Qt::QueuedConnection);
        });
    m_feed->Start();
    worker->start();
    QDialog::exec();
    worker->wait();
    delete worker;
    m_feed->Stop();
    return answer ? QDialog::Accepted : QDialog::Rejected;
}
