/*
 * Drives the real login and download dialogs with nobody at the screen. RunWithProgress runs the
 * given work on a worker thread while the GUI thread keeps handling events, and a polling timer
 * armed beforehand plays the user once the awaited dialog appears. One test answers a login asked
 * for by the worker and reads the progress bar; the other presses the cancel button and checks
 * that the work sees it.
 */
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QtTest>

#include "app/CMessageBoxPrompt.h"
#include "service/ui/CDownBookDialog.h"
#include "service/ui/CLoginDialog.h"

namespace
{
// Polls the GUI thread's top-level widgets and acts once on the first T that is shown.
template <typename T> void WhenShown(std::function<void(T*)> action)
{
    // Has no parent and deletes itself after the first hit. It must be armed before the call that
    // shows the dialog, since that call does not return until the work is done.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout,
                     [timer, action]
                     {
                         for (QWidget* widget : QApplication::topLevelWidgets())
                             if (auto* found = qobject_cast<T*>(widget);
                                 found && found->isVisible())
                             {
                                 // Stopped before the action runs, so events handled inside the
                                 // action cannot trigger it a second time.
                                 timer->stop();
                                 timer->deleteLater();
                                 action(found);
                                 return;
                             }
                     });
    timer->start(20);
}
} // namespace

class TestServiceDialogs : public QObject
{
    Q_OBJECT
private slots:
    void loginFromTheWorkerThread()
    {
        CMessageBoxPrompt prompt;
        // The worker reaches the prompt through CUserPrompt::Current(), so it has to be installed
        // before the work starts.
        CUserPrompt::Install(&prompt);
        WhenShown<CLoginDialog>(
            [](CLoginDialog* dialog)
            {
                QCOMPARE(dialog->windowTitle(), QString("登录"));
                dialog->findChild<QLineEdit*>("user")->setText("reader");
                dialog->findChild<QLineEdit*>("password")->setText("secret");
                dialog->findChild<QCheckBox*>()->setChecked(true);
                // Accepting ends the worker's wait in Login, which then returns true with the form
                // filled in.
                dialog->accept();
            });
        LoginForm form;
        form.notice = "请输入用户名和密码";
        bool onWorker = false;
        int shownPercent = -1;
        const bool ok = prompt.RunWithProgress(
            "下载图书中，请稍后",
            [&](CProgress& progress)
            {
                // Kept in a variable and checked later, because the test macros return without a
                // value, which does not fit a lambda returning bool.
                onWorker = QThread::currentThread() != qApp->thread();
                if (!CUserPrompt::Current().Login(form))
                    return false;
                progress.SetRange(2000);
                // 1000 of 2000 is the 50 percent waited for below.
                progress.SetPosition(1000);
                // The bar takes the position up at its own pace.
                for (int i = 0; i < 200 && shownPercent != 50; ++i)
                {
                    QThread::msleep(10);
                    // Widgets may be read on the GUI thread only, so the worker hands the lookup
                    // over and waits for it. The blocking connection needs the caller to be on
                    // another thread; from the GUI thread it would deadlock.
                    QMetaObject::invokeMethod(
                        qApp,
                        [&]
                        {
                            for (QWidget* widget : QApplication::topLevelWidgets())
                                if (auto* dialog = qobject_cast<CDownBookDialog*>(widget))
                                    shownPercent = dialog->findChild<QProgressBar*>()->value();
                        },
                        Qt::BlockingQueuedConnection);
                }
                return true;
            });
        // Uninstalled before the checks, because a failing check returns at once and would leave a
        // pointer to the local prompt behind.
        CUserPrompt::Install(nullptr);
        QVERIFY(ok);
        QVERIFY(onWorker);
        QCOMPARE(form.user, QString("reader"));
        QCOMPARE(form.password, QString("secret"));
        QVERIFY(form.save);
        QCOMPARE(shownPercent, 50);
    }

    void cancelStopsTheWork()
    {
        CMessageBoxPrompt prompt;
        WhenShown<CDownBookDialog>(
            [](CDownBookDialog* dialog)
            {
                QVERIFY(dialog->windowFlags() & Qt::FramelessWindowHint); // no caption
                for (QPushButton* button : dialog->findChildren<QPushButton*>())
                    if (button->text() == "取消")
                        button->click();
            });
        bool sawCancel = false;
        const bool ok = prompt.RunWithProgress(
            "下载图书中，请稍后",
            [&](CProgress& progress)
            {
                // Waits at most 1000 rounds of 10 ms, about ten seconds, so the test ends even
                // when no cancel arrives.
                for (int i = 0; i < 1000 && !progress.CancelFlag()->load(); ++i)
                    QThread::msleep(10);
                // Recorded separately because the work returns false either way; a false result
                // alone would not show that the cancel got through.
                sawCancel = progress.CancelFlag()->load();
                return false;
            });
        QVERIFY(!ok);
        QVERIFY(sawCancel);
    }
};

QTEST_MAIN(TestServiceDialogs)
#include "tst_servicedialogs.moc"
