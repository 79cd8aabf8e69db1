// The reader view's settings (read at start, the dialog's preview, result and cancel) and its
// timers: automatic turning and scrolling and the online idle limit.
#include "view/CReaderView.h"

#include <QFileInfo>
#include <QTimer>
#include <QTimerEvent>

#include "book/CBook.h"
#include "document/CReaderDoc.h"
#include "base/CReaderSettings.h"
#include "base/CUserPrompt.h"
#include "view/CFrameLink.h"
#include "view/CPageViewCore.h"
#include "view/CSettingsPreview.h"

namespace
{
// One runner serves the whole process: it is built on first use and stays empty until
// SetSettingsDialog fills it, so every view opens the same dialog.
CReaderView::SettingsDialogRunner& SettingsRunner()
{
    static CReaderView::SettingsDialogRunner runner;
    return runner;
}

int ScaleStepOf(int zoomStepChoice)
{
    return zoomStepChoice == 0 ? 10 : 20;
}
} // namespace

void CReaderView::ReadSettings()
{
    ViewSettings s = State().settings;
    const bool paper = CReaderSettings::BackgroundEnabled();
    s.background = CReaderSettings::BackgroundPath();
    s.backgroundSaved = s.background;
    if (s.background.isEmpty() && paper)
    {
        s.background = CReaderSettings::DefaultBackground();
        CReaderSettings::WriteBackgroundPath(s.background);
    }
    else if (!s.background.isEmpty() && !QFileInfo::exists(s.background))
    {
        // A paper that has gone (a moved or deleted folder) gives way to the bundled one for
        // this run; the profile keeps the choice, which may come back with its medium.
        const QString missing = s.background;
        s.background = CReaderSettings::DefaultBackground();
        // Told only when paper is on, and from the event loop once this call has returned; with
        // the view as context, the message is dropped if the view goes first.
        if (paper)
            QTimer::singleShot(0, this, [this, missing] {
                ShowStatusMessage(QString::fromUtf8("找不到背景图片 %1，改用默认背景").arg(missing));
            });
    }
    s.savePath = CReaderSettings::GetProfileString("SaveBookPath", "Path");
    s.flipSpeed = CReaderSettings::FlipSpeed();
    s.scrollSpeed = CReaderSettings::ScrollSpeed();
    s.rotateDir = CReaderSettings::RotateDir();
    s.zoomStepIndex = CReaderSettings::ZoomStepChoice();
    s.scaleStep = s.zoomStepIndex == 1 ? 20 : 10;
    m_core->SetSettings(s);
    m_core->SetPaper(paper);
}

void CReaderView::SetSettingsDialog(SettingsDialogRunner runner)
{
    SettingsRunner() = std::move(runner);
}

bool CReaderView::HasSettingsDialog()
{
    return static_cast<bool>(SettingsRunner());
}

void CReaderView::OnSettingScroll()
{
    if (!SettingsRunner())
        return;
    // Kept apart from the settings because OnSettingApply switches the paper on, and a cancel must
    // be able to switch it off again.
    const bool backgroundBefore = State().paper;
    const ViewSettings before = State().settings;
    CSettingsPreview choice;
    choice.committedBackground = before.background;
    choice.rotateDir = before.rotateDir;
    choice.background = before.background;
    choice.flipSpeed = before.flipSpeed;
    choice.scrollSpeed = before.scrollSpeed;
    choice.zoomStepChoice = before.zoomStepIndex;
    choice.bookFolder = before.savePath;
    if (SettingsRunner()(this, choice))
    {
        ApplySettings(choice);
        return;
    }
    // A cancelled dialog leaves nothing of a preview behind: the viewing values go back as well
    // as the background.
    ViewSettings back = State().settings;
    back.flipSpeed = before.flipSpeed;
    back.scrollSpeed = before.scrollSpeed;
    back.rotateDir = before.rotateDir;
    back.zoomStepIndex = before.zoomStepIndex;
    back.scaleStep = before.scaleStep;
    m_core->SetSettings(back);
    // Comes after SetSettings because it reads the settings afresh and changes only the background
    // in them.
    CancelSettings(backgroundBefore);
}

// Puts the dialog's values on display without writing them to the profile. With no book open it
// does nothing.
void CReaderView::OnSettingApply(const CSettingsPreview& preview)
{
    if (!BookOpen())
        return;
    ViewSettings s = State().settings;
    s.flipSpeed = preview.flipSpeed;
    s.scrollSpeed = preview.scrollSpeed;
    s.rotateDir = preview.rotateDir;
    s.zoomStepIndex = preview.zoomStepChoice;
    // The committed paper travels with the preview, so however many previews follow,
    // CancelSettings still finds the path to go back to.
    s.backgroundSaved = preview.committedBackground;
    s.scaleStep = ScaleStepOf(preview.zoomStepChoice);
    s.background = preview.background;
    m_core->SetSettings(s);
    m_core->SetPaper(true);
    Refresh();
    viewport()->update();
}

void CReaderView::ApplySettings(const CSettingsPreview& chosen)
{
    ViewSettings s = State().settings;
    s.flipSpeed = chosen.flipSpeed;
    s.scrollSpeed = chosen.scrollSpeed;
    s.rotateDir = chosen.rotateDir;
    s.zoomStepIndex = chosen.zoomStepChoice;
    s.scaleStep = ScaleStepOf(chosen.zoomStepChoice);
    // Compared with the live step, which a preview may already have changed: going from 10 to 20
    // asks for a refresh, but after a preview of 20 the two are equal, and that preview has
    // refreshed already.
    bool reload = s.scaleStep != State().settings.scaleStep;
    // A preview has already put the new background on display, so it is compared with the
    // committed one as well: otherwise a previewed choice would never be stored.
    const bool newPaper = chosen.background.compare(s.background, Qt::CaseInsensitive) != 0 ||
                          chosen.background.compare(s.backgroundSaved, Qt::CaseInsensitive) != 0;
    // With A committed and B previewed, confirming B differs from backgroundSaved and confirming A
    // differs from the live background, so either is stored and shown. Paths that differ only in
    // case count as the same.
    if (newPaper)
    {
        s.background = chosen.background;
        CReaderSettings::WriteBackgroundPath(s.background);
        reload = true;
    }
    if (chosen.bookFolder.compare(s.savePath, Qt::CaseInsensitive) != 0)
    {
        s.savePath = chosen.bookFolder;
        CReaderSettings::WriteProfileString("SaveBookPath", "Path", s.savePath);
    }
    CReaderSettings::WriteZoomStepChoice(chosen.zoomStepChoice);
    CReaderSettings::WriteFlipSpeed(chosen.flipSpeed);
    CReaderSettings::WriteScrollSpeed(chosen.scrollSpeed);
    CReaderSettings::WriteRotateDir(chosen.rotateDir);
    // What was confirmed is what the next Cancel goes back to.
    s.backgroundSaved = s.background;
    m_core->SetSettings(s);
    if (newPaper)
        m_core->SetPaper(true);
    if (reload)
    {
        Refresh();
        viewport()->update();
    }
}

void CReaderView::CancelSettings(bool backgroundBefore)
{
    ViewSettings s = State().settings;
    s.background = s.backgroundSaved;
    m_core->SetSettings(s);
    m_core->SetPaper(backgroundBefore);
    Refresh();
    viewport()->update();
}

// ---- automatic modes ----

void CReaderView::ToggleAutoFlip()
{
    const bool flip = !State().autoFlip;
    // The two automatic modes exclude each other, so toggling one clears the other's flag and
    // stops its timer. flipSpeed counts seconds, 5 giving 5000 ms; anything below 1 is raised to
    // 1, as a zero interval would fire on each pass of the event loop.
    m_core->SetAutoModes(flip, false);
    if (flip)
        m_flipTimer.start(std::max(1, State().settings.flipSpeed) * 1000, this);
    else
        m_flipTimer.stop();
    m_scrollTimer.stop();
}

void CReaderView::ToggleAutoScroll()
{
    // The tick is fixed at one second and OnTimer reads scrollSpeed at each one, so a changed
    // speed works from the next tick; flipSpeed is read when flipping starts.
    const bool scroll = !State().autoScroll;
    m_core->SetAutoModes(false, scroll);
    if (scroll)
        m_scrollTimer.start(1000, this);
    else
        m_scrollTimer.stop();
    m_flipTimer.stop();
}

void CReaderView::StopAutoModes()
{
    m_core->SetAutoModes(false, false);
    m_flipTimer.stop();
    m_scrollTimer.stop();
}

void CReaderView::OnPackageChanged()
{
    // Once for a book, however many of its pages fail after.
    if (!m_pDoc || !m_pDoc->isOnline || !m_pDoc->Book() || m_packageChangeToldFor == m_pDoc->Book())
        return;
    // Marked before the queued part runs, so further failures of this book meanwhile queue no
    // second question.
    m_packageChangeToldFor = m_pDoc->Book();
    // After the delivery that found it has ended: closing lets go of the book it still uses.
    QTimer::singleShot(0, this, [this] {
        // The book may have been closed or replaced before the event loop got here.
        if (!m_pDoc->Book() || m_pDoc->Book() != m_packageChangeToldFor)
            return;
        // Copied before the close, because the reopening needs them after the book is gone.
        const QString address = m_pDoc->GetBookLocation();
        const QString bookId = m_pDoc->bookKey;
        const int kind = m_pDoc->bookKind;
        const bool again = CUserPrompt::Current().YesNo(
            QString::fromUtf8("服务器上的图书已更改，请重新打开\n现在重新打开吗？（否：关闭图书）"));
        if (m_pFrame)
            m_pFrame->OnBookClose();
        // Opened again, the book resumes at the page last shown.
        if (again)
            m_pDoc->OpenOnlineBook(address, bookId, kind);
    });
}

// Starts the full idle period over; for a local book the timer is left alone.
void CReaderView::RestartOnlineIdle()
{
    if (m_pDoc && m_pDoc->isOnline)
        m_onlineIdleTimer.start(kOnlineIdleMs, this);
}

void CReaderView::OnTimer(int id)
{
    if (id == TIMER_ONLINE_IDLE)
    {
        // Stopped before the prompt: the timer repeats, and a prompt that runs its own event loop
        // could otherwise meet a second tick.
        m_onlineIdleTimer.stop();
        if (!m_pDoc || !m_pDoc->isOnline || !BookOpen())
            return;
        CUserPrompt::Current().Message(QString::fromUtf8("与服务器的链接已经断开"));
        if (m_pFrame)
            m_pFrame->OnBookClose();
        return;
    }
    if (!BookOpen())
        return;
    CBook* book = m_pDoc->Book();
    if (id == TIMER_AUTO_FLIP)
    {
        // On the last page the ticks pass without effect and the mode stays on.
        if (!State().autoFlip)
            m_flipTimer.stop();
        else if (book->CanGoForward())
            OnCommand(ID_NEXT);
    }
    else if (id == TIMER_AUTO_SCROLL)
    {
        if (!State().autoScroll)
        {
            m_scrollTimer.stop();
            return;
        }
        // ScrollBy answers false when the position did not change. With a speed of 30 and a range
        // of 100 the ticks reach 30, 60, 90 and 100, and the fifth turns the page. A page that
        // fits the window turns at each tick.
        if (!ScrollBy(QPoint(0, State().settings.scrollSpeed)) && book->CanGoForward())
        {
            // Back to the top left before the turn, so the next page is read from its beginning.
            ScrollTo(QPoint(0, 0));
            OnCommand(ID_NEXT);
        }
    }
}

void CReaderView::timerEvent(QTimerEvent* event)
{
    // A stopped timer has id 0, which no timer event carries, so it cannot match by accident.
    if (event->timerId() == m_flipTimer.timerId())
        OnTimer(TIMER_AUTO_FLIP);
    else if (event->timerId() == m_scrollTimer.timerId())
        OnTimer(TIMER_AUTO_SCROLL);
    else if (event->timerId() == m_onlineIdleTimer.timerId())
        OnTimer(TIMER_ONLINE_IDLE);
    else
        QAbstractScrollArea::timerEvent(event);
}
