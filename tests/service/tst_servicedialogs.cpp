/*
 * Checks how often progress changes may be shown, using computed times, and then runs the real
 * login and progress dialogs. RunWithProgress does its work on another thread and returns only
 * when that work is over, so each dialog test arms WhenShown first and lets a timer answer the
 * dialog from the event loop. What the work learns is left in captured locals and checked after
 * the call returns.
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
#include "service/ui/CProgressPace.h"
#include "service/ui/CLoginDialog.h"

namespace
{
// Polls the GUI thread's top-level widgets and acts once on the first T that is shown.
template <typename T> void WhenShown(std::function<void(T*)> action)
{
    // The timer has no owner: it deletes itself after the first match and keeps polling if no
    // match ever shows.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout,
                     [timer, action]
                     {
                         for (QWidget* widget : QApplication::topLevelWidgets())
                             if (auto* found = qobject_cast<T*>(widget);
                                 found && found->isVisible())
                             {
                                 // Stopped before the action, since an action that runs an event
                                 // loop would let the timer fire again.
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
    // Polls at the given times (ms), each with a new position: the changes shown are never more
    // than 30 in a second, over the whole run or any second within it, and a steady poll at
    // the pace's own interval shows every change.
    void progressPace_data()
    {
        QTest::addColumn<QList<double>>("polls");
        QTest::addColumn<int>("atLeast");
        const auto every = [](double gap, double until)
        {
            QList<double> times;
            for (double t = gap; t <= until; t += gap)
                times << t;
            return times;
        };
        // A 30 Hz timer (33 ms) would show 60 in 1.98 s: 30.3 a second.
        QTest::newRow("33 ms, as a 30 Hz timer fires") << every(33, 1980) << 29;
        QTest::newRow("the pace's own interval") << every(CProgressPace::kPollMs, 2000)
                                                 << int(2000 / CProgressPace::kPollMs);
        QTest::newRow("1 ms, a busy poll") << every(1, 1000) << 29;
        // Changes a thirtieth of a second (33.3 ms) apart can fall at 50, 90, 124 and 160; 123 is
        // only 33 after 90. The upper limit is 30 * 0.16 = 4.8, so exactly 4 pass.
        QTest::newRow("late polls, then a burst") << (QList<double>{50, 51, 52, 90, 91, 123, 124, 125, 160})
                                                  << 4;
    }
    void progressPace()
    {
        QFETCH(QList<double>, polls);
        QFETCH(int, atLeast);
        CProgressPace pace;
        pace.Start(0);
        QList<qint64> shown;
        for (double ms : polls)
        {
            const qint64 now = qint64(ms * 1e6);
            if (pace.MayShow(now))
            {
                pace.Shown(now);
                shown << now;
            }
        }
        const qint64 end = qint64(polls.last() * 1e6);
        // The rate without a division: for 1.98 s, 59 changes give 59e9 against 59.4e9 and pass,
        // while 60 fail.
        QVERIFY2(shown.size() * 1'000'000'000LL <= 30 * end, qPrintable(QString::number(shown.size())));
        // Entries 30 apart enclose 31 changes, so they must span more than a second. With 30 or
        // fewer changes the loop does not run.
        for (int i = 30; i < shown.size(); ++i)
            QVERIFY2(shown[i] - shown[i - 30] > 1'000'000'000LL, "31 changes within one second");
        QVERIFY2(shown.size() >= atLeast, qPrintable(QString::number(shown.size())));
    }

    void loginFromTheWorkerThread()
    {
        CMessageBoxPrompt prompt;
        // The work calls CUserPrompt::Current(), so this prompt must be the installed one.
        CUserPrompt::Install(&prompt);
        WhenShown<CLoginDialog>(
            [](CLoginDialog* dialog)
            {
                QCOMPARE(dialog->windowTitle(), QString("登录"));
                // Found by object name; a renamed field would give a null pointer here.
                dialog->findChild<QLineEdit*>("user")->setText("reader");
                dialog->findChild<QLineEdit*>("password")->setText("secret");
                dialog->findChild<QCheckBox*>()->setChecked(true);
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
                onWorker = QThread::currentThread() != qApp->thread();
                if (!CUserPrompt::Current().Login(form))
                    return false;
                progress.SetRange(2000);
                progress.SetPosition(1000);
                // The bar takes the position up at its own pace.
                for (int i = 0; i < 200 && shownPercent != 50; ++i)
                {
                    QThread::msleep(10);
                    // Widgets are read on the GUI thread. The blocking call has stored
                    // shownPercent before the loop tests it, and would deadlock if made from the
                    // GUI thread itself.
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
        // Uninstalled before the checks, as a failing one returns at once and would leave a
        // pointer to the dead local prompt.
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
                // A failure leaves only this lambda, with the button not clicked; the work then
                // ends after its 1000 rounds of 10 ms.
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
                for (int i = 0; i < 1000 && !progress.CancelFlag()->load(); ++i)
                    QThread::msleep(10);
                // The work returns false either way, so this flag is what tells a cancel from a
                // timeout.
                sawCancel = progress.CancelFlag()->load();
                return false;
            });
        QVERIFY(!ok);
        QVERIFY(sawCancel);
    }
};

QTEST_MAIN(TestServiceDialogs)
#include "tst_servicedialogs.moc"
