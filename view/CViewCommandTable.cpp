#include "view/CViewCommandTable.h"

#include <QHash>

#include "book/CBook.h"
#include "document/CReaderDoc.h"
#include "service/CPasswordStore.h"
#include "view/CAnnotationTool.h"
#include "view/CBookView.h"
#include "view/CPageViewCore.h"
#include "view/CReaderView.h"

namespace
{
using V = CReaderView;
using S = CommandState;

CBookView& PV(V& v)
{
    return *v.PageView();
}

CPageViewCore& Core(V& v)
{
    return v.Core();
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

// Text selection (recognition on image pages): where the kind does not offer it, the tool goes
// back to none, so a turned page never keeps a tool it cannot use.
void TextSelectRule(V& v, S& s)
{
    s.enabled = Open(v) && PV(v).OnUpdateOcr(Core(v));
    if (!s.enabled && v.m_nTool == TOOL_SELECT)
        v.m_nTool = TOOL_NONE;
    s.checked = s.enabled && v.m_nTool == TOOL_SELECT;
}

#define RUN(call) [](V& v) { call; }
#define CORE(op) [](V& v) { Core(v).op(); }
#define NAV(id) id, true, true, [](V& v) { Core(v).Navigate(id); }
#define KIND(op) [](V& v) { PV(v).op(Core(v)); }
#define KIND_RULE(rule) (Open(v) && PV(v).rule(Core(v)))

const CViewCommand kRows[] = {
    {NAV(ID_FIRST), GoBackRule},
    {NAV(ID_BACK), GoBackRule},
    {NAV(ID_NEXT), GoForwardRule},
    {NAV(ID_LAST), GoForwardRule},
    {NAV(ID_NAVIGATOR_PRE), GoBackRule},
    {NAV(ID_NAVIGATOR_NEXT), GoForwardRule},
    {NAV(ID_NAVIGATOR_FCOVER),
     [](V& v, S& s) { s.enabled = Open(v) && Book(v).HasForeCoverPage(); }},
    {NAV(ID_NAVIGATOR_BCOVER),
     [](V& v, S& s) { s.enabled = Open(v) && Book(v).HasBkCoverPage(); }},
    {NAV(ID_NAVIGATOR_CATALOG),
     [](V& v, S& s) { s.enabled = Open(v) && Book(v).HasCatalogPage(); }},
    {NAV(ID_NAVIGATOR_TEXT),
     [](V& v, S& s) { s.enabled = Open(v) && Book(v).HasTextPage(); }},
    {NAV(ID_NAVIGATOR_COLOR),
     [](V& v, S& s) { s.enabled = Open(v) && Book(v).HasColorPage(); }},
    {NAV(ID_NAVIGATOR_PREPAGE),
     [](V& v, S& s) { s.enabled = Open(v) && Book(v).HasPrefacePage(); }},
    {NAV(ID_NAVIGATOR_POSTPAGE),
     [](V& v, S& s) { s.enabled = Open(v) && Book(v).HasPostPage(); }},
    {ID_NAVIGATOR_GOTO, true, true, CORE(OnNavigatorGoto), WhenOpen},
    {ID_NAVIGATOR_BACK_TO_LAST, true, true, CORE(OnGoBackToLast),
     [](V& v, S& s) { s.enabled = Open(v) && Core(v).CanGoBackToLast(); }},
    {ID_ZOOM_IN, true, true, CORE(OnZoomin), [](V& v, S& s) { s.enabled = Open(v) && v.m_bCanZoomIn; }},
    {ID_VIEW_ZOOM_IN, true, true, CORE(OnZoomin), [](V& v, S& s) { s.enabled = Open(v) && v.m_bCanZoomIn; }},
    {ID_ZOOM_OUT, true, true, CORE(OnZoomout),
     [](V& v, S& s) {
         if (!Open(v))
             v.m_bCanZoomOut = false;
         s.enabled = Open(v) && v.m_bCanZoomOut;
     }},
    {ID_VIEW_ZOOM_OUT, true, true, CORE(OnZoomout),
     [](V& v, S& s) {
         if (!Open(v))
             v.m_bCanZoomOut = false;
         s.enabled = Open(v) && v.m_bCanZoomOut;
     }},
    {ID_ROTATE, true, true, CORE(OnRotate), WhenOpen},
    {ID_VIEW_ROTATE, true, true, CORE(OnRotate), WhenOpen},
    {ID_PAGE, true, true, CORE(OnPage), [](V& v, S& s) { s.enabled = Open(v); s.checked = v.m_bFitPage; }},
    {ID_VIEW_PAGE, true, true, CORE(OnViewPage),
     [](V& v, S& s) { s.enabled = Open(v); s.checked = s.enabled && v.m_bFitPage; }},
    {ID_WIDTH, true, true, CORE(OnWidth), [](V& v, S& s) { s.enabled = Open(v); s.checked = v.m_bFitWidth; }},
    {ID_VIEW_FITWIDTH, true, true, CORE(OnViewFitwidth),
     [](V& v, S& s) { s.enabled = Open(v); s.checked = v.m_bFitWidth; }},
    {ID_NORMAL, true, true, CORE(OnNormal), WhenOpen},
    {ID_VIEW_NORMAL, true, true, CORE(OnViewNormal), WhenOpen},
    {ID_SAME_SIZE, true, true, CORE(OnBooksamesize),
     [](V& v, S& s) { s.enabled = Open(v); s.checked = v.m_bSameSize; }},
    {ID_HAND, true, false, CORE(OnHand),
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
    {ID_TOOLS_GRAY, true, false, CORE(OnToolsGray),
     [](V& v, S& s) { s.enabled = Open(v); s.checked = v.m_bGray; }},
    {ID_VIEW_NIGHT, true, false, CORE(OnViewNight),
     [](V& v, S& s) { s.enabled = true; s.checked = Core(v).Night(); }},
    {ID_HAS_BACKGROUND, true, false, CORE(OnHasbackground),
     [](V& v, S& s) { s.enabled = true; s.checked = v.m_bBackGround; }},
    // Every saved login goes, after a question; the store writes itself back when it goes.
    {ID_TOOLS_DELETE_PASSWORD, false, false, RUN(((void)v, CPasswordStore().RemoveAllConfirmed())), Always},
    // Enabled once a settings dialog is installed.
    {ID_TOOLS_SETTINGS, true, false, RUN(v.OnSettingScroll()),
     [](V& v, S& s) { s.enabled = Open(v) && CReaderView::HasSettingsDialog(); }},
    {ID_NOTES_ARROW, true, false, RUN(Core(v).ChooseTool(TOOL_ARROW)), AnnotationTool<TOOL_ARROW>},
    {ID_NOTES_LINE, true, false, RUN(Core(v).ChooseTool(TOOL_LINE)),
     [](V& v, S& s) {
         s.enabled = KIND_RULE(OnUpdateNotesLine);
         s.checked = s.enabled && v.m_nTool == TOOL_LINE;
     }},
    {ID_NOTES_FREELINE, true, false, RUN(Core(v).ChooseTool(TOOL_FREELINE)), AnnotationTool<TOOL_FREELINE>},
    {ID_NOTES_TEXT, true, false, RUN(Core(v).ChooseTool(TOOL_TEXT)), AnnotationTool<TOOL_TEXT>},
    {ID_NOTES_RECT, true, false, RUN(Core(v).ChooseTool(TOOL_RECT)), AnnotationTool<TOOL_RECT>},
    // Enabling only: the width drop-down and the colour button act through their own widgets.
    {ID_LINE_WIDTH, true, false, RUN((void)v), Annotatable},
    {ID_COLOR_BUTTON, true, false, RUN((void)v), Annotatable},
    {ID_LINEWIDTH_ONE, true, false, RUN(Core(v).OnLinewidth(1)),
     [](V& v, S& s) { s.enabled = true; s.checked = v.m_nLineWidth == 1; }},
    {ID_LINEWIDTH_TWO, true, false, RUN(Core(v).OnLinewidth(2)),
     [](V& v, S& s) { s.enabled = true; s.checked = v.m_nLineWidth == 2; }},
    {ID_LINEWIDTH_THREE, true, false, RUN(Core(v).OnLinewidth(3)),
     [](V& v, S& s) { s.enabled = true; s.checked = v.m_nLineWidth == 3; }},
    {ID_LINEWIDTH_FOUR, true, false, RUN(Core(v).OnLinewidth(4)),
     [](V& v, S& s) { s.enabled = true; s.checked = v.m_nLineWidth == 4; }},
    {ID_LINEWIDTH_FIVE, true, false, RUN(Core(v).OnLinewidth(5)),
     [](V& v, S& s) { s.enabled = true; s.checked = v.m_nLineWidth == 5; }},
    {ID_CUT_TOOL, true, false, RUN(Core(v).ChooseTool(TOOL_CUT)),
     [](V& v, S& s) { s.enabled = Open(v); s.checked = s.enabled && v.m_nTool == TOOL_CUT; }},
    {ID_TOOLS_CUT, true, false, RUN(Core(v).ChooseTool(TOOL_CUT)),
     [](V& v, S& s) { s.enabled = Open(v); s.checked = s.enabled && v.m_nTool == TOOL_CUT; }},
    {ID_TEXT_SELECT, true, false, RUN(Core(v).ChooseTool(TOOL_SELECT)), TextSelectRule},
    {ID_TOOLS_OCR, true, false, RUN(Core(v).ChooseTool(TOOL_SELECT)), TextSelectRule},
    {ID_COPY_TEXT, true, true, KIND(OnCopy), [](V& v, S& s) { s.enabled = KIND_RULE(OnUpdateCopy); }},
    {ID_UNCOPY, true, true, KIND(OnUnCopy), [](V& v, S& s) { s.enabled = KIND_RULE(OnUpdateUnCopy); }},
    {ID_ADD_MARK, true, true, KIND(OnAddToMark), [](V& v, S& s) { s.enabled = KIND_RULE(OnUpdateAddMark); }},
    {ID_ADD_BOOKMARK_TOOL, true, false, RUN(v.OnBookmark()), BookMarkable},
    {ID_TOOLS_BOOKMARK, true, false, RUN(v.OnBookmark()), BookMarkable},
    {ID_FILE_PRINT, true, false, RUN(v.OnFilePrint(false)), WhenOpen},
    {ID_FILE_PRINT_DIRECT, true, false, RUN(v.OnFilePrint(true)), WhenOpen},
    {ID_FILE_PRINT_PREVIEW, true, false, RUN(v.OnFilePrintPreview()), WhenOpen},
    {ID_CLEAR_PAGE_MARKS, true, true, KIND(OnClearPageMarks), Always},
    {ID_VIEW_FIND, true, false, RUN(v.OnFind()), WhenOpen},
    {ID_EDIT_UNDO, true, false, RUN(v.Automation().Undo()),
     [](V& v, S& s) { s.enabled = Open(v) && v.Automation().CanUndo(); }},
    {ID_EDIT_REDO, true, false, RUN(v.Automation().Redo()),
     [](V& v, S& s) { s.enabled = Open(v) && v.Automation().CanRedo(); }},
};

#undef RUN
#undef CORE
#undef NAV
#undef KIND
#undef KIND_RULE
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
