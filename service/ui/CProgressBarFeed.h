#pragma once
#include <QElapsedTimer>
#include <QObject>
#include <atomic>

#include "service/ui/CProgressPace.h"

class QProgressBar;
class QTimer;

// Shows on a bar of 0..100 how far a worker has come (position of maximum, which it writes):
// read every CProgressPace::kPollMs from Start on, a change shown at most 30 times a second.
// position and maximum must outlive the feed. A child of the bar. GUI thread.
class CProgressBarFeed final : public QObject
{
public:
    CProgressBarFeed(QProgressBar* bar, const std::atomic<qint64>& maximum,
                     const std::atomic<qint64>& position);

    void Start();
    void Stop();

private:
    void Show();

    QProgressBar* m_bar;
    const std::atomic<qint64>& m_maximum;
    const std::atomic<qint64>& m_position;
    QTimer* m_poll;
    QElapsedTimer m_clock;
    CProgressPace m_pace;
};
