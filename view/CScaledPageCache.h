#pragma once
#include <QImage>
#include <QSize>

// The page as painted: the display bitmap scaled to its size on screen, with the page background
// blended in. A repaint that asks for the same (page, size, rotation, display mode, background)
// gets the cached image back and never rescales; any change of one of them scales once more.
// The page is identified by QImage::cacheKey(), which changes whenever the bitmap is replaced or
// modified (page load, rotation).
class CScaledPageCache
{
public:
    struct Key
    {
        qint64 page = 0;
        QSize size;
        int rotation = 0;
        bool optimised = false;
        qint64 background = 0;
        qint64 prescaled = 0; // the finished page given, when one was
        bool night = false;
        bool operator==(const Key&) const = default;
    };

    // Pages whose scaled form would exceed this many pixels are drawn straight from the bitmap,
    // region by region, so a deep zoom never allocates a giant image.
    static constexpr qint64 kMaxPixels = 24LL * 1024 * 1024;

    // The scaled page, blended with background (already at that size) unless it is null; a null
    // image when the size is too large to cache. Pages are always scaled smoothly (Qt's smooth
    // downscale is also its fastest); the optimised display favours black as well, so thin
    // strokes of a reduced scan stay dark. prescaled, when not null, is the page already scaled
    // and finished for this size, display mode and background (by the page loader's workers);
    // it is used as it is.
    const QImage& Get(const QImage& page, QSize size, int rotation, bool optimised, const QImage& background,
                      const QImage& prescaled = QImage(), bool night = false);
    void Clear();
    int ScaleCount() const { return m_scaleCount; }

    // The paper shows through the page's light parts and the print stays dark: each channel is
    // multiplied by the background's. Both images have the same size; target becomes RGB32.
    static void Multiply(QImage& target, const QImage& background);
    // The same with the paper at any size, scaled to the target's as it goes (bilinear, a row at
    // a time), so no paper the size of the page is ever made; target becomes RGB32.
    static void MultiplyScaled(QImage& target, const QImage& paper);
    // The paper scaled to size exactly as MultiplyScaled scales it (RGB32; null for a null paper
    // or an empty size).
    static QImage PaperScaled(const QImage& paper, QSize size);
    // The paper stretched across to width, its height kept: a third of the way to the page's
    // size, kept once where many pages of that width are finished. MultiplyScaled by it gives
    // what it gives by the paper itself, without stretching each row again for every page.
    static QImage PaperStretched(const QImage& paper, int width);
    // Darkens the middle tones (each channel to the power 1.6), the optimised display's look.
    static void FavourBlack(QImage& target);

private:
    Key m_key;
    QImage m_scaled;
    int m_scaleCount = 0;
};
