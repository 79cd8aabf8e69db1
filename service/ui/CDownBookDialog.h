#pragma once
#include <QDialog>
#include <atomic>
#include <functional>

#include <QElapsedTimer>

#include "base/CUserPrompt.h"
#include "service/ui/CProgressPace.h"

class QProgressBar;
class QTimer;

// The progress dialog of a long service task (the download): no caption, "下载图书中，请稍后",
// a bar 0..100 and "取消". exec() runs work on a worker thread and ends with Accepted when work
// answers true. The worker's positions are taken up by a timer and shown at most 30 times a
// second (CProgressPace), so a fast transfer never floods the GUI thread. GUI thread.
class CDownBookDialog : public QDialog, public CProgress
{
    Q_OBJECT
public:
    CDownBookDialog(QString text, std::function<bool(CProgress&)> work, QWidget* parent = nullptr);
    ~CDownBookDialog() override;

    int exec() override;

    void SetRange(qint64 maximum) override { m_maximum = maximum; }
    void SetPosition(qint64 position) override { m_position = position; }
    const std::atomic_bool* CancelFlag() const override { return &m_cancel; }

protected:
    void reject() override;

private:
    void Repaint();

    std::function<bool(CProgress&)> m_work;
    QProgressBar* m_bar;
    QTimer* m_timer;
    QElapsedTimer m_clock;
    CProgressPace m_pace;
    std::atomic<qint64> m_maximum{0};
    std::atomic<qint64> m_position{0};
    std::atomic_bool m_cancel{false};
};
