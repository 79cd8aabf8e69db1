#pragma once
#include <QDialog>
#include <atomic>

class QLabel;
class QPushButton;

// The small window-modal dialog of a request the window waits for: what is happening
// ("正在连接图书馆…", "正在打开在线图书…"), a running bar and "取消". 取消 (or Escape) raises
// the flag handed in and says "正在取消…"; the dialog stays until its owner closes it, when the
// request has ended. GUI thread.
class CBusyDialog : public QDialog
{
    Q_OBJECT
public:
    CBusyDialog(const QString& text, std::atomic_bool& cancel, QWidget* parent = nullptr);

protected:
    void reject() override;

private:
    std::atomic_bool& m_cancel;
    QLabel* m_label;
    QPushButton* m_button;
};
