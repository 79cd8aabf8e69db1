#include "view/CViewCommandTable.h"

#include <QHash>

#include "book/CBook.h"
#include "document/CReaderDoc.h"
#include "service/CPasswordStore.h"
#include "view/CAnnotationTool.h"
#include "view/CBookView.h"
#include "view/CPageViewCore.h"
#include "view/CReaderView.h"
#include "view/CRecognizer.h"

namespace
{
using V = CReaderView;
using C = const CReaderView;
using S = CommandState;

CBookView& PV(C& v)
{
    return *v.PageView();
}

CPageViewCore& Core(C& v)
{
    return v.Core();
}

const ViewState& St(C& v)
{
    return v.State();
}

CBook& Book(C& v)
{
    return *v.Doc()->Book();
}

bool Open(C& v)
{
    return v.BookOpen();
}

void Always(C&, S& s)
{
    s.enabled = true;
}

void WhenOpen(C& v, S& s)
{
    s.enabled = Open(v);
}

void GoBackRule(C& v, S& s)
{
    s.enabled = Open(v) && Book(v).CanGoBack();
}

void GoForwardRule(C& v, S& s)
{
    s.enabled = Open(v) && Book(v).CanGoForward();
}

// The annotation tools: enabled with a book that can be annotated. (The core puts a tool the
// page cannot use back to none when the page arrives.)
template <int Tool> void AnnotationTool(C& v, S& s)
{
    s.enabled = Open(v) && Book(v).CanAnnotate();
    s.checked = s.enabled && St(v).tool == Tool;
}

void Annotatable(C& v, S& s)
{
    s.enabled = Open(v) && Book(v).CanAnnotate();
}

void BookMarkable(C& v, S& s)
{
    s.enabled = Open(v) && Book(v).CanAddBookMark();
}

// Text selection (recognition on image pages), where the kind offers it.
void TextSelectRule(C& v, S& s)
{
    s.enabled = Open(v) && PV(v).OnUpdateOcr(Core(v));
    s.checked = s.enabled && St(v).tool == TOOL_SELECT;
    // Image pages are read through recognition: without it the reader is told why.
    if (!s.enabled && !CRecognizer::Available() && (!Open(v) || !Book(v).HasTextLayer()))
        s.reason = CRecognizer::UnavailableReason();
}

void ZoomInRule(C& v, S& s)
{
    s.enabled = Open(v) && St(v).canZoomIn && St(v).NextZoomFits();
}

void ZoomOutRule(C& v, S& s)
{
    s.enabled = Open(v) && St(v).canZoomOut;
}

template <int Width> void LineWidthRule(C& v, S& s)
{
    s.enabled = true;
    s.checked = St(v).lineWidth == Width;
}

void CutRule(C& v, S& s)
{
    s.enabled = Open(v);
    s.checked = s.enabled && St(v).tool == TOOL_CUT;
}

#define RUN(call) [](V& v) { call; }
#define CORE(op) [](V& v) { Core(v).op(); }
#define NAV(id) id, true, [](V& v) { Core(v).Navigate(id); }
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
     [](C& v, S& s) { s.enabled = Open(v) && Book(v).HasForeCoverPage(); }},
    {NAV(ID_NAVIGATOR_BCOVER),
     [](C& v, S& s) { s.enabled = Open(v) && Book(v).HasBkCoverPage(); }},
    {NAV(ID_NAVIGATOR_CATALOG),
     [](C& v, S& s) { s.enabled = Open(v) && Book(v).HasCatalogPage(); }},
    {NAV(ID_NAVIGATOR_TEXT),
     [](C& v, S& s) { s.enabled = Open(v) && Book(v).HasTextPage(); }},
    {NAV(ID_NAVIGATOR_COLOR),
     [](C& v, S& s) { s.enabled = Open(v) && Book(v).HasColorPage(); }},
    {NAV(ID_NAVIGATOR_PREPAGE),
     [](C& v, S& s) { s.enabled = Open(v) && Book(v).HasPrefacePage(); }},
    {NAV(ID_NAVIGATOR_POSTPAGE),
     [](C& v, S& s) { s.enabled = Open(v) && Book(v).HasPostPage(); }},
    {ID_NAVIGATOR_GOTO, true, CORE(OnNavigatorGoto), WhenOpen},
    {ID_NAVIGATOR_BACK_TO_LAST, true, CORE(OnGoBackToLast),
     [](C& v, S& s) { s.enabled = Open(v) && Core(v).CanGoBackToLast(); }},
    {ID_ZOOM_IN, true, CORE(OnZoomin), ZoomInRule},
    {ID_VIEW_ZOOM_IN, true, CORE(OnZoomin), ZoomInRule},
    {ID_ZOOM_OUT, true, CORE(OnZoomout), ZoomOutRule},
    {ID_VIEW_ZOOM_OUT, true, CORE(OnZoomout), ZoomOutRule},
    {ID_ROTATE, true, CORE(OnRotate), WhenOpen},
    {ID_VIEW_ROTATE, true, CORE(OnRotate), WhenOpen},
    {ID_PAGE, true, CORE(OnPage), [](C& v, S& s) { s.enabled = Open(v); s.checked = St(v).fitPage; }},
    {ID_VIEW_PAGE, true, CORE(OnViewPage),
     [](C& v, S& s) { s.enabled = Open(v); s.checked = s.enabled && St(v).fitPage; }},
    {ID_WIDTH, true, CORE(OnWidth), [](C& v, S& s) { s.enabled = Open(v); s.checked = St(v).fitWidth; }},
    {ID_VIEW_FITWIDTH, true, CORE(OnViewFitwidth),
     [](C& v, S& s) { s.enabled = Open(v); s.checked = St(v).fitWidth; }},
    {ID_NORMAL, true, CORE(OnNormal), WhenOpen},
    {ID_VIEW_NORMAL, true, CORE(OnViewNormal), WhenOpen},
    {ID_SAME_SIZE, true, CORE(OnBooksamesize),
     [](C& v, S& s) { s.enabled = Open(v); s.checked = St(v).sameSize; }},
    {ID_HAND, true, CORE(OnHand),
     [](C& v, S& s) {
         s.enabled = Open(v);
         s.checked = s.enabled && St(v).hand;
     }},
    {ID_AUTO_SCROLL, true, RUN(v.ToggleAutoScroll()),
     [](C& v, S& s) { s.enabled = Open(v); s.checked = St(v).autoScroll; }},
    {ID_AUTO_FLIP, true, RUN(v.ToggleAutoFlip()),
     [](C& v, S& s) { s.enabled = Open(v); s.checked = St(v).autoFlip; }},
    {ID_TOOLS_GRAY, true, CORE(OnToolsGray),
     [](C& v, S& s) { s.enabled = Open(v); s.checked = St(v).optimised; }},
    {ID_VIEW_NIGHT, true, CORE(OnViewNight),
     [](C& v, S& s) { s.enabled = true; s.checked = St(v).night; }},
    {ID_HAS_BACKGROUND, true, CORE(OnHasbackground),
     [](C& v, S& s) { s.enabled = true; s.checked = St(v).paper; }},
    // Every saved login goes, after a question; the store writes itself back when it goes.
    {ID_TOOLS_DELETE_PASSWORD, false, RUN(((void)v, CPasswordStore().RemoveAllConfirmed())), Always},
    // Enabled once a settings dialog is installed.
    {ID_TOOLS_SETTINGS, true, RUN(v.OnSettingScroll()),
     [](C& v, S& s) { s.enabled = Open(v) && CReaderView::HasSettingsDialog(); }},
    {ID_NOTES_ARROW, true, RUN(Core(v).ChooseTool(TOOL_ARROW)), AnnotationTool<TOOL_ARROW>},
    {ID_NOTES_LINE, true, RUN(Core(v).ChooseTool(TOOL_LINE)),
     [](C& v, S& s) {
         s.enabled = KIND_RULE(OnUpdateNotesLine);
         s.checked = s.enabled && St(v).tool == TOOL_LINE;
     }},
    {ID_NOTES_FREELINE, true, RUN(Core(v).ChooseTool(TOOL_FREELINE)), AnnotationTool<TOOL_FREELINE>},
    {ID_NOTES_TEXT, true, RUN(Core(v).ChooseTool(TOOL_TEXT)), AnnotationTool<TOOL_TEXT>},
    {ID_NOTES_RECT, true, RUN(Core(v).ChooseTool(TOOL_RECT)), AnnotationTool<TOOL_RECT>},
    // Enabling only: the width drop-down and the colour button act through their own widgets.
    {ID_LINE_WIDTH, true, RUN((void)v), Annotatable},
    {ID_COLOR_BUTTON, true, RUN((void)v), Annotatable},
    {ID_LINEWIDTH_ONE, true, RUN(Core(v).OnLinewidth(1)),
     LineWidthRule<1>},
    {ID_LINEWIDTH_TWO, true, RUN(Core(v).OnLinewidth(2)),
     LineWidthRule<2>},
    {ID_LINEWIDTH_THREE, true, RUN(Core(v).OnLinewidth(3)),
     LineWidthRule<3>},
    {ID_LINEWIDTH_FOUR, true, RUN(Core(v).OnLinewidth(4)),
     LineWidthRule<4>},
    {ID_LINEWIDTH_FIVE, true, RUN(Core(v).OnLinewidth(5)),
     LineWidthRule<5>},
    {ID_CUT_TOOL, true, RUN(Core(v).ChooseTool(TOOL_CUT)), CutRule},
    {ID_TOOLS_CUT, true, RUN(Core(v).ChooseTool(TOOL_CUT)), CutRule},
    {ID_TEXT_SELECT, true, RUN(Core(v).ChooseTool(TOOL_SELECT)), TextSelectRule},
    {ID_TOOLS_OCR, true, RUN(Core(v).ChooseTool(TOOL_SELECT)), TextSelectRule},
    {ID_COPY_TEXT, true, KIND(OnCopy), [](C& v, S& s) { s.enabled = KIND_RULE(OnUpdateCopy); }},
    {ID_UNCOPY, true, KIND(OnUnCopy), [](C& v, S& s) { s.enabled = KIND_RULE(OnUpdateUnCopy); }},
    {ID_ADD_MARK, true, KIND(OnAddToMark), [](C& v, S& s) { s.enabled = KIND_RULE(OnUpdateAddMark); }},
    {ID_ADD_BOOKMARK_TOOL, true, RUN(v.OnBookmark()), BookMarkable},
    {ID_TOOLS_BOOKMARK, true, RUN(v.OnBookmark()), BookMarkable},
    {ID_FILE_PRINT, true, RUN(v.OnFilePrint(false)), WhenOpen},
    {ID_FILE_PRINT_DIRECT, true, RUN(v.OnFilePrint(true)), WhenOpen},
    {ID_FILE_PRINT_PREVIEW, true, RUN(v.OnFilePrintPreview()), WhenOpen},
    {ID_CLEAR_PAGE_MARKS, true, KIND(OnClearPageMarks), Always},
    {ID_VIEW_FIND, true, RUN(v.OnFind()), WhenOpen},
    {ID_EDIT_UNDO, true, RUN(v.Automation().Undo()),
     [](C& v, S& s) { s.enabled = Open(v) && v.Automation().CanUndo(); }},
    {ID_EDIT_REDO, true, RUN(v.Automation().Redo()),
     [](C& v, S& s) { s.enabled = Open(v) && v.Automation().CanRedo(); }},
};

#undef RUN
#undef CORE
#undef NAV
#undef KIND
#undef KIND_RULE
} // namespace

// The span refers to the static table, so it stays valid for the whole run and nothing is copied.
std::span<const CViewCommand> CViewCommandTable::Rows()
{
    return kRows;
}

// The pointer leads into the table itself: the caller must not delete it, and must test it, since
// an unknown id gives null.
const CViewCommand* CViewCommandTable::Find(int id)
{
    // Filled once, by the first call, and constant afterwards. The stored addresses hold because
    // the table is a fixed array that never moves.
    static const QHash<int, const CViewCommand*> index = [] {
        QHash<int, const CViewCommand*> h;
        // The row must be taken by reference: with a copy, the stored address would dangle after
        // each pass. If an id appeared twice, the later row would replace the earlier one here,
        // while Rows would still list both.
        for (const CViewCommand& row : kRows)
            h.insert(row.id, &row);
        return h;
    }();
    // A lookup with a default, so asking for an unknown id adds nothing to the index.
    return index.value(id, nullptr);
}
