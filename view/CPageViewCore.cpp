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


CPageContent::CPageContent() = default;
CPageContent::CPageContent(CPageContent&&) noexcept = default;
CPageContent& CPageContent::operator=(CPageContent&&) noexcept = default;
CPageContent::~CPageContent() = default;

CPageViewCore::CPageViewCore(CReaderView& view) : m_view(view), m_viewMaker(MakePageView)
{
    m_state.night = CReaderSettings::NightMode();
    m_told = m_state;
}

CPageViewCore::~CPageViewCore() = default;

CBookView* CPageViewCore::PageView() const
{
    const CReaderDoc* doc = m_view.Doc();
    if (!doc || !doc->HasOpenBook())
        return nullptr;
    const CBook& book = *doc->Book();
    const PageViewKind kind = PageViewKindOf(book);
    if (m_kindView && m_kindViewBook == &book && m_kindViewKind == kind)
        return m_kindView.get();
    // The old view goes first: two page views of a large book need not be held at once.
    m_kindView.reset();
    m_kindView = m_viewMaker ? m_viewMaker(kind) : nullptr;
    if (!m_kindView)
        m_kindView = MakePageView(kind);
    m_kindViewBook = &book;
    m_kindViewKind = kind;
    return m_kindView.get();
}

void CPageViewCore::SetViewMaker(PageViewMaker maker)
{
    m_viewMaker = std::move(maker);
    m_kindView.reset();
    m_kindViewBook = nullptr;
}

CBookView& CPageViewCore::Kind() const
{
    return *PageView();
}

CReaderDoc& CPageViewCore::Doc() const
{
    return *m_view.Doc();
}

// ---- CPageContext ----

CBook& CPageViewCore::Book()
{
    return *Doc().Book();
}

CShownPage& CPageViewCore::Shown()
{
    return m_shown;
}

QWidget* CPageViewCore::Canvas()
{
    return m_view.viewport();
}

QRect CPageViewCore::PageRect() const
{
    return m_state.dest.translated(-m_view.ScrollPosition());
}

bool CPageViewCore::Optimised() const
{
    return m_state.optimised;
}

QString CPageViewCore::BackgroundPath() const
{
    // Night pages show no paper.
    return m_state.paper && !m_state.night ? m_state.settings.background : QString();
}

int CPageViewCore::Tool() const
{
    return m_state.tool;
}

CRegionTool::Scaling CPageViewCore::RegionScaling() const
{
    const bool fitted = m_state.fitPage || m_state.fitWidth || m_state.sameSize;
    return {m_state.scale, fitted ? 0 : CPageLayout::ZoomPercent(m_state.zoomLevel, m_state.settings.scaleStep)};
}

void CPageViewCore::Notice(const QString& text)
{
    if (m_view.Frame())
        m_view.Frame()->ShowStatusMessage(text);
}

void CPageViewCore::ScrollBy(QPoint delta)
{
    m_view.ScrollBy(delta);
}

void CPageViewCore::SetTool(int tool)
{
    m_state.tool = tool;
    Notify();
}

QRgb CPageViewCore::AnnotationColor() const
{
    return m_state.colour;
}

int CPageViewCore::LineWidth() const
{
    return static_cast<int>(m_state.lineWidth);
}

void CPageViewCore::AddBookMark(const QString& name)
{
    Doc().AddBookMark(name);
}

void CPageViewCore::CommandStatesChanged()
{
    m_view.ScheduleCommandUpdate();
}

// ---- CLayerSite ----

CAnnContainer& CPageViewCore::MakeLayer()
{
    // A page without a stored layer gets an empty one of the page view's.
    if (!m_layer)
        m_layer = std::make_unique<CAnnContainer>();
    return *m_layer;
}

bool CPageViewCore::PageShown() const
{
    return m_shown.pageShown;
}

int CPageViewCore::WithLayerHanded(const std::function<int(CBook&)>& op)
{
    CBook& book = Book();
    book.HandLayer(std::move(m_layer));
    // Whatever the operation ends in, the layer the book has for its page now is the view's.
    const auto takeBack = qScopeGuard([&] { m_layer = book.TakeLayer(); });
    return op(book);
}

void CPageViewCore::TakeLayout(CPageLayout::Input& in) const
{
    in.area = m_view.contentsRect().size();
    in.barExtent = m_view.ScrollBarExtent();
    in.fitPage = m_state.fitPage;
    in.fitWidth = m_state.fitWidth;
    in.sameSize = m_state.sameSize;
    in.scale = m_state.zoomLevel;
    in.scaleStep = m_state.settings.scaleStep;
    in.maxScale = m_state.maxScale;
}

// Turns a layer by quarter turns (+ clockwise) from a page of the displayed size before; false
// when an object could not follow (the layer then stays as it was).
bool CPageViewCore::TurnLayer(CAnnContainer& layer, QSize before, int quarterTurns)
{
    const int k = ((quarterTurns % 4) + 4) % 4;
    if (k == 0)
        return true;
    const QSize after = k % 2 ? before.transposed() : before;
    return CAnnotationTool::RotateLayer(layer, QSizeF(before), QSizeF(after),
                                        k == 3 ? -90.0 : 90.0 * k);
}

// ---- the state ----

void CPageViewCore::Notify()
{
    // A tool the page can no longer use (turned, not annotatable) does not outlive the change.
    if (m_view.BookOpen())
        ReconcileTool();
    if (m_state == m_told)
        return;
    m_told = m_state;
    emit StateChanged();
}

void CPageViewCore::ResetDisplay()
{
    ViewState fresh;
    fresh.settings = m_state.settings;
    fresh.paper = m_state.paper;
    fresh.night = m_state.night;
    fresh.findOpen = m_state.findOpen;
    m_state = fresh;
    Notify();
}

void CPageViewCore::SetAutoModes(bool flip, bool scroll)
{
    m_state.autoFlip = flip;
    m_state.autoScroll = scroll;
    Notify();
}

void CPageViewCore::SetSettings(const ViewSettings& settings)
{
    if (settings.scaleStep != m_state.settings.scaleStep)
    {
        m_state.zoomLevel = 0;
        m_state.canZoomIn = m_state.canZoomOut = true;
    }
    m_state.settings = settings;
    Notify();
}

void CPageViewCore::SetPaper(bool on)
{
    m_state.paper = on;
    Notify();
}

void CPageViewCore::SetOptimised(bool on)
{
    m_state.optimised = on;
    Notify();
}

void CPageViewCore::SetZoomLevel(int level)
{
    m_state.fitWidth = m_state.fitPage = m_state.sameSize = false;
    m_state.zoomLevel = level;
    if (m_view.BookOpen())
        RedrawPage();
    Notify();
}

void CPageViewCore::SetFindOpen(bool open)
{
    m_state.findOpen = open;
    Notify();
}

void CPageViewCore::ForgetLayout()
{
    m_state.dest = QRect();
    m_state.canZoomIn = m_state.canZoomOut = false;
    Notify();
}

void CPageViewCore::ReconcileTool()
{
    const int tool = m_state.tool;
    const bool annotationTool = tool >= TOOL_ARROW && tool <= TOOL_TEXT;
    if (annotationTool && !Book().CanAnnotate())
        m_state.tool = TOOL_NONE;
    else if (tool == TOOL_SELECT && !Kind().OnUpdateOcr(*this))
        m_state.tool = TOOL_NONE;
}

// ---- annotations ----

void CPageViewCore::InitAnnotation()
{
    CBook& book = Book();
    QMutexLocker lock(&book.PageLock());
    CAnnotationTool& tool = m_view.Automation();
    if (!book.CanAnnotate())
    {
        tool.Destroy();
        return;
    }
    // Named by book and entry, the page keeps its undo steps when it is drawn again.
    tool.InitAnnotation(*this, Kind().PageSize(*this), Kind().PageDpi(*this), m_state.tool,
                        m_state.colour, static_cast<double>(m_state.lineWidth), Kind().IsPdfView(),
                        m_shownEntry.isEmpty() ? QString() : book.PageSource() + '\n' + m_shownEntry);
    m_nLayerTurns = 0;
}

void CPageViewCore::PrepareLayerForStore()
{
    // A note left without text goes now, before its page is stored with it.
    m_view.Automation().EndEdit();
    QMutexLocker lock(&Book().PageLock());
    if (m_layer && m_nLayerTurns != 0)
    {
        const QSize size = Kind().PageSize(*this);
        if (!size.isEmpty())
            TurnLayer(*m_layer, size, -m_nLayerTurns);
    }
    m_nLayerTurns = 0;
}

void CPageViewCore::JournalAnnotation()
{
    CBook& book = Book();
    if (!book.IsOpen() || !book.CanAnnotate())
        return;
    std::unique_ptr<CAnnContainer> copy;
    {
        QMutexLocker lock(&book.PageLock());
        if (!Shown().pageShown || !m_layer)
            return;
        // The book stores and lets go of what it is handed: a copy in the page's own
        // orientation, while the automation keeps drawing on the layer on display.
        copy = std::make_unique<CAnnContainer>(*m_layer);
        // A stroke under way is not stored; what was finished before it is.
        if (!m_view.Automation().FinishedLayer(*copy))
            return;
        if (m_nLayerTurns != 0 && !TurnLayer(*copy, Kind().PageSize(*this), -m_nLayerTurns))
            return;
    }
    // Outside the lock: a failure to store is told in a message box, whose event loop paints.
    book.UpdateAnnotation(book.CurrentAnnotationEntry(), std::move(copy));
}

void CPageViewCore::SaveAnnotation()
{
    CBook& book = Book();
    // The book closes: its position is the page the reader went to, even one still on its way.
    if (book.IsOpen())
        NotePosition();
    if (!book.CanAnnotate())
        return;
    const int turns = m_nLayerTurns;
    PrepareLayerForStore();
    WithLayerHanded([](CBook& b) { return b.UpdateAnnotation(); });
    // The book has stored the layer and let it go. While the book stays open the reader goes
    // on drawing on the page as it was stored, turned with the page again.
    if (!book.IsOpen() || !Shown().pageShown)
    {
        m_view.Automation().Destroy();
        return;
    }
    {
        QMutexLocker lock(&book.PageLock());
        m_layer = book.ExtractAnnotation(book.CurrentAnnotationEntry());
    }
    InitAnnotation();
    QMutexLocker lock(&book.PageLock());
    const QSize turned = Kind().PageSize(*this);
    const QSize stored = turns % 2 ? turned.transposed() : turned;
    if (m_layer && turns != 0 && TurnLayer(*m_layer, stored, turns))
    {
        m_nLayerTurns = turns;
        m_view.Automation().ResetHistory();
    }
    Layout();
    m_view.viewport()->update();
}

void CPageViewCore::SetAnnotationColor(QRgb colour)
{
    if (!Book().CanAnnotate())
        return;
    m_state.colour = colour;
    m_view.Automation().SetColor(colour);
    // As in every drawing program, the object selected takes the colour chosen.
    m_view.Automation().RestyleSelected(colour, std::nullopt);
    Notify();
}

void CPageViewCore::OnLinewidth(int points)
{
    m_state.lineWidth = points;
    m_view.Automation().SetLineWidth(points);
    m_view.Automation().RestyleSelected(std::nullopt, double(points));
    Notify();
}

void CPageViewCore::OnDestroy()
{
    if (!Book().CanAnnotate())
        return;
    QMutexLocker lock(&Book().PageLock());
    m_view.Automation().Destroy();
    m_layer.reset();
}

void CPageViewCore::ChooseTool(int tool)
{
    CAnnotationTool& automation = m_view.Automation();
    if (!automation.HasAutomation())
        return;
    m_state.tool = automation.OnToolCommand(m_state.tool, tool, Kind().IsPdfView());
    if (m_state.tool == tool)
        m_state.hand = false;
    Notify();
}

