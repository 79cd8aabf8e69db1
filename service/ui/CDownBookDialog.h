#pragma once
#include <QDialog>
#include <atomic>
#include <functional>

#include "base/CUserPrompt.h"

class CProgressBarFeed;
class QProgressBar;

// The progress dialog of a long service task (the download): no caption, "下载图书中，请稍后",
// a bar 0..100 and "取消". exec() runs work on a worker thread and ends with Accepted when work
// answers true. The worker's positions are taken up by a timer and shown at most 30 times a
// second (CProgressBarFeed), so a fast transfer never floods the GUI thread. The window's
// prompt shows it only where it has no window to put a wait strip in. GUI thread.
class CDownBookDialog : public QDialog, public CProgress
{
    Q_OBJECT
public:
    CDownBookDialog(QString text, std::function<bool(CProgress&)> work, QWidget* parent = nullptr);
    ~CDownBookDialog() override;

    int exec() override;

    // Read only for display: no ordering with anything else is needed.
    void SetRange(qint64 maximum) override { m_maximum.store(maximum, std::memory_order_relaxed); }
    void SetPosition(qint64 position) override { m_position.store(position, std::memory_order_relaxed); }
    const std::atomic_bool* CancelFlag() const override { return &m_cancel; }

protected:
    void reject() override;

private:
    std::function<bool(CProgress&)> m_work;
    QProgressBar* m_bar;
    std::atomic<qint64> m_maximum{0};
    std::atomic<qint64> m_position{0};
    std::atomic_bool m_cancel{false};
    CProgressBarFeed* m_feed;
};
