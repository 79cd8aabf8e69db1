#pragma once
#include <QImage>
#include <QRect>
#include <QRgb>
#include <QString>

#include "view/CRegionTool.h"

class CAnnContainer;
class CBook;
class QWidget;
struct CShownPage;

// What the page view of one kind may use of the reader: the book, what is on display, where the
// page core has laid the page out and how it is to be shown. The page-view core implements it;
// the kind view keeps nothing of the reader's own state. GUI thread only.
class CPageContext
{
public:
    virtual ~CPageContext() = default;
    virtual CBook& Book() = 0;
    // What is on display; hold Book().PageLock() while reading or replacing its images.
    virtual CShownPage& Shown() = 0;
    // The annotation layer of the page on display, which the page views print over the page;
    // nullptr when there is none.
    virtual const CAnnContainer* AnnotationLayer() const { return nullptr; }
    // The widget the page is painted on: repaints, cursors, dialogs and menus.
    virtual QWidget* Canvas() = 0;
    // Where the page is drawn, in canvas coordinates.
    virtual QRect PageRect() const = 0;
    // The net quarter turns of the page on display (+1 clockwise); 0 after a page change.
    virtual int Rotation() const = 0;
    // "优化显示": black is favoured where the page is scaled for the screen.
    virtual bool Optimised() const = 0;
    // The paper image blended into the page, or empty when the page shows none.
    virtual QString BackgroundPath() const = 0;
    // "夜间模式": the page is shown with its lightness turned over (never printed or cut so).
    virtual bool Night() const { return false; }
    // The page on display already turned and scaled to size off the GUI thread, or a null image.
    virtual QImage Prescaled(QSize size) { Q_UNUSED(size); return {}; }
    // Asks for the page on display rendered again at size (unturned), finished as shown; it
    // arrives in Shown().render and the canvas is repainted. The page on its way, or an answer
    // already asked for at that size, is not asked again. Says whether a rendering for size is
    // on its way (false also for a size the page cannot be rendered at).
    virtual bool RenderAt(QSize size)
    {
        Q_UNUSED(size);
        return false;
    }
    // The page's size at full resolution, as it is turned on display: the display image of a
    // page kept at the size it is shown is smaller. Empty while no page is shown.
    virtual QSize PageFullSize() const { return {}; }
    // Whether the display image is the page already finished for the screen (turned, scaled,
    // optimised, on its paper or in night mode) rather than the page as decoded: it is drawn as
    // it is and never finished again.
    virtual bool DisplayFinished() const { return false; }
    // Asks for the page on display made again as it is now turned and shown: scaled to size and
    // finished, or whole (an empty size: a deep zoom, drawn part by part); it replaces the
    // display image when it comes and the canvas is repainted. Says whether it is on its way
    // (false when the page cannot be asked for again, or was refused at that size).
    virtual bool ScaleAt(QSize size)
    {
        Q_UNUSED(size);
        return false;
    }
    // The page on display at full resolution, untouched and unturned, as decoded: read again for
    // a cut, a recognition or a print when the page is kept only at the size it is shown. Null
    // when it cannot be had.
    virtual QImage FullPage() { return {}; }
    // The mouse tool in force (TOOL_NONE, TOOL_CUT, TOOL_SELECT, ...).
    virtual int Tool() const = 0;
    // How the page is scaled, for the cut and recognition arithmetic.
    virtual CRegionTool::Scaling RegionScaling() const = 0;
    // A short notice in the status bar ("成功拷贝到剪贴板").
    virtual void Notice(const QString& text) = 0;
    virtual void SetTool(int) {}
    // The drawing colour and line width.
    virtual QRgb AnnotationColor() const { return 0; }
    virtual int LineWidth() const { return 1; }
    // "加入书签" with a name the page view gives (nothing is asked).
    virtual void AddBookMark(const QString&) {}
    // What the page view's commands depend on has changed (the page's characters arrived): the
    // enabling pass runs again.
    virtual void CommandStatesChanged() {}
    // The page entry whose page is on display (empty while none is, or while one is on its way).
    virtual QString ShownEntry() const { return {}; }
    // Scrolls the page by delta canvas pixels, as far as it goes (a find hit brought into view).
    virtual void ScrollBy(QPoint delta) { Q_UNUSED(delta); }
};
