#pragma once
#include <QWidget>
#include <functional>

// Runs an action on the next modal dialog once it is shown, so a test can fill in and close a
// dialog that the code under test runs with exec(). The action gets the dialog; it must close
// it. Gives up after timeoutMs (the dialog is then rejected, so the test cannot hang).
namespace ModalDriver
{
void WhenModal(std::function<void(QWidget* dialog)> action, int timeoutMs = 5000);
// The same for the next popup (a menu shown with exec()); a popup still open at the time-out is
// closed.
void WhenPopup(std::function<void(QWidget* popup)> action, int timeoutMs = 5000);
// Whether the last scheduled action ran.
bool Ran();
} // namespace ModalDriver
