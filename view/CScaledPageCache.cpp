#include "view/CScaledPageCache.h"

#include "book/platform/CPageCache.h"

#include "view/CNightMode.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace
{
// Byte by byte over whole rows (the alpha byte of RGB32 is 0xFF on both sides and stays so), in
// 16-bit arithmetic, a loop the compiler turns into vector code. (x + 128 + ((x + 128) >> 8)) >> 8
// is x / 255 rounded, for every x = a * b with a, b in 0..255.
void MultiplyRow(uchar* __restrict t, const uchar* __restrict b, qsizetype bytes)
{
    for (qsizetype i = 0; i < bytes; ++i)
    {
        const unsigned x = quint16(t[i] * b[i]) + 128u;
        t[i] = uchar((x + (x >> 8)) >> 8);
    }
}
} // namespace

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
    const QImage bg = background.format() == QImage::Format_RGB32 ? background
                                                                  : background.convertToFormat(QImage::Format_RGB32);
    const qsizetype bytes = qsizetype(target.width()) * 4;
    for (int y = 0; y < target.height(); ++y)
        MultiplyRow(target.scanLine(y), bg.constScanLine(y), bytes);
}

namespace
{
// The paper scaled to a size one row at a time: each row of the paper is stretched across once,
// when first needed, and an output row is the blend of the two stretched rows around it. Rows are
// asked for top to bottom. Pixel centres map onto pixel centres; shares are out of 256.
class CPaperRows
{
public:
    CPaperRows(const QImage& paper, QSize size)
        : m_paper(paper.format() == QImage::Format_RGB32 ? paper : paper.convertToFormat(QImage::Format_RGB32)),
          m_size(size), m_bytes(qsizetype(size.width()) * 4), m_upper(size_t(m_bytes)), m_lower(size_t(m_bytes)),
          m_row(size_t(m_bytes))
    {
        Taps(m_paper.width(), size.width(), m_firstX, m_shareX);
    }

    // Output row y (y at least the last one asked for).
    const uchar* Row(int y)
    {
        const quint16 share = Prepare(y);
        Blend(m_row.data(), m_upperRow, m_lowerRow, m_bytes, quint16(256 - share), share);
        return m_row.data();
    }
    // target times output row y, in one pass (see MultiplyRow).
    void MultiplyInto(uchar* __restrict t, int y)
    {
        const quint16 wb = Prepare(y), wa = quint16(256 - wb);
        const uchar* __restrict a = m_upperRow;
        const uchar* __restrict b = m_lowerRow;
        for (qsizetype i = 0; i < m_bytes; ++i)
        {
            const quint16 paper = quint16(quint16(quint16(a[i] * wa) + quint16(b[i] * wb) + 128u) >> 8);
            const unsigned x = quint16(t[i] * paper) + 128u;
            t[i] = uchar((x + (x >> 8)) >> 8);
        }
    }

private:
    // Stretches the two paper rows around output row y; the share of the lower one. A paper as
    // wide as the target already (stretched before) is read as it is.
    quint16 Prepare(int y)
    {
        const auto [top, share] = Tap(y, m_paper.height(), m_size.height());
        const int bottom = std::min(top + 1, m_paper.height() - 1);
        if (m_paper.width() == m_size.width())
        {
            m_upperRow = m_paper.constScanLine(top);
            m_lowerRow = m_paper.constScanLine(bottom);
            return quint16(share);
        }
        if (m_upperFrom != top)
        {
            if (m_lowerFrom == top)
                std::swap(m_upper, m_lower), std::swap(m_upperFrom, m_lowerFrom);
            else
                Stretch(top, m_upper), m_upperFrom = top;
        }
        if (m_lowerFrom != bottom)
            Stretch(bottom, m_lower), m_lowerFrom = bottom;
        m_upperRow = m_upper.data();
        m_lowerRow = m_lower.data();
        return quint16(share);
    }
    // In 16-bit arithmetic (255 x 256 + 128 fits), which the compiler turns into vector code.
    static void Blend(uchar* __restrict out, const uchar* __restrict a, const uchar* __restrict b, qsizetype bytes,
                      quint16 wa, quint16 wb)
    {
        for (qsizetype i = 0; i < bytes; ++i)
            out[i] = uchar(quint16(quint16(a[i] * wa) + quint16(b[i] * wb) + 128u) >> 8);
    }
    // The source pixel at or left of output i's centre, and the share of the one after it.
    static std::pair<int, int> Tap(int i, int from, int to)
    {
        const double at = std::clamp((i + 0.5) * from / to - 0.5, 0.0, double(from - 1));
        const int first = int(at);
        return {first, int(std::lround((at - first) * 256.0))};
    }
public:
    static void Taps(int from, int to, std::vector<int>& first, std::vector<int>& share)
    {
        first.resize(size_t(to));
        share.resize(size_t(to));
        for (int i = 0; i < to; ++i)
            std::tie(first[size_t(i)], share[size_t(i)]) = Tap(i, from, to);
    }
    void Stretch(int y, std::vector<uchar>& into) const
    {
        StretchRow(m_paper.constScanLine(y), m_paper.width(), into.data(), m_size.width(), m_firstX, m_shareX);
    }
    // Two channels at a time, each in a 16-bit lane of a 32-bit word (255 x 256 + 128 fits).
    static void StretchRow(const uchar* from, int fromWidth, uchar* into, int width, const std::vector<int>& firstX,
                           const std::vector<int>& shareX)
    {
        const auto* src = reinterpret_cast<const quint32*>(from);
        const int last = fromWidth - 1;
        auto* out = reinterpret_cast<quint32*>(into);
        for (int x = 0; x < width; ++x)
        {
            const int f = firstX[size_t(x)];
            const quint32 wb = quint32(shareX[size_t(x)]), wa = 256u - wb;
            const quint32 p = src[f], q = src[std::min(f + 1, last)];
            const quint32 even = ((p & 0x00FF00FFu) * wa + (q & 0x00FF00FFu) * wb + 0x00800080u) >> 8;
            const quint32 odd = ((p >> 8) & 0x00FF00FFu) * wa + ((q >> 8) & 0x00FF00FFu) * wb + 0x00800080u;
            out[x] = (even & 0x00FF00FFu) | (odd & 0xFF00FF00u);
        }
    }

private:
    QImage m_paper;
    QSize m_size;
    qsizetype m_bytes;
    std::vector<int> m_firstX, m_shareX;
    std::vector<uchar> m_upper, m_lower, m_row;
    int m_upperFrom = -1, m_lowerFrom = -1;
    const uchar* m_upperRow = nullptr; // the two rows blended for the row asked last
    const uchar* m_lowerRow = nullptr;
};

} // namespace

void CScaledPageCache::MultiplyScaled(QImage& target, const QImage& paper)
{
    if (target.isNull() || paper.isNull())
        return;
    if (paper.size() == target.size())
    {
        Multiply(target, paper);
        return;
    }
    if (target.format() != QImage::Format_RGB32 && target.format() != QImage::Format_ARGB32)
        target = target.convertToFormat(QImage::Format_RGB32);
    CPaperRows rows(paper, target.size());
    for (int y = 0; y < target.height(); ++y)
        rows.MultiplyInto(target.scanLine(y), y);
}

QImage CScaledPageCache::PaperScaled(const QImage& paper, QSize size)
{
    if (paper.isNull() || size.isEmpty())
        return QImage();
    if (paper.size() == size)
        return paper.convertToFormat(QImage::Format_RGB32);
    QImage scaled(size, QImage::Format_RGB32);
    if (scaled.isNull())
        return scaled;
    CPaperRows rows(paper, size);
    const qsizetype bytes = qsizetype(size.width()) * 4;
    for (int y = 0; y < size.height(); ++y)
        std::copy_n(rows.Row(y), bytes, scaled.scanLine(y));
    return scaled;
}

QImage CScaledPageCache::PaperStretched(const QImage& paper, int width)
{
    if (paper.isNull() || width <= 0)
        return QImage();
    const QImage source = paper.format() == QImage::Format_RGB32 ? paper : paper.convertToFormat(QImage::Format_RGB32);
    if (source.width() == width)
        return source;
    QImage stretched(width, source.height(), QImage::Format_RGB32);
    if (stretched.isNull())
        return stretched;
    std::vector<int> firstX, shareX;
    CPaperRows::Taps(source.width(), width, firstX, shareX);
    for (int y = 0; y < source.height(); ++y)
        CPaperRows::StretchRow(source.constScanLine(y), source.width(), stretched.scanLine(y), width, firstX, shareX);
    return stretched;
}
