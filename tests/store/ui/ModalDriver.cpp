/*
 * Waits on the event loop until a visible modal or popup widget appears, then hands it to the
 * action once. The request must be queued before the call that blocks in exec(), because the
 * nested loop of that call is what runs the timers here. Both kinds share one flag, so a test
 * schedules one request, runs the blocking code and reads the flag before it schedules the next.
 */
#include "tests/store/ui/ModalDriver.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QTimer>
#include <memory>

namespace
{
bool g_ran = false;

void Poll(std::shared_ptr<std::function<void(QWidget*)>> action, QDeadlineTimer deadline,
          bool popup)
{
    QWidget* target = popup ? QApplication::activePopupWidget() : QApplication::activeModalWidget();
    if (target && target->isVisible())
    {
        // Set before the action runs, so Ran() tells that the widget appeared, even if a check
        // inside the action returns early.
        g_ran = true;
        (*action)(target);
        return;
    }
    if (deadline.hasExpired())
    {
        // At the deadline a dialog and a popup are both dismissed, whichever was awaited, because
        // either one can hold the nested loop that the test is stuck in.
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            dialog->reject();
        if (QWidget* open = QApplication::activePopupWidget())
            open->close();
        return;
    }
    QTimer::singleShot(10, [action, deadline, popup] { Poll(action, deadline, popup); });
}

void Schedule(std::function<void(QWidget*)> action, int timeoutMs, bool popup)
{
    g_ran = false;
    auto shared = std::make_shared<std::function<void(QWidget*)>>(std::move(action));
    const QDeadlineTimer deadline(timeoutMs);
    QTimer::singleShot(0, [shared, deadline, popup] { Poll(shared, deadline, popup); });
}
} // namespace

void ModalDriver::WhenModal(std::function<void(QWidget*)> action, int timeoutMs)
{
    Schedule(std::move(action), timeoutMs, false);
}

void ModalDriver::WhenPopup(std::function<void(QWidget*)> action, int timeoutMs)
{
    Schedule(std::move(action), timeoutMs, true);
}

bool ModalDriver::Ran()
{
    return g_ran;
}
