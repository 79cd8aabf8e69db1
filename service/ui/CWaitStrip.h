#pragma once
#include <QFrame>
#include <atomic>

class QLabel;
class QProgressBar;
class QPushButton;

// What the window shows while it waits for a request: a strip at the foot of the page area (so
// it shows in full screen too) with what is happening ("正在连接图书馆…", "正在打开在线图书…"),
// a running bar and "取消". 取消 (or Cancel()) raises the flag handed in and says "正在取消…";
// the strip stays until its owner deletes it, when the request has ended. It is no window of
// its own: the menus and the rest of the window stay where they are. With Follow the bar shows
// how far a transfer has come instead of running. GUI thread.
class CWaitStrip : public QFrame
{
    Q_OBJECT
public:
    // Over the central widget of a main window, else over window itself; hidden until shown.
    CWaitStrip(const QString& text, std::atomic_bool& cancel, QWidget* window);

    void Cancel();
    QString Text() const;
    QPushButton* CancelButton() const { return m_button; }
    QProgressBar* Bar() const { return m_bar; }
    // From now on the bar runs 0..100 as position / maximum, which a worker writes: read by a
    // timer and shown at most 30 times a second (CProgressBarFeed). Both must outlive the strip.
    void Follow(const std::atomic<qint64>& maximum, const std::atomic<qint64>& position);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void Place();

    std::atomic_bool& m_cancel;
    QLabel* m_label;
    QProgressBar* m_bar;
    QPushButton* m_button;
};
