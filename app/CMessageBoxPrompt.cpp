#include "app/CMessageBoxPrompt.h"

#include <QApplication>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <exception>

#include "service/ui/CBusyDialog.h"
#include "service/ui/CDownBookDialog.h"
#include "service/ui/CLoginDialog.h"

namespace
{
const char* const kTitle = "澄页阅读器";

// Runs call on the GUI thread, blocking a worker until it has run.
template <typename F> void OnGuiThread(F call)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        call();
    else
        QMetaObject::invokeMethod(app, call, Qt::BlockingQueuedConnection);
}
// Holds back the reader's input to one window (and its closing) while a request is waited for,
// so no command runs inside the wait; painting, timers and other windows (the dialogs) go on.
class CInputHold final : public QObject
{
public:
    explicit CInputHold(QWidget* window) : m_window(window) { qApp->installEventFilter(this); }
    ~CInputHold() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!m_window || !watched->isWidgetType())
            return false;
        switch (event->type())
        {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::Close:
        case QEvent::Drop:
        case QEvent::ContextMenu:
            break;
        default:
            return false;
        }
        if (static_cast<QWidget*>(watched)->window() != m_window)
            return false;
        // An accepted override keeps a key from becoming a shortcut; a close waits its turn.
        event->accept();
        if (event->type() == QEvent::Close)
            event->ignore();
        return true;
    }

private:
    QPointer<QWidget> m_window;
};
} // namespace

bool CMessageBoxPrompt::RunBusy(const QString& text, const std::function<void(const std::atomic_bool&)>& work)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return CUserPrompt::RunBusy(text, work);
    std::atomic_bool cancel{false};
    std::exception_ptr thrown;
    QEventLoop loop;
    QWidget* window = m_parent ? m_parent->window() : nullptr;
    CInputHold hold(window);
    CBusyDialog dialog(text, cancel, window);
    QTimer later;
    later.setSingleShot(true);
    later.setTimerType(Qt::PreciseTimer);
    QObject::connect(&later, &QTimer::timeout, &dialog, [&dialog] { dialog.show(); });
    later.start(kBusyDialogDelayMs);
    QThread* worker = QThread::create(
        [&]
        {
            try
            {
                work(cancel);
            }
            catch (...)
            {
                thrown = std::current_exception();
            }
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
    worker->start();
    loop.exec(QEventLoop::AllEvents);
    worker->wait();
    delete worker;
    later.stop();
    dialog.hide();
    if (thrown)
        std::rethrow_exception(thrown);
    return !cancel;
}

int CMessageBoxPrompt::Show(QMessageBox::Icon icon, const QString& text, const QString& detail,
                            QMessageBox::StandardButtons buttons)
{
    int answer = 0;
    OnGuiThread([&] {
        QMessageBox box(icon, QString::fromUtf8(kTitle), text, buttons, m_parent);
        if (!detail.isEmpty())
            box.setInformativeText(detail);
        answer = box.exec();
    });
    return answer;
}

void CMessageBoxPrompt::Message(const QString& text)
{
    Show(QMessageBox::Information, text, QString(), QMessageBox::Ok);
}

void CMessageBoxPrompt::Warning(const QString& text, const QString& detail)
{
    Show(QMessageBox::Warning, text, detail, QMessageBox::Ok);
}

bool CMessageBoxPrompt::YesNo(const QString& text)
{
    return Show(QMessageBox::Question, text, QString(), QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

bool CMessageBoxPrompt::OkCancel(const QString& text)
{
    return Show(QMessageBox::Question, text, QString(), QMessageBox::Ok | QMessageBox::Cancel) ==
           QMessageBox::Ok;
}

bool CMessageBoxPrompt::Login(LoginForm& form)
{
    bool ok = false;
    OnGuiThread([&] {
        CLoginDialog dialog(form.notice, m_parent);
        dialog.SetUser(form.user);
        ok = dialog.exec() == QDialog::Accepted;
        if (ok)
            dialog.Fill(form);
    });
    return ok;
}

bool CMessageBoxPrompt::RunWithProgress(const QString& text, const std::function<bool(CProgress&)>& work)
{
    bool ok = false;
    OnGuiThread([&] {
        CDownBookDialog dialog(text, work, m_parent);
        ok = dialog.exec() == QDialog::Accepted;
    });
    return ok;
}

void CMessageBoxPrompt::NotesNotOnDisk(const QString& text)
{
    CUserPrompt::NotesNotOnDisk(text);
    auto* window = qobject_cast<QMainWindow*>(m_parent.data());
    if (!window)
        return;
    if (!m_diskNotice)
    {
        // A warning icon and the text, first among the status bar's lasting panes.
        m_diskNotice = new QWidget(window->statusBar());
        m_diskNotice->setObjectName("notes-disk-notice");
        auto* layout = new QHBoxLayout(m_diskNotice);
        layout->setContentsMargins(4, 0, 4, 0);
        layout->setSpacing(4);
        auto* icon = new QLabel(m_diskNotice);
        const int size = icon->fontMetrics().height();
        icon->setPixmap(window->style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(size, size));
        auto* label = new QLabel(m_diskNotice);
        label->setObjectName("notes-disk-text");
        label->setStyleSheet("color: #b00000; font-weight: bold;");
        layout->addWidget(icon);
        layout->addWidget(label);
        window->statusBar()->insertPermanentWidget(0, m_diskNotice);
    }
    if (auto* label = m_diskNotice->findChild<QLabel*>("notes-disk-text"))
    {
        label->setText(text);
        // The whole text stays readable however much the message area wants.
        label->setMinimumWidth(label->sizeHint().width());
    }
    m_diskNotice->setToolTip(text);
    m_diskNotice->setVisible(!text.isEmpty());
}
