#pragma once
#include <QImage>
#include <QString>
#include <functional>

#include "view/CBookView.h"
#include "view/CScaledPageCache.h"

class CBook;

// The page view of image books (first and plain kinds): lays out, scales, turns, rotates and
// paints page images. The scaled page is cached per (page, scale, rotation, display mode), so a
// repaint of an unchanged page only copies pixels.
class CImageBookView : public CBookView
{
public:
    // The net number of quarter turns of the page on display (+1 clockwise); 0 after a page change.
    int m_nRotation = 0;
    // The quarter turns the annotation layer on display has taken with its page since it was
    // loaded (+1 clockwise). The turned bitmap is never stored, so the layer is turned back by
    // these before the book stores it.
    int m_nLayerTurns = 0;

    void DrawPage(V* view, D* doc, QPainter& painter) override;
    void OnBack(V* view, D* doc) override;
    void OnNext(V* view, D* doc) override;
    void OnFirst(V* view, D* doc) override;
    void OnLast(V* view, D* doc) override;
    void OnRotate(V* view, D* doc) override;
    void OnZoomout(V* view, D* doc) override;
    void OnZoomin(V* view, D* doc) override;
    void OnPage(V* view, D* doc) override;
    void OnHand(V* view, D* doc) override;
    void OnPrint(V* view, D* doc, QPrinter& printer) override;
    void OnNavigatorFcover(V* view, D* doc) override;
    void OnNavigatorBcover(V* view, D* doc) override;
    void OnNavigatorCatalog(V* view, D* doc) override;
    void OnNavigatorText(V* view, D* doc) override;
    void OnNavigatorColor(V* view, D* doc) override;
    void OnNavigatorPrepage(V* view, D* doc) override;
    void OnNavigatorPostpage(V* view, D* doc) override;
    void OnNavigatorPre(V* view, D* doc) override;
    void OnNavigatorNext(V* view, D* doc) override;
    void OnNavigatorGoto(V* view, D* doc) override;
    void OnLButtonUp(V* view, D* doc, Qt::KeyboardModifiers flags, QPoint point) override;
    void OnMouseMove(V* view, D* doc, Qt::KeyboardModifiers flags, QPoint point) override;
    void OnLButtonDown(V* view, D* doc, Qt::KeyboardModifiers flags, QPoint point) override;
    void GoFromToPage(V* view, D* doc, const QString& fromEntry, const QString& toEntry) override;
    void OnToolsGray(V* view, D* doc) override;
    void CalculateScale(V* view, D* doc) override;
    void InitAnnotation(V* view, D* doc) override;
    void SetAnnotationColor(V* view, D* doc, QRgb colour) override;
    void SaveAnnotation(V* view, D* doc) override;
    void OnLinewidth(V* view, D* doc, int points) override;
    void OnDestroy(V* view, D* doc) override;
    void OnViewFitwidth(V* view, D* doc) override;
    void OnViewRotate(V* view, D* doc) override;
    void Clear(V* view, D* doc) override;
    void OnSettingScroll(V* view, D* doc) override;
    void OnMouseWheel(V* view, D* doc, Qt::KeyboardModifiers flags, int delta, QPoint point) override;
    void Refresh(V* view, D* doc) override;
    void OnUpdate(V* view, D* doc) override;
    void OnViewPage(V* view, D* doc) override;
    void OnViewNormal(V* view, D* doc) override;
    void OnNormal(V* view, D* doc) override;
    void GoToPage(V* view, D* doc, const QString& entry) override;
    void OnWidth(V* view, D* doc) override;
    void OnBooksamesize(V* view, D* doc) override;
    void OnNotesLine(V* view, D* doc) override;
    void OnNotesRect(V* view, D* doc) override;
    void OnNotesArrow(V* view, D* doc) override;
    void OnNotesFreeline(V* view, D* doc) override;
    void OnNotesText(V* view, D* doc) override;
    void OnCut(V* view, D* doc) override;
    void OnOcr(V* view, D* doc) override;
    void OnCopy(V*, D*) override {}
    void OnUnCopy(V*, D*) override {}
    void OnAddToMark(V*, D*) override {}
    void RedrawPage(V* view, D* doc) override;
    void SetImageBackGround(V* view, D* doc) override;
    void OnHasbackground(V* view, D* doc) override;
    void OnSettingApply(V* view, D* doc, const CSettingsPreview& preview) override;
    bool OnUpdateOcr(V* view, D* doc) override;
    bool OnUpdateNotesLine(V* view, D* doc) override;
    bool OnUpdateCopy(V*, D*) override { return false; }
    bool OnUpdateUnCopy(V*, D*) override { return false; }
    bool OnUpdateAddMark(V*, D*) override { return false; }
    void OnSize(V*, D*) override {}
    void OnRButtonDown(V* view, D* doc, Qt::KeyboardModifiers flags, QPoint point) override;
    void OnClearPageMarks(V*, D*) override {}
    void JournalAnnotation(V* view, D* doc) override;

    // The settings dialog (built elsewhere): fills the choice and answers true for OK.
    using SettingsDialogRunner = std::function<bool(V* view, CSettingsPreview& choice)>;
    static void SetSettingsDialog(SettingsDialogRunner runner);
    static bool HasSettingsDialog();

    const CScaledPageCache& Cache() const { return m_cache; }

private:
    enum class SliderAfter
    {
        Position,
        Zero,
        Unchanged,
    };
    // The common page-load sequence around one book operation.
    void LoadPage(V* view, D* doc, const std::function<int(CBook&)>& op, bool recordsSize,
                  SliderAfter slider, bool stopsAutoModes, bool resetsRotation = true);
    // The layout; the caller holds the book's page lock.
    void Layout(V* view, D* doc);
    // Before the book stores the layer on display (a page change, Refresh, saving): a note being
    // typed is finished and the layer is turned back to its page's own orientation.
    void PrepareLayerForStore(V* view, D* doc);
    // A tool command: the tool chosen (or switched off when it already is), the hand tool off.
    void ChooseTool(V* view, int tool);
    // Scales the part of the page within the window straight from the bitmap (pages too large
    // to cache).
    void DrawVisiblePart(V* view, const PageSlot& slot, const QRect& dest, const QRect& client, QPainter& painter);
    void ResetZoomAfterFit(V* view, bool turnedOff);
    // The background at a painted size, or a null image when the page shows none.
    const QImage& BackgroundAt(QSize size);

    CScaledPageCache m_cache;
    QString m_backgroundPath;
    QImage m_background;        // as loaded
    QImage m_backgroundScaled;  // at the size the page was last painted
    bool m_backgroundOn = false; // the page on display shows the background
};
