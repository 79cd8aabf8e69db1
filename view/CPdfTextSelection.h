#pragma once
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

class CPageContext;
class QMenu;
class QPainter;

// The text side of the PDF page view: the selection of the text-selection tool (106) and its XOR
// highlight, the underline marks the line tool (101) draws along the characters a drag covers
// (one mark per drag, stored with the page by the book), the find bar's hit, and what is done
// with the selected text (copy, bookmark).
//
// Everything is kept in the page's text space, the pixels of the book's character list, whose
// scale and unturned size the page view tells it. Highlights and underlines run along each
// character's own line direction, so a page turned by its /Rotate is selected and underlined
// along its text. A page whose owner forbids copying is shown, searched and underlined, but its
// text is never copied, made a bookmark of or cut ("此页不允许拷贝文字"). GUI thread only.
class CPdfTextSelection
{
public:
    // The text space: the scale of the character list against 96 dpi, and its size unturned.
    void SetSpace(float scale, QSize size);
    float Scale() const { return m_scale; }
    QSize Size() const { return m_size; }
    // A new page: nothing selected, marked or dragged; the text space is the page's at scale 1.
    void Reset(QSize size);
    // The text space is now k times as large (a rendering at another scale arrived).
    void Rescale(double k, QSize size);
    // Forgets the rectangles (a page change in the view).
    void Forget() { m_rcSelect = m_rcMark = QRect(); }

    // Draws the marks, the find hit and the selection, in unturned page coordinates (the
    // painter is set up for them). Page lock held.
    void Draw(CPageContext& page, QPainter& p, QSize unturned);
    // Records which marks cover text, waiting for the characters. Page lock held.
    void CheckMarks(CPageContext& page);

    // A press with the selection or line tool on an upright, shown page: true when a drag began.
    bool Press(CPageContext& page, QPoint canvas, bool usable);
    void Move(CPageContext& page, QPoint canvas);
    // The end of a drag: the selected text is taken, or the mark stored.
    void Release(CPageContext& page, QPoint canvas);
    bool Dragging() const { return m_dragging; }

    void ExtendContextMenu(CPageContext& page, QMenu& menu, QPoint canvas);
    void OnCopy(CPageContext& page);
    void OnUnCopy(CPageContext& page);
    void OnAddToMark(CPageContext& page);
    bool OnBookmarkFromSelection(CPageContext& page);
    // Whether the page on display may have its text copied; tells the reader when not.
    static bool CopyAllowed(CPageContext& page);

    // The find bar's hit (characters first .. first + count - 1 of the entry's list); it is
    // scrolled into view, centred, at the first paint that has its characters.
    void SetFindHit(const QString& entry, int first, int count);

    QRect Selection() const { return m_rcSelect; }
    QString SelectedText() const { return m_strSelText; }
    // Canvas point -> text-space point of the page on display.
    QPoint TextPoint(CPageContext& page, QPoint canvas) const;

private:
    QRect TextRect(QPoint a, QPoint b) const;
    void AddMarkFromDrag(CPageContext& page, QPoint canvas);
    // Walks the characters of each mark, drawing the underlines when painter is given, and
    // records which marks cover text. Page lock held.
    void WalkMarks(CPageContext& page, QPainter* painter, QSize unturned, float shownScale);
    void DrawSelection(CPageContext& page, QPainter& p, QSize unturned);
    void DrawFindHit(CPageContext& page, QPainter& p, QSize unturned);

    float m_scale = 1.0f;
    QSize m_size;
    QRect m_rcSelect; // empty: nothing selected
    QRect m_rcMark;
    QString m_strSelText;
    QPoint m_anchor;
    bool m_dragging = false;
    int m_dragTool = 0;
    QString m_hitEntry;
    int m_hitFirst = 0, m_hitCount = 0;
    bool m_hitScrollDue = false;
};
