#include "service/ui/CDownBookDialog.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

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
    m_timer = new QTimer(this);
    m_timer->setTimerType(Qt::PreciseTimer);
    m_timer->setInterval(CProgressPace::kPollMs);
    connect(m_timer, &QTimer::timeout, this, &CDownBookDialog::Repaint);
}

CDownBookDialog::~CDownBookDialog() = default;

void CDownBookDialog::Repaint()
{
    const qint64 maximum = m_maximum;
    const qint64 position = m_position;
    const int percent =
        maximum > 0 ? int(qBound(qint64(0), position * 100 / maximum, qint64(100))) : 0;
    const qint64 now = m_clock.nsecsElapsed();
    if (m_bar->value() != percent && m_pace.MayShow(now))
    {
        m_bar->setValue(percent);
        m_pace.Shown(now);
    }
}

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
    m_clock.start();
    m_pace.Start(0);
    m_timer->start();
    worker->start();
    QDialog::exec();
    worker->wait();
    delete worker;
    m_timer->stop();
    return answer ? QDialog::Accepted : QDialog::Rejected;
}
