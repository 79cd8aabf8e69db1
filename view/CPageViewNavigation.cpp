#include "view/CPageViewCore.h"

#include <QMenu>
#include <QMutexLocker>
#include <QPainter>
#include <exception>
#include <mutex>

#include "book/CBook.h"
#include "base/PageAddress.h"
#include "view/CShownPage.h"
#include "book/platform/CAnnContainer.h"
#include "book/platform/CPageLoader.h"
#include "base/CReaderSettings.h"
#include "document/CReaderDoc.h"
#include "base/CUserPrompt.h"
#include "log/CLog.h"
#include "view/CAnnotationTool.h"
#include "view/CBookView.h"
#include "view/CFrameLink.h"
#include "view/CGoToPageDialog.h"
#include "view/CPageLayout.h"
#include "view/CReaderView.h"
#include "view/CScaledPageCache.h"

namespace
{
// The page commands that move through the book: the book's walk and how the page arrives.
struct NavigationRow
{
    int id;
    int (CBook::*walk)();
    bool recordsSize;
    bool sliderToZero;
    bool stopsAutoModes;
};

// Only the tool bar's and the keys' turns stop the automatic modes when they find no page.
const NavigationRow kNavigation[] = {
    {ID_BACK, &CBook::GetPrePage, false, false, true},
    {ID_NEXT, &CBook::GetNextPage, false, false, true},
    {ID_FIRST, &CBook::GetFirstPage, true, true, false},
    {ID_LAST, &CBook::GetLastPage, true, false, false},
    {ID_NAVIGATOR_PRE, &CBook::GetPrePage, true, false, false},
    {ID_NAVIGATOR_NEXT, &CBook::GetNextPage, true, false, false},
    {ID_NAVIGATOR_FCOVER, &CBook::GetForeCoverPage, true, false, false},
    {ID_NAVIGATOR_BCOVER, &CBook::GetBkCoverPage, true, false, false},
    {ID_NAVIGATOR_CATALOG, &CBook::GetCatalogPage, true, false, false},
    {ID_NAVIGATOR_TEXT, &CBook::GetTextPage, true, false, false},
    {ID_NAVIGATOR_COLOR, &CBook::GetColorPage, true, false, false},
    {ID_NAVIGATOR_PREPAGE, &CBook::GetPrefacePage, true, false, false},
    {ID_NAVIGATOR_POSTPAGE, &CBook::GetPostPage, true, false, false},
};

const NavigationRow* FindNavigation(int id)
{
    for (const NavigationRow& row : kNavigation)
        if (row.id == id)
            return &row;
    return nullptr;
}
} // namespace

void CPageViewCore::Navigate(int id)
{
    const NavigationRow* row = FindNavigation(id);
    if (!row)
        return;
    if (id >= ID_NAVIGATOR_FCOVER && id <= ID_NAVIGATOR_POSTPAGE) // the section jumps
        NoteJumpFrom();
    Arrival arrival;
    arrival.recordsSize = row->recordsSize;
    arrival.slider = row->sliderToZero ? SliderAfter::Zero : SliderAfter::Position;
    arrival.stopsAutoModes = row->stopsAutoModes;
    const auto walk = row->walk;
    Load([walk](CBook& b) { return (b.*walk)(); }, arrival);
}

void CPageViewCore::NotePosition()
{
    ReadingPosition position;
    position.entry = Book().CurrentImageEntry();
    position.sizeMode = m_state.fitWidth  ? ReadingPosition::FitWidth
                        : m_state.fitPage ? ReadingPosition::FitPage
                        : m_state.sameSize ? ReadingPosition::SameSize
                                        : ReadingPosition::Normal;
    position.rotation = ((m_state.rotation % 4) + 4) % 4;
    Doc().NotePosition(position);
}

void CPageViewCore::NoteJumpFrom()
{
    if (Shown().pageShown)
        m_jumpedFrom = Book().CurrentImageEntry();
}

void CPageViewCore::OnGoBackToLast()
{
    if (m_jumpedFrom.isEmpty())
        return;
    // Going back is a jump too: a second press returns to where the first one started. A copy,
    // since the jump notes its own start in m_jumpedFrom before it reads where to go.
    const QString target = m_jumpedFrom;
    GoToPage(target);
}

void CPageViewCore::GoToPage(const QString& entry)
{
    m_view.RestartOnlineIdle();
    // A jump to the page on display (the contents item activated after it was selected) is no
    // jump: where "返回上次位置" goes back to stays.
    if (entry.compare(Book().CurrentImageEntry(), Qt::CaseInsensitive) != 0)
        NoteJumpFrom();
    CBook& book = Book();
    const QString current = AnnotationEntryName(MakePageCode(book.GetSection(), book.GetPageNo()));
    if (Doc().MoveToEntry(entry) == 0)
        return;
    Load([&](CBook& b) { return b.GetPage(current, entry); }, Arrival{});
}

void CPageViewCore::GoFromToPage(const QString& fromEntry, const QString& toEntry)
{
    Arrival arrival;
    arrival.slider = SliderAfter::Unchanged;
    Load(
        [&](CBook& b)
        {
            const int r = b.GetPage(fromEntry, toEntry);
            if (r == 1)
                CFuncLog("CPageViewCore::GoFromToPage:\t\t")
                    .LogString(2, QString("从%1到%2").arg(fromEntry, toEntry));
            return r;
        },
        arrival);
}

void CPageViewCore::Refresh()
{
    Arrival arrival;
    arrival.slider = SliderAfter::Unchanged;
    // The page comes back upright, as its file has it, and its notes as stored: both are turned
    // again as far as the page was on display (unless a resumed position's turns are still due).
    if (m_nResumeTurns == 0)
    {
        const int turns = ((m_state.rotation % 4) + 4) % 4;
        m_nResumeTurns = turns == 3 ? -1 : turns;
    }
    arrival.resetsRotation = true;
    Load([](CBook& b) { return b.Refresh(); }, arrival);
    if (!Waiting())
        m_nResumeTurns = 0; // taken by the page that came, or left over by one that failed
}

void CPageViewCore::OnUpdate()
{
    m_state.canZoomIn = m_state.canZoomOut = true;
    ForgetBook();
    Kind().Forget();
    CReaderDoc& doc = Doc();
    m_nResumeTurns = 0;
    if (const std::optional<ReadingPosition>& resumed = doc.resumedPosition)
    {
        m_state.fitWidth = resumed->sizeMode == ReadingPosition::FitWidth;
        m_state.fitPage = resumed->sizeMode == ReadingPosition::FitPage;
        m_state.sameSize = resumed->sizeMode == ReadingPosition::SameSize;
        m_state.zoomLevel = 0;
        m_nResumeTurns = resumed->rotation == 3 ? -1 : resumed->rotation;
    }
    Notify();
    if (doc.startPageEntry.isEmpty())
        m_view.OnCommand(ID_FIRST);
    else if (doc.startPageEntry == Book().CurrentImageEntry())
        Load([](CBook& b) { return b.Refresh(); }, Arrival{}); // a new book already stands there
    else
        m_view.GoToPage(doc.startPageEntry);
    if (!Waiting())
        m_nResumeTurns = 0; // otherwise the page on its way takes them when it arrives
    m_jumpedFrom.clear();
    if (CFrameLink* frame = m_view.Frame())
    {
        frame->RestartBookTimers();
        frame->SetSliderPosition(0);
    }
}

void CPageViewCore::OnNavigatorGoto()
{
    CGoToPageDialog dialog(Book(), &m_view);
    if (dialog.exec() == QDialog::Accepted)
        m_view.GoToPage(dialog.TargetEntry());
}

void CPageViewCore::OnMouseWheel(int delta)
{
    CBook& book = Book();
    m_view.ScrollTo(QPoint(0, 0));
    if (delta < 0)
        m_view.OnCommand(book.CanGoForward() ? ID_NEXT : ID_FIRST);
    else
        m_view.OnCommand(book.CanGoBack() ? ID_BACK : ID_LAST);
}
