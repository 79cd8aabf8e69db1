#pragma once
#include <QImage>
#include <QRect>
#include <QString>
#include <functional>
#include <memory>

#include "view/CBookView.h"
#include "view/CRegionTool.h"

class CPdfPageDocument;
class QThreadPool;
class CPdfMarkStore;
class CPageCharList;

// The page view of PDF-kind books. The page is rendered sharp at the scale it is shown at: a
// render at a new scale (zoom, size mode, window size) runs off the GUI thread on the page's
// parsed document, and until it arrives the previous rendering is shown scaled; a render that
// is no longer wanted when it ends (the page changed, or a later scale is wanted) is dropped.
//
// The text layer (the book's character list) is in the pixels of the rendering it came with,
// the "text space"; the selection and new marks are kept in it. The text-selection tool (106)
// selects characters, drawn as XOR boxes; the line tool (101) underlines the characters a drag
// covers, one mark per drag, stored with the page by the book.
class CPdfBookView : public CBookView
{
public:
    CPdfBookView();
    ~CPdfBookView() override;

    QSize PageSize(CPageContext& page) override;
    QSizeF PageDpi(CPageContext& page) override;
    void DrawPage(CPageContext& page, QPainter& painter) override;
    void TurnPage(CPageContext& page, bool clockwise) override;
    bool OnPrint(CPageContext& page, QPrinter& printer) override;
    void Forget() override;
    bool IsPdfView() const override { return true; }
    void OnSize(CPageContext& page) override;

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
    void SetFindHit(const QString& entry, int first, int count);

    // For tests and tools: the selection in text-space pixels, its text, the scale of the text
    // space, and whether a render is under way.
    QRect Selection() const { return m_rcSelect; }
    QString SelectedText() const { return m_strSelText; }
    float TextScale() const { return m_textScale; }
    bool RenderPending() const { return m_inFlight; }
    // The workers that render pages and take their characters.
    static QThreadPool* RenderPool();

private:
    struct RenderResult;
    // Page lock held: notices a new page (its text space is the decoded page's) and asks for a
    // render when the one shown is not at scale.
    void Follow(CPageContext& page, QSize unturnedDest);
    void StartRender(CPageContext& page, float scale);
    // A job that takes the page's characters and tells the view (TextArrived) on the GUI thread.
    std::function<void()> TextTask(CPageContext& page);
    void TextArrived(CPageContext& page, const std::shared_ptr<CPdfPageDocument>& doc);
    void RenderDone(CPageContext& page, quint64 generation, RenderResult result);
    // Canvas point -> text-space point of the page on display.
    QPoint TextPoint(CPageContext& page, QPoint canvas) const;
    QRect TextRect(QPoint a, QPoint b) const;
    void AddMarkFromDrag(CPageContext& page, QPoint canvas);
    // Walks the characters of each mark, drawing the underlines when painter is given, and
    // records which marks cover text. Page lock held.
    void WalkMarks(CPageContext& page, QPainter* painter, QSize unturnedDest);
    void DrawSelection(CPageContext& page, QPainter& painter, QSize unturnedDest);
    float ScaleOf(CPageContext& page, QSize unturnedDest) const;

    void DrawFindHit(CPageContext& page, QPainter& painter, QSize unturnedDest);
    // The cut tool: the dragged part of the rendering, as turned, to the clipboard.
    void Cut(CPageContext& page, QPoint anchor, QPoint moving);

    CRegionTool m_region;
    QString m_hitEntry;
    int m_hitFirst = 0, m_hitCount = 0;
    QRect m_rcSelect; // text space; empty: nothing selected
    QRect m_rcMark;
    QString m_strSelText;
    QPoint m_anchor; // text space
    bool m_dragging = false;
    int m_dragTool = 0;

    // What the text space belongs to: the parsed page, its scale and size (unturned).
    std::shared_ptr<CPdfPageDocument> m_page;
    quint64 m_pageLoads = 0; // the book's PageLoads() when m_page was taken
    float m_textScale = 1.0f;
    QSize m_textSize;
    float m_renderScale = 0.0f; // scale of the slot's render image, 0 when none
    // The render under way and the one wanted after it.
    bool m_inFlight = false;
    float m_wantedScale = 0.0f;
    quint64 m_generation = 0;
    bool m_textAsked = false; // a worker was given the page's characters to take
    std::shared_ptr<CPdfBookView*> m_alive;
    QImage m_area; // the paint buffer
    // The paper image as loaded and at the size of the last rendering.
    QString m_paperPath;
    QImage m_paper;
    QImage m_paperScaled;
    bool m_renderNight = false; // the page's rendering was made for night mode
};
