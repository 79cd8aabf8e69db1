#pragma once
#include <QPointF>
#include <QRect>
#include <QSize>

// Where and how large the page on display is shown: the arithmetic of the four size modes, done
// in single precision with truncation toward zero, as a value in and a value out so that it can
// be checked without a window. Scroll bars appear where the page overflows the window; whether
// they do is decided here, so the view never oscillates between showing and hiding them.
class CPageLayout
{
public:
    static constexpr int NORSCALE = 100;
    static constexpr int MAXSCALE = 300;

    struct Input
    {
        float width = 0;   // displayed width W of the page, in bitmap pixels
        float height = 0;  // displayed height H
        QSize area;        // the view's viewport with no scroll bar shown
        int barExtent = 0; // thickness of a scroll bar
        bool fitPage = false;
        bool fitWidth = false;
        bool sameSize = false;
        int scale = 0;      // the zoom level m_nScale
        int scaleStep = 20; // m_nScaleStep, percent
        QSize reference;    // the reference page size (same-size mode)
        QPoint scrollPos;   // current scroll position
        float maxScale = 0; // the largest scale a zoom level may show the page at (0: any)
    };

    struct Result
    {
        QRect dest;        // the page in scroll coordinates (m_rcDest)
        QSize scrollSize;  // total scroll size
        QSize client;      // the viewport once the scroll bars are placed
        bool hBar = false;
        bool vBar = false;
        float fScale = 0;  // displayed pixels per bitmap pixel
        int scale = 0;     // the zoom level afterwards (fit and same-size modes set it)
        float containerScale = 0;
        QPointF containerOffset;
    };

    static Result Compute(const Input& in);

    // The displayed size of a bitmap: width and height exchanged for view perspectives 4, 5, 7, 8.
    static QSize DisplayedSize(QSize bitmap, int perspective);
    static int HighestLevel(int step) { return (MAXSCALE - NORSCALE) / step; }
    static int LowestLevel(int step) { return (step - 100) / step; }
    static int ZoomPercent(int level, int step) { return NORSCALE + level * step; }
    // The level nearest below a fitted scale, truncated toward zero.
    static int LevelOfScale(float scale, int step);
};
