#include "view/CViewCommandTable.h"

#include <QHash>

#include "book/CBook.h"
#include "doc/CReaderDoc.h"
#include "view/CBookView.h"
#include "view/CImageBookView.h"
#include "view/CReaderView.h"

namespace
{
using V = CReaderView;
using S = CommandState;

CBookView& PV(V& v)
{
    return *v.PageView();
}

CBook& Book(V& v)
{
    return *v.Doc()->Book();
}

bool Open(V& v)
{
    return v.BookOpen();
}

void Always(V&, S& s)
{
    s.enabled = true;
}

void WhenOpen(V& v, S& s)
{
    s.enabled = Open(v);
}

void GoBackRule(V& v, S& s)
{
    s.enabled = Open(v) && Book(v).CanGoBack();
}

void GoForwardRule(V& v, S& s)
{
    s.enabled = Open(v) && Book(v).CanGoForward();
}

// The annotation tools: enabled with a book that can be annotated; when disabled the tool is
// put back to none.
template <int Tool> void AnnotationTool(V& v, S& s)
{
    s.enabled = Open(v) && Book(v).CanAnnotate();
    if (!s.enabled)
        v.m_nTool = TOOL_NONE;
    s.checked = s.enabled && v.m_nTool == Tool;
}

void Annotatable(V& v, S& s)
{
    s.enabled = Open(v) && Book(v).CanAnnotate();
}

void BookMarkable(V& v, S& s)
{
    s.enabled = Open(v) && Book(v).CanAddBookMark();
}

#define RUN(call) [](V& v) { call; }
#define PAGE(op) [](V& v) { PV(v).op(&v, v.Doc()); }

const CViewCommand kRows[] = {
    {ID_FIRST, true, true, PAGE(OnFirst), GoBackRule},
    {ID_BACK, true, true, PAGE(OnBack), GoBackRule},
    {ID_NEXT, true, true, PAGE(OnNext), GoForwardRule},
    {ID_LAST, true, true, PAGE(OnLast), GoForwardRule},
    {ID_NAVIGATOR_PRE, true, true, PAGE(OnNavigatorPre), GoBackRule},
    {ID_NAVIGATOR_NEXT, true, true, PAGE(OnNavigatorNext), GoForwardRule},
    {ID_NAVIGATOR_FCOVER, true, true, PAGE(OnNavigatorFcover),
     [](V& v, S& s) { s.enabled = Open(v) && Book(v).HasForeCoverPage(); }},
    {ID_NAVIGATOR_BCOVER, true, true, PAGE(OnNavigatorBcover),
     [](V& v, S& s) { s.enabled = Open(v) && Book(v).HasBkCoverPage(); }},
    {ID_NAVIGATOR_CATALOG, true, true, PAGE(OnNavigatorCatalog),
     [](V& v, S& s) { s.enabled = Open(v) && Book(v).HasCatalogPage(); }},
    {ID_NAVIGATOR_TEXT, true, true, PAGE(OnNavigatorText),
     [](V& v, S& s) { s.enabled = Open(v) && Book(v).HasTextPage(); }},
    {ID_NAVIGATOR_COLOR, true, true, PAGE(OnNavigatorColor),
     [](V& v, S& s) { s.enabled = Open(v) && Book(v).HasColorPage(); }},
    {ID_NAVIGATOR_PREPAGE, true, true, PAGE(OnNavigatorPrepage),
     [](V& v, S& s) { s.enabled = Open(v) && Book(v).HasPrefacePage(); }},
    {ID_NAVIGATOR_POSTPAGE, true, true, PAGE(OnNavigatorPostpage),
     [](V& v, S& s) { s.enabled = Open(v) && Book(v).HasPostPage(); }},
    {ID_NAVIGATOR_GOTO, true, true, PAGE(OnNavigatorGoto), WhenOpen},
    {ID_ZOOM_IN, true, true, PAGE(OnZoomin), [](V& v, S& s) { s.enabled = Open(v) && v.m_bCanZoomIn; }},
    {ID_VIEW_ZOOM_IN, true, true, PAGE(OnZoomin), [](V& v, S& s) { s.enabled = Open(v) && v.m_bCanZoomIn; }},
    {ID_ZOOM_OUT, true, true, PAGE(OnZoomout),
     [](V& v, S& s) {
         if (!Open(v))
             v.m_bCanZoomOut = false;
         s.enabled = Open(v) && v.m_bCanZoomOut;
     }},
    {ID_VIEW_ZOOM_OUT, true, true, PAGE(OnZoomout),
     [](V& v, S& s) {
         if (!Open(v))
             v.m_bCanZoomOut = false;
         s.enabled = Open(v) && v.m_bCanZoomOut;
     }},
    {ID_ROTATE, true, true, PAGE(OnRotate), WhenOpen},
    {ID_VIEW_ROTATE, true, true, PAGE(OnViewRotate), WhenOpen},
    {ID_PAGE, true, true, PAGE(OnPage), [](V& v, S& s) { s.enabled = Open(v); s.checked = v.m_bFitPage; }},
    {ID_VIEW_PAGE, true, true, PAGE(OnViewPage),
     [](V& v, S& s) { s.enabled = Open(v); s.checked = s.enabled && v.m_bFitPage; }},
    {ID_WIDTH, true, true, PAGE(OnWidth), [](V& v, S& s) { s.enabled = Open(v); s.checked = v.m_bFitWidth; }},
    {ID_VIEW_FITWIDTH, true, true, PAGE(OnViewFitwidth),
     [](V& v, S& s) { s.enabled = Open(v); s.checked = v.m_bFitWidth; }},
    {ID_NORMAL, true, true, PAGE(OnNormal), WhenOpen},
    {ID_VIEW_NORMAL, true, true, PAGE(OnViewNormal), WhenOpen},
    {ID_SAME_SIZE, true, true, PAGE(OnBooksamesize),
     [](V& v, S& s) { s.enabled = Open(v); s.checked = v.m_bSameSize; }},
    {ID_HAND, true, false, PAGE(OnHand),
     [](V& v, S& s) {
         if (!Open(v))
             v.m_bHand = false;
         s.enabled = Open(v);
         s.checked = s.enabled && v.m_bHand;
     }},
    {ID_AUTO_SCROLL, true, false, RUN(v.ToggleAutoScroll()),
     [](V& v, S& s) { s.enabled = Open(v); s.checked = v.m_bAutoScroll; }},
    {ID_AUTO_FLIP, true, false, RUN(v.ToggleAutoFlip()),
     [](V& v, S& s) { s.enabled = Open(v); s.checked = v.m_bAutoFlip; }},
    {ID_TOOLS_GRAY, true, false, PAGE(OnToolsGray),
     [](V& v, S& s) { s.enabled = Open(v); s.checked = v.m_bGray; }},
    {ID_HAS_BACKGROUND, true, false, PAGE(OnHasbackground),
     [](V& v, S& s) { s.enabled = true; s.checked = v.m_bBackGround; }},
    // Enabled once a settings dialog is installed.
    {ID_TOOLS_SETTINGS, true, false, PAGE(OnSettingScroll),
     [](V& v, S& s) { s.enabled = Open(v) && CImageBookView::HasSettingsDialog(); }},
    {ID_NOTES_ARROW, true, false, PAGE(OnNotesArrow), AnnotationTool<TOOL_ARROW>},
    {ID_NOTES_LINE, true, false, PAGE(OnNotesLine),
     [](V& v, S& s) {
         s.enabled = Open(v) && PV(v).OnUpdateNotesLine(&v, v.Doc());
         s.checked = s.enabled && v.m_nTool == TOOL_LINE;
     }},
    {ID_NOTES_FREELINE, true, false, PAGE(OnNotesFreeline), AnnotationTool<TOOL_FREELINE>},
    {ID_NOTES_TEXT, true, false, PAGE(OnNotesText), AnnotationTool<TOOL_TEXT>},
    {ID_NOTES_RECT, true, false, PAGE(OnNotesRect), AnnotationTool<TOOL_RECT>},
    // Enabling only: the width drop-down and the colour button act through their own widgets.
    {ID_LINE_WIDTH, true, false, RUN((void)v), Annotatable},
    {ID_COLOR_BUTTON, true, false, RUN((void)v), Annotatable},
    {ID_LINEWIDTH_ONE, true, false, RUN(PV(v).OnLinewidth(&v, v.Doc(), 1)),
     [](V& v, S& s) { s.enabled = true; s.checked = v.m_nLineWidth == 1; }},
    {ID_LINEWIDTH_TWO, true, false, RUN(PV(v).OnLinewidth(&v, v.Doc(), 2)),
     [](V& v, S& s) { s.enabled = true; s.checked = v.m_nLineWidth == 2; }},
    {ID_LINEWIDTH_THREE, true, false, RUN(PV(v).OnLinewidth(&v, v.Doc(), 3)),
     [](V& v, S& s) { s.enabled = true; s.checked = v.m_nLineWidth == 3; }},
    {ID_LINEWIDTH_FOUR, true, false, RUN(PV(v).OnLinewidth(&v, v.Doc(), 4)),
     [](V& v, S& s) { s.enabled = true; s.checked = v.m_nLineWidth == 4; }},
    {ID_LINEWIDTH_FIVE, true, false, RUN(PV(v).OnLinewidth(&v, v.Doc(), 5)),
     [](V& v, S& s) { s.enabled = true; s.checked = v.m_nLineWidth == 5; }},
    {ID_CUT_TOOL, true, false, PAGE(OnCut),
     [](V& v, S& s) { s.enabled = Open(v); s.checked = s.enabled && v.m_nTool == TOOL_CUT; }},
    {ID_TOOLS_CUT, true, false, PAGE(OnCut),
     [](V& v, S& s) { s.enabled = Open(v); s.checked = s.enabled && v.m_nTool == TOOL_CUT; }},
    {ID_TEXT_SELECT, true, false, PAGE(OnOcr),
     [](V& v, S& s) { s.enabled = Open(v) && PV(v).OnUpdateOcr(&v, v.Doc()); s.checked = s.enabled && v.m_nTool == TOOL_SELECT; }},
    {ID_TOOLS_OCR, true, false, PAGE(OnOcr),
     [](V& v, S& s) { s.enabled = Open(v) && PV(v).OnUpdateOcr(&v, v.Doc()); s.checked = s.enabled && v.m_nTool == TOOL_SELECT; }},
    {ID_COPY_TEXT, true, true, PAGE(OnCopy), [](V& v, S& s) { s.enabled = Open(v) && PV(v).OnUpdateCopy(&v, v.Doc()); }},
    {ID_UNCOPY, true, true, PAGE(OnUnCopy), [](V& v, S& s) { s.enabled = Open(v) && PV(v).OnUpdateUnCopy(&v, v.Doc()); }},
    {ID_ADD_MARK, true, true, PAGE(OnAddToMark), [](V& v, S& s) { s.enabled = Open(v) && PV(v).OnUpdateAddMark(&v, v.Doc()); }},
    {ID_ADD_BOOKMARK_TOOL, true, false, RUN(v.OnBookmark()), BookMarkable},
    {ID_TOOLS_BOOKMARK, true, false, RUN(v.OnBookmark()), BookMarkable},
    {ID_FILE_PRINT, true, false, RUN(v.OnFilePrint(false)), WhenOpen},
    {ID_FILE_PRINT_DIRECT, true, false, RUN(v.OnFilePrint(true)), WhenOpen},
    {ID_CLEAR_PAGE_MARKS, true, true, PAGE(OnClearPageMarks), Always},
};

#undef RUN
#undef PAGE
} // namespace

std::span<const CViewCommand> CViewCommandTable::Rows()
{
    return kRows;
}

const CViewCommand* CViewCommandTable::Find(int id)
{
    static const QHash<int, const CViewCommand*> index = [] {
        QHash<int, const CViewCommand*> h;
        for (const CViewCommand& row : kRows)
            h.insert(row.id, &row);
        return h;
    }();
    return index.value(id, nullptr);
}
