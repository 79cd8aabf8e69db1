#pragma once
#include <QPoint>
#include <QSize>

#include <QString>

#include "book/platform/CPageLoader.h"

class CPageContext;
class QMenu;
class QPainter;
class QPrinter;

// The page view of one kind of book: only what differs between kinds. Navigation, zoom, size
// modes, rotation, scrolling, the layer's store-before-leave order and the automatic modes are
// the page-view core's (CPageViewCore), written once for every kind. The core makes the page view
// for the kind of the book on display (MakePageView) and owns it; others reach it through the
// reader view and never keep the pointer, since a new book brings a new view. Calls marked "page
// lock held" run under the book's page lock, which is not recursive. GUI thread only.
class CBookView
{
public:
    virtual ~CBookView() = default;

    // The page on display at 100 %, in pixels, as turned; empty when none can be shown. Page lock
    // held.
    virtual QSize PageSize(CPageContext& page) = 0;
    // The resolution the annotation layer of the page measures in. Page lock held.
    virtual QSizeF PageDpi(CPageContext& page) = 0;
    // The largest scale (screen pixels per PageSize pixel) the page can be shown sharp at, what
    // the size limit lets it be rendered at; 0: no bound (a decoded page is scaled). Page lock
    // held.
    virtual float MaxScale(CPageContext&) { return 0.0f; }
    // Paints the page into page.PageRect(); the core has laid it out and filled around it, and
    // paints the annotation layer over it. Page lock held.
    virtual void DrawPage(CPageContext& page, QPainter& painter) = 0;
    // Turns the page on display a quarter turn; the core turns the layer. Page lock held.
    virtual void TurnPage(CPageContext& page, bool clockwise) = 0;
    // Prints the page on display with its layer; false when nothing reached the printer.
    virtual bool OnPrint(CPageContext& page, QPrinter& printer) = 0;
    // What the page loader's workers do to a page scaled for display so that it is painted as
    // this view would paint it (display mode, background); none by default. Thread safe.
    virtual CPageLoader::Finisher DisplayFinisher() const { return {}; }
    // Before a page is asked for from the loader: starts getting ready what its finishing needs.
    virtual void PrepareFinishing(const PageRequest&) {}
    // Drops what the view keeps of pages shown so far (a new book, the view cleared).
    virtual void Forget() {}
    // The PDF page view: its line tool underlines text rather than drawing on the layer.
    virtual bool IsPdfView() const { return false; }
    // The find hit to show on the page with entry (characters first .. first + count); an empty
    // entry clears it. Kinds without a text layer show none.
    virtual void SetFindHit(const QString& entry, int first, int count)
    {
        Q_UNUSED(entry);
        Q_UNUSED(first);
        Q_UNUSED(count);
    }
    virtual void OnSize(CPageContext&) {}

    // Mouse tools beyond the annotation automation and the hand, which the core runs first.
    virtual void OnLButtonDown(CPageContext&, Qt::KeyboardModifiers, QPoint) {}
    virtual void OnMouseMove(CPageContext&, Qt::KeyboardModifiers, QPoint) {}
    virtual void OnLButtonUp(CPageContext&, Qt::KeyboardModifiers, QPoint) {}
    // Items of the kind after the page menu's own.
    virtual void ExtendContextMenu(CPageContext&, QMenu&) {}
    // The same, knowing where the menu was asked for (canvas coordinates).
    virtual void ExtendContextMenu(CPageContext& page, QMenu& menu, QPoint) { ExtendContextMenu(page, menu); }

    // Text on the page and its marks.
    virtual void OnCopy(CPageContext&) {}
    virtual void OnUnCopy(CPageContext&) {}
    virtual void OnAddToMark(CPageContext&) {}
    virtual void OnClearPageMarks(CPageContext&) {}
    // "增加书签" (Ctrl+B): true when the kind made the bookmark itself (from selected text), so
    // the name dialog is not shown.
    virtual bool OnBookmarkFromSelection(CPageContext&) { return false; }

    // Enabling of the commands whose rule depends on the kind.
    virtual bool OnUpdateOcr(CPageContext& page) = 0;
    virtual bool OnUpdateNotesLine(CPageContext& page) = 0;
    virtual bool OnUpdateCopy(CPageContext&) { return false; }
    virtual bool OnUpdateUnCopy(CPageContext&) { return false; }
    virtual bool OnUpdateAddMark(CPageContext&) { return false; }

    // What the view has done so far, for tests, benchmarks and tools: the text selected on the
    // page (kinds without a text layer select none); whether the page on display is still to
    // come at the size it is shown at; the scale of the text layer against the page at 96 dpi
    // (0 without one); how many times the view scaled a page itself rather than painting one
    // that came scaled.
    virtual QString SelectedText() const { return {}; }
    virtual bool RenderPending() const { return false; }
    virtual float TextScale() const { return 0.0f; }
    virtual int ScaledPages() const { return 0; }
};
