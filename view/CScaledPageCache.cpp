/*
 * Keeps one finished page image and rebuilds it when any input of the request changes. Get
 * compares keys, then either adopts a finished page or scales, darkens, blends and recolours in
 * that order, the later steps working in place on the cached image.
 */
#include "view/CScaledPageCache.h"

#include "book/platform/CPageCache.h"

#include "view/CNightMode.h"

#include <array>
#include <cmath>

const QImage& CScaledPageCache::Get(const QImage& page, QSize size, int rotation, bool optimised,
                                    const QImage& background, const QImage& prescaled, bool night)
{
    // A prescaled page of another size is ignored and counts as 0 in the key, so it causes no
    // rebuild.
    const bool finished = !prescaled.isNull() && prescaled.size() == size;
    const Key key{page.cacheKey(), size, rotation, optimised, background.isNull() ? 0 : background.cacheKey(),
                  finished ? prescaled.cacheKey() : 0, night};
    // A null result is never a hit, so a refused size is checked again on each call.
    if (key == m_key && !m_scaled.isNull())
        return m_scaled;
    m_key = key;
    ReleaseOffThread(std::move(m_scaled));
    m_scaled = QImage();
    // Widened before multiplying: 50000 x 50000 would overflow an int. 6000 x 4000 is within the
    // limit, 6000 x 4200 is over it.
    if (page.isNull() || size.isEmpty() || qint64(size.width()) * size.height() > kMaxPixels)
        return m_scaled;
    if (finished)
    {
        m_scaled = prescaled;
        return m_scaled;
    }
    m_scaled = page.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    ++m_scaleCount;
    // Darkening comes before the blend, so the curve acts on the print and not on the paper's
    // colour.
    if (optimised)
        FavourBlack(m_scaled);
    if (!background.isNull())
        Multiply(m_scaled, background);
    if (night)
        CNightMode::Apply(m_scaled);
    return m_scaled;
}

void CScaledPageCache::Clear()
{
    m_key = Key();
    m_scaled = QImage();
}

void CScaledPageCache::FavourBlack(QImage& target)
{
    // Built once, on the first call. Black and white stay put while 128 drops to 85.
    static const auto table = [] {
        std::array<uchar, 256> t{};
        for (int i = 0; i < 256; ++i)
            t[i] = uchar(std::lround(255.0 * std::pow(i / 255.0, 1.6)));
        return t;
    }();
    if (target.format() != QImage::Format_RGB32 && target.format() != QImage::Format_ARGB32)
        target = target.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < target.height(); ++y)
    {
        // scanLine detaches shared pixels, so the page stays untouched when scaling to its own
        // size returned a shared copy.
        auto* px = reinterpret_cast<QRgb*>(target.scanLine(y));
        for (int x = 0; x < target.width(); ++x)
        {
            const QRgb p = px[x];
            px[x] = qRgba(table[qRed(p)], table[qGreen(p)], table[qBlue(p)], qAlpha(p));
        }
    }
}

void CScaledPageCache::Multiply(QImage& target, const QImage& background)
{
    if (target.size() != background.size())
        return;
    if (target.format() != QImage::Format_RGB32 && target.format() != QImage::Format_ARGB32)
        target = target.convertToFormat(QImage::Format_RGB32);
    // The same 32-bit layout on both sides makes byte i the same channel in each row.
    const QImage bg = background.format() == QImage::Format_RGB32 ? background
                                                                  : background.convertToFormat(QImage::Format_RGB32);
    // Byte by byte over whole rows (the alpha byte of RGB32 is 0xFF on both sides and stays so),
    // in 16-bit arithmetic, a loop the compiler turns into vector code. (x + 128 + ((x + 128) >> 8))
    // >> 8 is x / 255 rounded, for every x = a * b with a, b in 0..255.
    const qsizetype bytes = qsizetype(target.width()) * 4;
    for (int y = 0; y < target.height(); ++y)
    {
        uchar* __restrict t = target.scanLine(y);
        const uchar* __restrict b = bg.constScanLine(y);
        for (qsizetype i = 0; i < bytes; ++i)
        {
            // The largest product, 65025, fits 16 bits. For 200 and 100: 20000 + 128 = 20128, plus
            // 78, shifted by 8 gives 78.
            const unsigned x = quint16(t[i] * b[i]) + 128u;
            t[i] = uchar((x + (x >> 8)) >> 8);
        }
    }
}
