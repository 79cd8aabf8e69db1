#include "service/ui/CProgressBarFeed.h"

#include <QProgressBar>
#include <QTimer>

CProgressBarFeed::CProgressBarFeed(QProgressBar* bar, const std::atomic<qint64>& maximum,
                                   const std::atomic<qint64>& position)
    : QObject(bar), m_bar(bar), m_maximum(maximum), m_position(position), m_poll(new QTimer(this))
{
    m_poll->setTimerType(Qt::PreciseTimer);
    m_poll->setInterval(CProgressPace::kPollMs);
    connect(m_poll, &QTimer::timeout, this, &CProgressBarFeed::Show);
}

void CProgressBarFeed::Start()
{
    m_bar->setRange(0, 100);
    m_bar->setValue(0);
    m_clock.start();
    m_pace.Start(0);
    m_poll->start();
}

void CProgressBarFeed::Stop()
{
    m_poll->stop();
}

void CProgressBarFeed::Show()
{
    const qint64 maximum = m_maximum.load(std::memory_order_relaxed);
    const qint64 position = m_position.load(std::memory_order_relaxed);
    const int percent =
        maximum > 0 ? int(qBound(qint64(0), position * 100 / maximum, qint64(100))) : 0;
    const qint64 now = m_clock.nsecsElapsed();
    if (m_bar->value() != percent && m_pace.MayShow(now))
    {
        m_bar->setValue(percent);
        m_pace.Shown(now);
    }
}
