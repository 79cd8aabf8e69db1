#pragma once
#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QRubberBand>
#include <QSize>

class QWidget;

// The drag of the cut and recognition tools, written once for both page views: the rubber band
// on the canvas, the arithmetic from a dragged window rectangle to the source bitmap's
// rectangle, and the step that puts a bitmap on the clipboard. GUI thread only.
class CRegionTool
{
public:
    CRegionTool();
    ~CRegionTool();

    // How the page on display is scaled, for the image page view's arithmetic.
    struct Scaling
    {
        float fScale = 0; // displayed pixels per bitmap pixel (m_fScale)
        int zoomPercent =
            0; // the zoom percentage in the normal mode; 0 in the fit and same-size modes
    };

    // The source rectangle of the image page view. Points and page are in the same (canvas)
    // coordinates; pageRect is where the source bitmap of displayed size `source` is drawn.
    static QRect ImageSourceRect(QPoint anchor, QPoint moving, QRect pageRect, QSize source,
                                 Scaling scaling);
    // The source rectangle of the PDF page view: the render bitmap of displayed size `render`
    // drawn into pageRect.
    static QRect PdfSourceRect(QPoint anchor, QPoint moving, QRect pageRect, QSize render);

    // The bitmap of rect: the part of source it covers, white where it leaves the source.
    static QImage Extract(const QImage& source, QRect rect);
    // Puts the image on the clipboard as an image; the status text to show ("成功拷贝到剪贴板" or
    // "拷贝失败").
    static QString CopyToClipboard(const QImage& image);
    static QString SuccessText();
    static QString FailureText();

    // The rubber band, from the press to the release.
    void Begin(QWidget* canvas, QPoint anchor);
    void Move(QPoint point);
    // Ends the drag; false when none was in progress.
    bool End();
    bool Active() const { return m_active; }
    QPoint Anchor() const { return m_anchor; }

private:
    // Owned by the canvas, which may go before the page view does.
    QPointer<QRubberBand> m_band;
    QPoint m_anchor;
    bool m_active = false;
};
