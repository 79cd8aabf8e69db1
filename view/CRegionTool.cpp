/*
 * Turns a mouse drag over a drawn page into a rectangle of the source bitmap, and that rectangle
 * into an image on the clipboard. Begin, Move and End hold the drag's state and the rubber band,
 * while the bitmap functions are static and keep nothing between calls. Their results chain: a
 * rectangle function feeds Extract, and Extract feeds CopyToClipboard. An empty rectangle or a
 * null image passes down that chain and ends as the failure text.
 */
#include "view/CRegionTool.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>
#include <QRubberBand>
#include <QWidget>
#include <cmath>
#include <cstdlib>

namespace
{
// Truncation toward zero, as the single-precision arithmetic of the layout does.
int Trunc(double value)
{
    return static_cast<int>(value);
}
} // namespace

CRegionTool::CRegionTool() = default;
CRegionTool::~CRegionTool()
{
    // Null when the canvas has already destroyed the band, and deleting null does nothing.
    delete m_band.data();
}

QRect CRegionTool::ImageSourceRect(QPoint anchor, QPoint moving, QRect pageRect, QSize source,
                                   Scaling scaling)
{
    const int w = std::abs(moving.x() - anchor.x());
    const int h = std::abs(moving.y() - anchor.y());
    if (scaling.fScale <= 0 || source.isEmpty() || pageRect.isEmpty())
        return QRect();
    // The size is cut down, not rounded: a drag of 250 pixels at scale 1.5 gives 166.
    const int bw = Trunc(w / scaling.fScale);
    const int bh = Trunc(h / scaling.fScale);
    // The offset into the page as drawn; the page rectangle is already where the scroll put it.
    const double dx = std::min(anchor.x(), moving.x()) - pageRect.left();
    const double dy = std::min(anchor.y(), moving.y()) - pageRect.top();
    int x0 = 0, y0 = 0;
    if (scaling.zoomPercent > 0)
    {
        // Half is added so that positive offsets round to the nearest pixel: 100 pixels in at 150
        // percent is 66.67, which becomes 67.
        x0 = Trunc(dx * 100.0 / scaling.zoomPercent + 0.5);
        y0 = Trunc(dy * 100.0 / scaling.zoomPercent + 0.5);
    }
    else
    {
        // Without a percentage, each axis gets its own factor from the drawn size, so an unevenly
        // stretched page still maps.
        const double fx = double(pageRect.width()) / source.width();
        const double fy = double(pageRect.height()) / source.height();
        x0 = Trunc(dx / fx + 0.5);
        y0 = Trunc(dy / fy + 0.5);
    }
    return QRect(x0, y0, bw, bh);
}

QRect CRegionTool::PdfSourceRect(QPoint anchor, QPoint moving, QRect pageRect, QSize render)
{
    if (pageRect.isEmpty() || render.isEmpty())
        return QRect();
    const double pw = pageRect.width(), ph = pageRect.height();
    const double rw = render.width(), rh = render.height();
    const int w = std::abs(moving.x() - anchor.x());
    const int h = std::abs(moving.y() - anchor.y());
    // Size and position both round here: 101 pixels on a page drawn 600 wide from a 1000 wide
    // render give 168.
    const int bw = Trunc(w * rw / pw + 0.5);
    const int bh = Trunc(h * rh / ph + 0.5);
    const int x0 = Trunc((std::min(anchor.x(), moving.x()) - pageRect.left()) * rw / pw + 0.5);
    const int y0 = Trunc((std::min(anchor.y(), moving.y()) - pageRect.top()) * rh / ph + 0.5);
    return QRect(x0, y0, bw, bh);
}

QImage CRegionTool::Extract(const QImage& source, QRect rect)
{
    if (source.isNull() || rect.isEmpty())
        return QImage();
    // QImage::copy fills what lies outside the source with zeros (black); the cut shows white
    // there, so only the covered part is copied onto a white bitmap.
    const QRect covered = rect.intersected(source.rect());
    if (covered == rect)
        return source.copy(rect);
    QImage result(rect.size(),
                  source.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (result.isNull())
        return result;
    result.setDotsPerMeterX(source.dotsPerMeterX());
    result.setDotsPerMeterY(source.dotsPerMeterY());
    result.fill(Qt::white);
    if (!covered.isEmpty())
    {
        QPainter p(&result);
        // The offset keeps the covered part in place: a rect starting at x = -10 has its covered
        // part at 0, so it is drawn at 10, after a white strip.
        p.drawImage(covered.topLeft() - rect.topLeft(), source, covered);
    }
    return result;
}

QString CRegionTool::SuccessText()
{
    return QString::fromUtf8("成功拷贝到剪贴板");
}

QString CRegionTool::FailureText()
{
    return QString::fromUtf8("拷贝失败");
}

QString CRegionTool::CopyToClipboard(const QImage& image)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard || image.isNull())
        return FailureText();
    clipboard->setImage(image);
    // Reading the clipboard back is what decides the status text, since setImage returns nothing.
    const QMimeData* data = clipboard->mimeData();
    return data && data->hasImage() ? SuccessText() : FailureText();
}

void CRegionTool::Begin(QWidget* canvas, QPoint anchor)
{
    m_anchor = anchor;
    m_active = true;
    if (!canvas)
        return;
    // A band is kept for the next drag on the same canvas; another canvas needs a new one, as the
    // band is its child.
    if (!m_band || m_band->parentWidget() != canvas)
    {
        delete m_band.data();
        m_band = new QRubberBand(QRubberBand::Rectangle, canvas);
    }
    // Hidden until the first Move, so a plain click shows no band.
    m_band->setGeometry(QRect(anchor, QSize()));
    m_band->hide();
}

void CRegionTool::Move(QPoint point)
{
    if (!m_active || !m_band)
        return;
    // Normalizing lets the drag go up or left of the anchor.
    m_band->setGeometry(QRect(m_anchor, point).normalized());
    m_band->show();
}

bool CRegionTool::End()
{
    if (m_band)
        m_band->hide();
    // The anchor is left as it was; only the flag ends the drag, so a second End returns false.
    const bool was = m_active;
    m_active = false;
    return was;
}
