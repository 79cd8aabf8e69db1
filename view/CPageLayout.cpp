/*
 * Works out where a page sits in its viewport, and what that means for scroll bars, scale and zoom
 * level. Compute first settles the page size to work from, swapping in the reference width in
 * same-size mode, then takes one of three branches: fit page, fit width, or a plain percentage
 * that also serves same-size mode. Nothing is kept between calls, so equal inputs give equal
 * results.
 */
#include "view/CPageLayout.h"

#include <algorithm>

namespace
{
// Drops the fraction, so callers that want rounding add 0.5f first, which rounds properly only for
// values that are not negative.
int Trunc(float v)
{
    return static_cast<int>(v);
}

// Which scroll bars a content of the given size needs inside the area.
void PlaceBars(QSize content, QSize area, int extent, bool& h, bool& v)
{
    // The bars depend on each other, as each takes room from the other direction. With a 100 x 100
    // area, 10-pixel bars and 105 x 95 content, the first pass finds only the horizontal bar; the
    // second sees 95 > 90 and adds the vertical one.
    h = v = false;
    for (int pass = 0; pass < 2; ++pass)
    {
        v = content.height() > area.height() - (h ? extent : 0);
        h = content.width() > area.width() - (v ? extent : 0);
    }
}
} // namespace

// The result is a whole step, so it can differ from the scale it came from: 1.5 with step 20 gives
// level 2, which stands for 140%. The exact value stays in fScale.
int CPageLayout::LevelOfScale(float scale, int step)
{
    return Trunc((scale - 1.0f) * 100.0f / static_cast<float>(step));
}

QSize CPageLayout::DisplayedSize(QSize bitmap, int perspective)
{
    switch (perspective)
    {
    case 4:
    case 5:
    case 7:
    case 8: return bitmap.transposed();
    default: return bitmap;
    }
}

CPageLayout::Result CPageLayout::Compute(const Input& in)
{
    Result r;
    r.scale = in.scale;
    float w = in.width;
    float h = in.height;
    // A page without size leaves the rectangles empty and the zoom level as given, and keeps zero
    // out of the divisions below.
    if (w <= 0 || h <= 0)
        return r;
    float f = 0;
    // Only the reference width counts; the height follows in proportion. A 500 x 800 page against
    // a reference 1000 wide gets f = 2 and goes on as 1000 x 1600.
    if (in.sameSize && in.reference.width() > 0)
    {
        const float cx = static_cast<float>(in.reference.width());
        f = cx / w;
        h = f * h;
        w = cx;
    }
    else if (in.sameSize)
    {
        f = 1.0f; // no reference page yet: the page's own size
    }

    if (in.fitPage)
    {
        // The whole page fits, so no scroll bar is ever shown.
        const float cw = static_cast<float>(in.area.width());
        const float ch = static_cast<float>(in.area.height());
        r.client = in.area;
        r.scrollSize = in.area;
        float s = 0;
        // An area relatively wider than the page makes height the limit and leaves margins left
        // and right; otherwise width is the limit.
        if (cw / ch > w / h)
        {
            const float nw = ch * w / h;
            const int left = Trunc((cw - nw) * 0.5f);
            // The width is taken between two truncated edges. A square page in an 801 x 600 area
            // has edges at 100.5 and 700.5, so it gets left 100 and width 600.
            r.dest = QRect(left, 0, Trunc((cw + nw) * 0.5f) - left, Trunc(ch));
            s = ch / h;
        }
        else
        {
            const float nh = cw * h / w;
            const int top = Trunc((ch - nh) * 0.5f);
            r.dest = QRect(0, top, Trunc(cw), Trunc((ch + nh) * 0.5f) - top);
            s = cw / w;
        }
        r.containerScale = s;
        r.fScale = s;
        r.scale = LevelOfScale(s, in.scaleStep);
        r.containerOffset = QPointF(r.dest.left(), r.dest.top());
        return r;
    }

    if (in.fitWidth)
    {
        int cw = in.area.width();
        float s = static_cast<float>(cw) / w;
        int nh = Trunc(s * h);
        r.vBar = nh > in.area.height();
        // The bar narrows the page, which lowers its height too, yet the bar is not reconsidered.
        // A 400 x 505 page in an 800 x 1000 area is first 1010 high; with a 20-pixel bar it
        // becomes 780 x 984, which would fit, but dropping the bar would make it overflow again.
        if (r.vBar)
        {
            cw = std::max(1, cw - in.barExtent);
            s = static_cast<float>(cw) / w;
            nh = Trunc(s * h);
        }
        r.client = QSize(cw, in.area.height());
        r.scrollSize = QSize(cw, nh);
        r.dest = QRect(0, 0, cw, Trunc(s * h));
        const bool taller = r.scrollSize.height() > r.dest.height();
        r.containerOffset = QPointF(0, taller ? r.dest.top() : -in.scrollPos.y());
        r.containerScale = s;
        r.fScale = s;
        r.scale = LevelOfScale(s, in.scaleStep);
        return r;
    }

    // In same-size mode w and h already carry the reference scale, so 100 percent avoids applying
    // it twice.
    float p = in.sameSize ? 100.0f : static_cast<float>(ZoomPercent(in.scale, in.scaleStep));
    // A zoom level past what the page can be rendered at shows it at that limit.
    if (!in.sameSize && in.maxScale > 0.0f)
        p = std::min(p, in.maxScale * 100.0f);
    const int nh = Trunc(p * h * 0.01f + 0.5f);
    const int nw = Trunc(p * w * 0.01f + 0.5f);
    PlaceBars(QSize(nw, nh), in.area, in.barExtent, r.hBar, r.vBar);
    r.client = QSize(in.area.width() - (r.vBar ? in.barExtent : 0),
                     in.area.height() - (r.hBar ? in.barExtent : 0));
    r.scrollSize = QSize(nw, nh);
    // A page smaller than the client is centred in it; a larger one sets the extent itself and
    // starts at the origin.
    const float aw = static_cast<float>(std::max(nw, r.client.width()));
    const float ah = static_cast<float>(std::max(nh, r.client.height()));
    const float pw = p * w * 0.01f;
    const float ph = p * h * 0.01f;
    const int left = Trunc((aw - pw) * 0.5f + 0.5f);
    const int top = Trunc((ah - ph) * 0.5f + 0.5f);
    const int right = Trunc((aw + pw) * 0.5f + 0.5f);
    const int bottom = Trunc((ah + ph) * 0.5f + 0.5f);
    r.dest = QRect(left, top, right - left, bottom - top);
    r.containerOffset = QPointF(aw > pw ? r.dest.left() : -in.scrollPos.x(),
                                ah > ph ? r.dest.top() : -in.scrollPos.y());
    if (in.sameSize)
    {
        r.containerScale = f;
        r.fScale = f;
        r.scale = LevelOfScale(f, in.scaleStep);
    }
    else
    {
        // The zoom level stays as passed in even when maxScale has lowered p, so the scale really
        // used must be read from fScale.
        r.containerScale = p * 0.01f;
        r.fScale = p * 0.01f;
    }
    return r;
}
