#include "app/CMessageBoxPrompt.h"

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMenuBar>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <exception>

#include "app/CWaitHost.h"
#include "service/ui/CWaitStrip.h"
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
// Holds back the reader's input to one window while a request is waited for, so no command runs
// inside the wait; painting, timers and other windows (the menus' popups, the boxes) go on. The
// wait strip's 取消 takes its clicks and Esc cancels. With menus open (the window's host has
// disabled the commands that are not safe meanwhile), the menu bar takes the mouse and the keys,
// and the keys are offered to the shortcuts, so that a menu's letter and 退出's key work; a
// close then cancels the wait and is done once it has ended.
class CInputHold final : public QObject
{
public:
    CInputHold(QWidget* window, QWidget* strip, bool menusOpen, std::function<void()> cancel)
        : m_window(window), m_strip(strip), m_menusOpen(menusOpen), m_cancel(std::move(cancel))
    {
        qApp->installEventFilter(this);
    }
    ~CInputHold() override { qApp->removeEventFilter(this); }
    bool CloseAsked() const { return m_closeAsked; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!m_window || !watched->isWidgetType())
            return false;
        const QEvent::Type type = event->type();
        switch (type)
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
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->window() != m_window)
            return false;
        if (type == QEvent::Close)
        {
            event->ignore();
            if (m_menusOpen)
            {
                m_closeAsked = true;
                m_cancel();
            }
            return true;
        }
        if (m_strip && (widget == m_strip || m_strip->isAncestorOf(widget)))
            return false;
        const bool menuBar = qobject_cast<QMenuBar*>(widget) != nullptr;
        if (m_menusOpen && menuBar)
            return false;
        const bool key = type == QEvent::KeyPress || type == QEvent::ShortcutOverride;
        const auto* keyEvent = key ? static_cast<QKeyEvent*>(event) : nullptr;
        const bool escape = keyEvent && keyEvent->key() == Qt::Key_Escape && keyEvent->modifiers() == Qt::NoModifier;
        if (escape && type == QEvent::KeyPress)
            m_cancel();
        // Offered to the shortcuts, a key reaches only the commands left enabled and the menu
        // bar's letters; the widgets themselves never get it.
        if (m_menusOpen && type == QEvent::ShortcutOverride && !escape)
            return false;
        // An accepted override keeps a key from becoming a shortcut.
        event->accept();
        return true;
    }

private:
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_strip;
    bool m_menusOpen;
    std::function<void()> m_cancel;
    bool m_closeAsked = false;
};
} // namespace

bool CMessageBoxPrompt::RunBusy(const QString& text, const std::function<void(const std::atomic_bool&)>& work)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return CUserPrompt::RunBusy(text, work);
    std::atomic_bool cancel{false};
    Wait(text, cancel, [&] { work(cancel); }, {});
    return !cancel;
}

namespace
{
// What a download tells the wait strip, written on the worker.
class CStripProgress final : public CProgress
{
public:
    explicit CStripProgress(const std::atomic_bool& cancel) : m_cancel(cancel) {}
    // Read only for display: no ordering with anything else is needed.
    void SetRange(qint64 maximum) override { m_maximum.store(maximum, std::memory_order_relaxed); }
    void SetPosition(qint64 position) override { m_position.store(position, std::memory_order_relaxed); }
    const std::atomic_bool* CancelFlag() const override { return &m_cancel; }

    std::atomic<qint64> m_maximum{0};
    std::atomic<qint64> m_position{0};

private:
    const std::atomic_bool& m_cancel;
};
} // namespace

bool CMessageBoxPrompt::RunWithProgress(const QString& text, const std::function<bool(CProgress&)>& work)
{
    QCoreApplication* app = QCoreApplication::instance();
    const bool inWindow = app && QThread::currentThread() == app->thread() && m_parent;
    if (!inWindow)
    {
        bool ok = false;
        OnGuiThread([&] {
            CDownBookDialog dialog(text, work, m_parent);
            ok = dialog.exec() == QDialog::Accepted;
        });
        return ok;
    }
    // In the window's wait strip, shown at once: the menus stay open to the reader meanwhile.
    std::atomic_bool cancel{false};
    CStripProgress progress(cancel);
    bool answer = false;
    Wait(text, cancel, [&] { answer = work(progress); }, {0, &progress.m_maximum, &progress.m_position});
    return answer;
}

void CMessageBoxPrompt::Wait(const QString& text, std::atomic_bool& cancel, const std::function<void()>& work,
                             const WaitShape& shape)
{
    std::exception_ptr thrown;
    QEventLoop loop;
    QPointer<QWidget> window = m_parent ? m_parent->window() : nullptr;
    // Owned here; a child of the window, which might go first.
    QPointer<CWaitStrip> strip = window ? new CWaitStrip(text, cancel, window) : nullptr;
    if (strip && shape.maximum && shape.position)
        strip->Follow(*shape.maximum, *shape.position);
    CInputHold hold(window, strip, m_host != nullptr, [strip, &cancel] {
        if (strip)
            strip->Cancel();
        cancel = true;
    });
    if (m_host)
        m_host->WaitChanged(true);
    QTimer later;
    later.setSingleShot(true);
    later.setTimerType(Qt::PreciseTimer);
    if (strip && shape.delayMs <= 0)
        strip->show();
    else if (strip)
    {
        QObject::connect(&later, &QTimer::timeout, strip, [strip] { strip->show(); });
        later.start(shape.delayMs);
    }
    QThread* worker = QThread::create(
        [&]
        {
            try
            {
                work();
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
    delete strip.data();
    if (m_host)
        m_host->WaitChanged(false);
    // A close asked for during the wait comes once the open in progress has finished its steps.
    if (hold.CloseAsked() && window)
        QTimer::singleShot(0, window, [window] {
            if (window)
                window->close();
        });
    if (thrown)
        std::rethrow_exception(thrown);
}

int CMessageBoxPrompt::Show(QMessageBox::Icon icon, const QString& text, const QString& detail,
                            QMessageBox::StandardButtons buttons)
{
    int answer = 0;
    OnGuiThread([&] {
        // m_parent is a QPointer and turns null when the window is destroyed, which leaves a box
        // without a parent.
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
