#pragma once
#include <QImage>
#include <QObject>
#include <QRect>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "base/PageRequest.h"

#include "view/CAnnotationTool.h"
#include "view/CPageContext.h"
#include "view/CShownPage.h"
#include "view/PageViewFactory.h"
#include "view/ViewState.h"

class CAnnContainer;
class CBookView;
class CPageLoader;
class CPdfMarkStore;
class CReaderDoc;
class CReaderView;
class QPainter;
class QPrinter;

// A page's content as it arrives for display: the decoded page, its annotation layer, and the
// page image entry it belongs to (a PDF page's marks stay with the book: CBook::PageMarks).
struct CPageContent
{
    QString entry;
    QImage image;
    // The page's size at full resolution (empty: the image's own), and whether the image is the
    // page finished for the screen at the size it is shown.
    QSize fullSize;
    bool finished = false;
    std::unique_ptr<CAnnContainer> layer;
    CPageContent();
    CPageContent(CPageContent&&) noexcept;
    CPageContent& operator=(CPageContent&&) noexcept;
    ~CPageContent();
};

// The page-view core of the reader view, written once for every kind of book: the page commands
// (navigation, section jumps, go-to, the wheel), zoom levels, size modes, rotation, the layout,
// painting around the page, and the annotation layer's store-before-leave order and journaling.
// It owns the view's display state (ViewState), changed only through its methods, each of which
// ends in one StateChanged() when the state differs; it asks the kind's page view (CBookView) only
// for what differs; to that view it is the CPageContext. It owns that page view too, made for the
// book on display by its kind (MakePageView). A page's content reaches the screen only through
// OnPageLoaded. The reader view owns it; every call needs an open book. GUI thread only.
//
// Every page comes through the page loader: the book decides the page synchronously, from its
// archive's index, and the loader reads, decodes and scales it off the GUI thread (CBook::
// PageSource). Until the answer comes the view shows what it showed (after kBusyDelayMs with
// "正在读取页面…" in the status bar) and takes further commands; a later command supersedes the
// page asked for, whose answer is then never painted. Once a page is shown its neighbours in
// reading order are read ahead at the size on screen.
//
// The annotation layer of the page on display is the core's own: the annotation automation edits
// it through the core (CLayerSite), the kind views print it, and the book is handed it to store
// whenever the page may be left, and gives back the layer of the page it loads.
class CPageViewCore final : public QObject, public CPageContext, public CLayerSite
{
    Q_OBJECT
public:
    explicit CPageViewCore(CReaderView& view);
    ~CPageViewCore() override;

    const ViewState& State() const { return m_state; }
    // The page view of the open book: made by the maker when first asked for after the book on
    // display, or what that book is, changed (the view made before goes then); nullptr without
    // an open book. A new book always gets a new view (ForgetBook lets the old one go).
    CBookView* PageView() const;
    // How page views are made from now on (MakePageView unless told otherwise); the view made so
    // far goes, and the next one asked for comes from maker.
    void SetViewMaker(PageViewMaker maker);
    // A new book (or none): size modes, zoom, layout, tool, hand, automatic modes, optimised
    // display, colour and width back to their defaults; settings, paper and night stay.
    void ResetDisplay();
    // The automatic modes' flags (the view runs their timers).
    void SetAutoModes(bool flip, bool scroll);
    // The viewing settings; a changed zoom step starts the zoom from 100 % again.
    void SetSettings(const ViewSettings& settings);
    // The display options, without loading the page again (Refresh does that).
    void SetPaper(bool on);
    void SetOptimised(bool on);
    // A zoom level with every size mode off, laid out at once.
    void SetZoomLevel(int level);
    void SetFindOpen(bool open);
    // No page laid out (closing, clearing).
    void ForgetLayout();

    // The page commands that move through the book, by command id (the navigation menus, the
    // tool bar and the keys).
    void Navigate(int id);
    void GoToPage(const QString& entry);
    void GoFromToPage(const QString& fromEntry, const QString& toEntry);
    void OnNavigatorGoto();
    // Loads the page on display again (display options changed); the rotation count stays.
    void Refresh();
    // A new book is on display: its start page, the frame's timers restarted.
    void OnUpdate();
    void OnMouseWheel(int delta);

    // The one place where a page's content arrives for display. The arrival options of the load
    // that asked for it (slider, recorded size, rotation) are applied here. Content of any page
    // but the book's current one is stale and dropped; false then.
    bool OnPageLoaded(CPageContent content);

    static constexpr int kBusyDelayMs = 150;
    // Whether a page the reader asked for is still being loaded.
    bool Waiting() const { return m_waiting; }
    // The page image entry whose content is on display (empty: none yet).
    QString ShownEntry() const override { return m_shownEntry; }
    // The loader, created with the first deferred load; nullptr before.
    CPageLoader* Loader() const { return m_loader.get(); }
    // The book on display goes: nothing it asked for is delivered, its pages leave the caches,
    // its page view is freed.
    void ForgetBook();

    void OnZoomin();
    void OnZoomout();
    void OnPage();
    void OnWidth();
    void OnViewPage();
    void OnViewFitwidth();
    void OnNormal();
    void OnViewNormal();
    void OnBooksamesize();
    void OnRotate();
    void OnToolsGray();
    void OnHasbackground();
    void OnHand();

    // Lays the page out (scroll range, destination, scale, layer placement).
    void CalculateScale();
    void RedrawPage();
    void Paint(QPainter& painter, QRect paintRect);
    void Clear();
    // False when nothing reached the printer.
    bool Print(QPrinter& printer);
    void ContextMenu(QPoint point);

    void InitAnnotation();
    // Stores the layer through the book now (saving, closing); the reader goes on drawing on it.
    void SaveAnnotation();
    // Stores the layer on display through the book as a page change would, while the reader goes
    // on drawing on it: a finished edit reaches the journal without a page turn.
    void JournalAnnotation();
    void SetAnnotationColor(QRgb colour);
    void OnLinewidth(int points);
    void OnDestroy();
    // "返回上次位置": back to the page on display before the last jump.
    void OnGoBackToLast();
    bool CanGoBackToLast() const { return !m_jumpedFrom.isEmpty(); }
    // A tool command: the tool chosen (or switched off when it already is), the hand tool off.
    void ChooseTool(int tool);

    // CPageContext
    CBook& Book() override;
    CShownPage& Shown() override;
    QWidget* Canvas() override;
    QRect PageRect() const override;
    int Rotation() const override { return m_state.rotation; }
    bool Optimised() const override;
    QString BackgroundPath() const override;
    bool Night() const override { return m_state.night; }
    // Turns night mode on or off and remembers it in the profile.
    void OnViewNight();
    QImage Prescaled(QSize size) override;
    bool RenderAt(QSize size) override;
    QSize PageFullSize() const override { return m_fullSize; }
    bool DisplayFinished() const override { return m_displayFinished; }
    bool ScaleAt(QSize size) override;
    QImage FullPage() override;
    int Tool() const override;
    CRegionTool::Scaling RegionScaling() const override;
    void Notice(const QString& text) override;
    void SetTool(int tool) override;
    QRgb AnnotationColor() const override;
    int LineWidth() const override;
    void AddBookMark(const QString& name) override;
    void CommandStatesChanged() override;
    void ScrollBy(QPoint delta) override;
    const CAnnContainer* AnnotationLayer() const override { return m_layer.get(); }

    // CLayerSite
    CAnnContainer* Layer() const override { return m_layer.get(); }
    CAnnContainer& MakeLayer() override;
    bool PageShown() const override;

signals:
    void StateChanged();

private:
    // Emits StateChanged when the state differs from the one last told.
    void Notify();
    // A tool the page on display cannot use (no annotating, no text) goes back to none.
    void ReconcileTool();
    enum class SliderAfter
    {
        Position,
        Zero,
        Unchanged,
    };
    struct Arrival
    {
        bool recordsSize = false;
        SliderAfter slider = SliderAfter::Position;
        bool stopsAutoModes = false;
        bool resetsRotation = true;
    };
    CBookView& Kind() const;
    CReaderDoc& Doc() const;
    // The common page-load sequence around one book operation.
    void Load(const std::function<int(CBook&)>& op, Arrival arrival);
    void PageFailed(bool stopsAutoModes);
    // The layout; the caller holds the book's page lock.
    void Layout();
    // What a layout takes from the view: the area it fills and the size mode and zoom chosen.
    void TakeLayout(CPageLayout::Input& in) const;
    // Turns a layer by quarter turns (+ clockwise) from a page of the displayed size before;
    // false when an object could not follow (the layer then stays as it was).
    static bool TurnLayer(CAnnContainer& layer, QSize before, int quarterTurns);
    // Before the book stores the layer on display (a page change, Refresh, saving): a note being
    // typed is finished and the layer is turned back to its page's own orientation.
    void PrepareLayerForStore();
    void ResetZoomAfterFit(bool turnedOff);
    // The loader, made with the first page asked of it.
    void EnsureLoader();
    // Asks the loader for the page the book decided on.
    void RequestDecided(Arrival arrival);
    // Asks the loader for the page on display again: at size (unturned, for a PDF page's
    // rendering), or as turned on display (an image page kept at the size it is shown).
    bool AskAgain(QSize size, bool turned);
    // The page on display asked again as turned on display (ScaleAt) has come.
    void ScaleArrived(const LoadedPage& page, QSize asked, int rotation);
    // The page on display rendered again at another size (RenderAt) has come.
    void RenderArrived(const LoadedPage& page);
    void OnDelivered(const LoadedPage& page);
    void EndWaiting();
    void ReadAhead();
    PageRequest RequestFor(const QString& entry, int section, int page) const;
    // Sizes the page asked for by the layout it will get, once its size is known: the first page
    // of a book by the layout the window takes meanwhile, a later one by the layout as it is.
    std::function<QSize(QSize)> FirstLayoutSizer(const Arrival& arrival);
    // Sizes a page by the layout as it is now, scrolled to its top (a turn's arrival; recordsSize:
    // the page becomes its own reference size).
    std::function<QSize(QSize)> LayoutSizer(bool recordsSize) const;
    struct FirstLayout;
    // While the first page is on its way: its layout follows the view's size and modes.
    void FollowFirstLayout();
    std::shared_ptr<FirstLayout> m_firstLayout;
    // The book's reading position: the page on display, its size mode and turns.
    void NotePosition();
    // Before a jump (go-to, contents, bookmark, section): where "返回上次位置" goes back to.
    void NoteJumpFrom();

    // Hands the layer on display to the book for an operation that may leave the page, and
    // takes back the one the book has for the page it stands on afterwards.
    int WithLayerHanded(const std::function<int(CBook&)>& op);

    CReaderView& m_view;
    PageViewMaker m_viewMaker;
    // The page view, and the book and kind it was made for (only compared, never followed: the
    // book may have gone).
    mutable std::unique_ptr<CBookView> m_kindView;
    mutable const CBook* m_kindViewBook = nullptr;
    mutable PageViewKind m_kindViewKind = PageViewKind::Image;
    ViewState m_state;
    // The images of the page on display.
    CShownPage m_shown;
    ViewState m_told; // the state StateChanged last announced
    Arrival m_arrival;
    // The annotation layer of the page on display (nullptr: none, or handed to the book).
    std::unique_ptr<CAnnContainer> m_layer;
    // The quarter turns the annotation layer on display has taken with its page since it was
    // loaded (+1 clockwise). The turned page is never stored, so the layer is turned back by
    // these before the book stores it.
    int m_nLayerTurns = 0;

    std::unique_ptr<CPageLoader> m_loader;
    QString m_source; // the package the loader reads the book on display from
    bool m_waiting = false;
    quint64 m_asked = 0; // the loader's sequence of the page the reader waits for
    quint64 m_renderAsked = 0; // the sequence of the page on display asked again at m_renderSize
    QSize m_renderSize;
    int m_renderRotation = 0; // the turn (degrees) it was asked with
    bool m_renderTurned = false; // asked by ScaleAt: an image page as turned on display
    std::optional<QSize> m_scaleRefused; // the size ScaleAt could not have the page at
    QSize m_fullSize;         // PageFullSize
    bool m_displayFinished = false;
    QSize m_renderRefused; // the size the page on display could not be rendered at
    QString m_askedEntry;
    Arrival m_askedArrival;
    QTimer m_busyTimer;
    bool m_busyShown = false;
    // A copy of the layer on display when its page was left, painted while the next page loads.
    std::unique_ptr<CAnnContainer> m_heldLayer;
    QString m_shownEntry;
    // The page on display scaled by the loader, for the display image it was made from.
    QImage m_prescaled;
    qint64 m_prescaledFor = 0;
    PageRequest m_prescaledAs; // the request it answered: its display mode and background
    // The stored position's turns, applied when its page arrives.
    int m_nResumeTurns = 0;
    QString m_jumpedFrom;
};
