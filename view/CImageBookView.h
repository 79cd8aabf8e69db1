#pragma once
#include <QImage>
#include <QString>

#include "view/CBookView.h"
#include "view/CRegionTool.h"
#include "view/CScaledPageCache.h"

struct CShownPage;

// The page view of image books (first and plain kinds): scales and paints page images, turns
// them and prints them. The scaled page is cached per (page, size, rotation, display mode), so a
// repaint of an unchanged page only copies pixels.
class CImageBookView : public CBookView
{
public:
    QSize PageSize(CPageContext& page) override;
    QSizeF PageDpi(CPageContext& page) override;
    void DrawPage(CPageContext& page, QPainter& painter) override;
    void TurnPage(CPageContext& page, bool clockwise) override;
    bool OnPrint(CPageContext& page, QPrinter& printer) override;
    void Forget() override;
    CPageLoader::Finisher DisplayFinisher() const override;
    // The finishing of a page scaled for the screen, on any thread: the optimised display's
    // darker middle tones, then the paper image blended in, exactly as DrawPage does it.
    static void Finish(QImage& scaled, const PageRequest& request);
    // Starts loading the paper image the page will be finished with, on a thread of its own, so
    // that the page decoding meanwhile finds it loaded.
    void PrepareFinishing(const PageRequest& request) override;
    // Multiplies target by the process's one paper image scaled to its size (nothing when there
    // is none), on any thread, and the start of its loading ahead; shared with the PDF pages'
    // finishing.
    static void MultiplyByPaper(QImage& target, const QString& path);
    static void PreparePaper(const QString& path);
    bool OnUpdateOcr(CPageContext& page) override;
    bool OnUpdateNotesLine(CPageContext& page) override;
    // The cut (105) and recognition (106) drags.
    void OnLButtonDown(CPageContext& page, Qt::KeyboardModifiers modifiers, QPoint point) override;
    void OnMouseMove(CPageContext& page, Qt::KeyboardModifiers modifiers, QPoint point) override;
    void OnLButtonUp(CPageContext& page, Qt::KeyboardModifiers modifiers, QPoint point) override;
    // The source rectangle of a drag from anchor to moving, in display-bitmap pixels.
    static QRect SourceRect(CPageContext& page, QSize source, QPoint anchor, QPoint moving);

    int ScaledPages() const override { return m_cache.ScaleCount(); }

private:
    // Scales the part of the page within the window straight from the bitmap (pages too large
    // to cache).
    void DrawVisiblePart(CPageContext& page, const QRect& dest, QPainter& painter);
    // Loads the background the page shows, when it changed; false when the page shows none.
    bool BackgroundOn(CPageContext& page);
    // The background at a painted size.
    const QImage& BackgroundAt(QSize size);

    void Cut(CPageContext& page, QPoint anchor, QPoint moving);
    void Recognise(CPageContext& page, QPoint anchor, QPoint moving);
    // False, with "此页不允许拷贝文字", on a PDF page whose owner forbids copying.
    static bool CopyAllowed(CPageContext& page);

    CScaledPageCache m_cache;
    CRegionTool m_region;
    QString m_backgroundPath;
    QImage m_background;       // as loaded
    QImage m_backgroundScaled; // at the size the page was last painted
};
