#pragma once
#include <QPoint>
#include <QString>

#include "book/CBook.h"

class CReaderView;
class CReaderDoc;
class QPainter;
class QPrinter;
struct CSettingsPreview;

// The page view of one book: how its pages are laid out, drawn, turned and annotated. It keeps
// almost no state of its own; every operation works on the reader view's members, the document's
// page slot and the book. The book owns it (CBook::SetPageViewFactory); the reader view reaches
// it as document -> book -> page view and never keeps the pointer. GUI thread only.
class CBookView : public CPageViewBase
{
public:
    using V = CReaderView;
    using D = CReaderDoc;

    virtual void DrawPage(V* view, D* doc, QPainter& painter) = 0;
    virtual void OnBack(V* view, D* doc) = 0;
    virtual void OnNext(V* view, D* doc) = 0;
    virtual void OnFirst(V* view, D* doc) = 0;
    virtual void OnLast(V* view, D* doc) = 0;
    virtual void OnRotate(V* view, D* doc) = 0;
    virtual void OnZoomout(V* view, D* doc) = 0;
    virtual void OnZoomin(V* view, D* doc) = 0;
    virtual void OnPage(V* view, D* doc) = 0;
    virtual void OnHand(V* view, D* doc) = 0;
    virtual void OnPrint(V* view, D* doc, QPrinter& printer) = 0;
    virtual void OnNavigatorFcover(V* view, D* doc) = 0;
    virtual void OnNavigatorBcover(V* view, D* doc) = 0;
    virtual void OnNavigatorCatalog(V* view, D* doc) = 0;
    virtual void OnNavigatorText(V* view, D* doc) = 0;
    virtual void OnNavigatorColor(V* view, D* doc) = 0;
    virtual void OnNavigatorPrepage(V* view, D* doc) = 0;
    virtual void OnNavigatorPostpage(V* view, D* doc) = 0;
    virtual void OnNavigatorPre(V* view, D* doc) = 0;
    virtual void OnNavigatorNext(V* view, D* doc) = 0;
    virtual void OnNavigatorGoto(V* view, D* doc) = 0;
    virtual void OnLButtonUp(V* view, D* doc, Qt::KeyboardModifiers flags, QPoint point) = 0;
    virtual void OnMouseMove(V* view, D* doc, Qt::KeyboardModifiers flags, QPoint point) = 0;
    virtual void OnLButtonDown(V* view, D* doc, Qt::KeyboardModifiers flags, QPoint point) = 0;
    virtual void GoFromToPage(V* view, D* doc, const QString& fromEntry, const QString& toEntry) = 0;
    virtual void OnToolsGray(V* view, D* doc) = 0;
    virtual void CalculateScale(V* view, D* doc) = 0;
    virtual void InitAnnotation(V* view, D* doc) = 0;
    virtual void SetAnnotationColor(V* view, D* doc, QRgb colour) = 0;
    virtual void SaveAnnotation(V* view, D* doc) = 0;
    virtual void OnLinewidth(V* view, D* doc, int points) = 0; // "1pt" .. "5pt"
    virtual void OnDestroy(V* view, D* doc) = 0;
    virtual void OnViewFitwidth(V* view, D* doc) = 0;
    virtual void OnViewRotate(V* view, D* doc) = 0;
    virtual void Clear(V* view, D* doc) = 0;
    virtual void OnSettingScroll(V* view, D* doc) = 0;
    virtual void OnMouseWheel(V* view, D* doc, Qt::KeyboardModifiers flags, int delta, QPoint point) = 0;
    virtual void Refresh(V* view, D* doc) = 0;
    virtual void OnUpdate(V* view, D* doc) = 0;
    virtual void OnViewPage(V* view, D* doc) = 0;
    virtual void OnViewNormal(V* view, D* doc) = 0;
    virtual void OnNormal(V* view, D* doc) = 0;
    virtual void GoToPage(V* view, D* doc, const QString& entry) = 0;
    virtual void OnWidth(V* view, D* doc) = 0;
    virtual void OnBooksamesize(V* view, D* doc) = 0;
    virtual void OnNotesLine(V* view, D* doc) = 0;
    virtual void OnNotesRect(V* view, D* doc) = 0;
    virtual void OnNotesArrow(V* view, D* doc) = 0;
    virtual void OnNotesFreeline(V* view, D* doc) = 0;
    virtual void OnNotesText(V* view, D* doc) = 0;
    virtual void OnCut(V* view, D* doc) = 0;
    virtual void OnOcr(V* view, D* doc) = 0;
    virtual void OnCopy(V* view, D* doc) = 0;
    virtual void OnUnCopy(V* view, D* doc) = 0;
    virtual void OnAddToMark(V* view, D* doc) = 0;
    virtual void RedrawPage(V* view, D* doc) = 0;
    virtual void SetImageBackGround(V* view, D* doc) = 0;
    virtual void OnHasbackground(V* view, D* doc) = 0;
    virtual void OnSettingApply(V* view, D* doc, const CSettingsPreview& preview) = 0;
    // Enabling of commands whose rule depends on the kind of page view.
    virtual bool OnUpdateOcr(V* view, D* doc) = 0;
    virtual bool OnUpdateNotesLine(V* view, D* doc) = 0;
    virtual bool OnUpdateCopy(V* view, D* doc) = 0;
    virtual bool OnUpdateUnCopy(V* view, D* doc) = 0;
    virtual bool OnUpdateAddMark(V* view, D* doc) = 0;
    virtual void OnSize(V* view, D* doc) = 0;
    virtual void OnRButtonDown(V* view, D* doc, Qt::KeyboardModifiers flags, QPoint point) = 0;
    virtual void OnClearPageMarks(V* view, D* doc) = 0;
    // Stores the layer on display through the book now, as a page change would, while the
    // reader goes on drawing on it: a finished edit reaches the journal without a page turn.
    virtual void JournalAnnotation(V* view, D* doc) = 0;
};
