#pragma once
#include <QImage>
#include <QRect>
#include <QString>
#include <functional>
#include <memory>

#include "view/CBookView.h"
#include "view/CPdfTextSelection.h"
#include "view/CRegionTool.h"

class CPdfPageDocument;
class CPdfMarkStore;
class CPageCharList;

// The page view of PDF-kind books. The page loader renders each page once, at the size it is
// shown at and finished as it is shown (optimised display, paper, night mode), the neighbours
// read ahead included, so a turn paints one sharp frame. At a new size (zoom, size mode, window
// size) the view asks the loader for the page on display again, and until it arrives the
// rendering there is shown scaled.
//
// The text layer (the book's character list) is in the pixels of the rendering it came with,
// the "text space", taken from the page only once a tool, a mark or a find hit needs it;
// selection, marks and the find hit are CPdfTextSelection's, kept in it.
// A page over the size limit at 96 dpi is laid out at that size all the same (it was decoded
// smaller), and zooming in beyond the limit shows the largest rendering it allows.
class CPdfBookView : public CBookView
{
public:
    CPdfBookView();
    ~CPdfBookView() override;

    QSize PageSize(CPageContext& page) override;
    QSizeF PageDpi(CPageContext& page) override;
    float MaxScale(CPageContext& page) override;
    void DrawPage(CPageContext& page, QPainter& painter) override;
    void TurnPage(CPageContext& page, bool clockwise) override;
    bool OnPrint(CPageContext& page, QPrinter& printer) override;
    void Forget() override;
    bool IsPdfView() const override { return true; }
    void OnSize(CPageContext& page) override;
    CPageLoader::Finisher DisplayFinisher() const override;
    void PrepareFinishing(const PageRequest& request) override;
    // The finishing of a rendering on a loader's worker: the optimised display's darker middle
    // tones, the paper image blended in, then night mode's lightness turned over.
    static void Finish(QImage& rendering, const PageRequest& request);

    void OnLButtonDown(CPageContext& page, Qt::KeyboardModifiers, QPoint point) override;
    void OnMouseMove(CPageContext& page, Qt::KeyboardModifiers, QPoint point) override;
    void OnLButtonUp(CPageContext& page, Qt::KeyboardModifiers, QPoint point) override;
    using CBookView::ExtendContextMenu;
    void ExtendContextMenu(CPageContext& page, QMenu& menu, QPoint point) override;

    void OnCopy(CPageContext& page) override;
    void OnUnCopy(CPageContext& page) override;
    void OnAddToMark(CPageContext& page) override;
    void OnClearPageMarks(CPageContext& page) override;
    bool OnBookmarkFromSelection(CPageContext& page) override;

    bool OnUpdateOcr(CPageContext& page) override;
    bool OnUpdateNotesLine(CPageContext& page) override;
    bool OnUpdateCopy(CPageContext&) override { return true; }
    bool OnUpdateUnCopy(CPageContext&) override { return true; }
    bool OnUpdateAddMark(CPageContext&) override { return true; }

    // The find bar's hit: characters first .. first + count - 1 of the page entry's list are
    // highlighted while that page is on display; an empty entry highlights nothing.
    void SetFindHit(const QString& entry, int first, int count) override;

    // For tests and tools: the selection in text-space pixels.
    QRect Selection() const { return m_text.Selection(); }
    QString SelectedText() const override { return m_text.SelectedText(); }
    float TextScale() const override { return m_text.Scale(); }
    bool RenderPending() const override { return m_renderWanted; }

private:
    // Page lock held: notices a new page (its text space is its page at 96 dpi), takes a new
    // rendering's scale as the text space's, and asks for a rendering at the size shown.
    void Follow(CPageContext& page, QSize unturnedDest);
    void AdoptRender(CPageContext& page);
    // Whether anything on the page on display works on its characters now.
    bool NeedsText(CPageContext& page) const;
    // A job that takes the page's characters and tells the view (TextArrived) on the GUI thread.
    std::function<void()> TextTask(CPageContext& page);
    void TextArrived(CPageContext& page, const std::shared_ptr<CPdfPageDocument>& doc);

    // The cut tool: the dragged part of the rendering, as turned, to the clipboard.
    void Cut(CPageContext& page, QPoint anchor, QPoint moving);

    CRegionTool m_region;
    CPdfTextSelection m_text;

    // What the text space belongs to: the parsed page, its scale and size (unturned).
    std::shared_ptr<CPdfPageDocument> m_page;
    quint64 m_pageLoads = 0; // the book's PageLoads() when m_page was taken
    float m_renderScale = 0.0f; // scale of the shown page's render image, 0 when none
    qint64 m_renderKey = 0;      // the cache key of the rendering the text space follows
    bool m_renderWanted = false; // the page is asked for at the size it is shown at
    bool m_textAsked = false; // a worker was given the page's characters to take
    QString m_hitEntry;       // the page entry of the find hit, "" when none
    std::shared_ptr<CPdfBookView*> m_alive;
    QImage m_area; // the paint buffer
};
