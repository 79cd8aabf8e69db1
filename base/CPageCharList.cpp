#include "base/CPageCharList.h"

#include <algorithm>

namespace
{
bool Usable(const PDFCHAR& c)
{
    return c.left < c.right && c.top < c.bottom && c.top >= 0;
}

// A character's box turned so that its line runs left to right: the baseline is at the bottom.
struct Upright
{
    int l, t, r, b;
    explicit Upright(const PDFCHAR& c)
    {
        switch (c.dir & 3)
        {
        case 1: l = c.top, t = -c.right, r = c.bottom, b = -c.left; break;
        case 2: l = -c.right, t = -c.bottom, r = -c.left, b = -c.top; break;
        case 3: l = -c.bottom, t = c.left, r = -c.top, b = c.right; break;
        default: l = c.left, t = c.top, r = c.right, b = c.bottom; break;
        }
    }
};

// A gap wider than this share of the characters' height (about a sixth of the font size: word
// spaces are a quarter to a third, kerning and letter spacing far less) is a word gap.
constexpr int kSpacePercent = 15;
// A gap wider than this many heights (about four ems) stands between blocks, such as the
// three parts of a running head or the columns of a table row.
constexpr int kBlockGap = 3;

bool IsLetter(int code)
{
    const char32_t c = static_cast<char32_t>(code);
    return QChar::isLetter(c);
}

bool IsHyphen(int code)
{
    return code == '-' || code == 0x00AD || code == 0x2010 || code == 0x2011;
}
} // namespace

TextGap CPageCharList::GapBetween(const PDFCHAR& a, const PDFCHAR& b)
{
    if ((a.dir & 3) != (b.dir & 3))
        return TextGap::Line;
    const Upright A(a), B(b);
    const int ha = std::max(1, A.b - A.t), hb = std::max(1, B.b - B.t);
    // Another line where the baseline moves by more than half the taller one's height, however
    // much the boxes overlap (close leading) or not.
    if (2 * std::abs(B.b - A.b) > std::max(ha, hb))
        return TextGap::Line;
    // On the same baseline: back along the line (the next line or block begins further left), or
    // a gap as wide as blocks stand apart.
    const int gap = B.l - A.r;
    const int h = std::min(ha, hb);
    if (B.l < A.l - h / 2 || gap > kBlockGap * std::max(ha, hb))
        return TextGap::Line;
    if (a.spaceAfter || gap * 100 > kSpacePercent * h)
        return TextGap::Space;
    return TextGap::None;
}

QString CPageCharList::TextOf(const QVector<PDFCHAR>& chars, const QVector<int>& order)
{
    QString text;
    text.reserve(order.size() + order.size() / 4);
    const PDFCHAR* previous = nullptr;
    for (int i : order)
    {
        const PDFCHAR& c = chars[i];
        if (previous)
            switch (GapBetween(*previous, c))
            {
            case TextGap::Space: text += QLatin1Char(' '); break;
            case TextGap::Line: text += QLatin1Char('\n'); break;
            case TextGap::None: break;
            }
        const char32_t code = static_cast<char32_t>(c.code);
        if (QChar::requiresSurrogates(code))
            text += QString::fromUcs4(&code, 1);
        else
            text += QChar(static_cast<char16_t>(code));
        previous = &c;
    }
    return text;
}

bool CPageCharList::BreaksWord(const QVector<PDFCHAR>& chars, int i)
{
    if (i <= 0 || i + 1 >= chars.size() || !IsHyphen(chars[i].code))
        return false;
    return IsLetter(chars[i - 1].code) && IsLetter(chars[i + 1].code) &&
           GapBetween(chars[i - 1], chars[i]) == TextGap::None && GapBetween(chars[i], chars[i + 1]) == TextGap::Line;
}

QLineF CPageCharList::Underline(const QRectF& box, int dir)
{
    switch (dir & 3)
    {
    case 1: return QLineF(box.topLeft(), box.bottomLeft());
    case 2: return QLineF(box.topRight(), box.topLeft());
    case 3: return QLineF(box.bottomRight(), box.topRight());
    default: return QLineF(box.bottomLeft(), box.bottomRight());
    }
}

void CPageCharList::Load(QVector<PDFCHAR> chars)
{
    m_chars = std::move(chars);
    m_rows.clear();
    for (int i = 0; i < m_chars.size(); ++i)
    {
        const PDFCHAR& c = m_chars[i];
        if (!Usable(c))
            continue;
        const int row = c.top / kRowHeight;
        if (row >= m_rows.size())
            m_rows.resize(row + 1);
        m_rows[row].append(i);
    }
    m_hits.clear();
    m_index = 0;
}

void CPageCharList::Clear()
{
    Load({});
}

QVector<int> CPageCharList::Inside(int left, int top, int right, int bottom) const
{
    QVector<int> hits;
    if (right <= left || bottom <= top || m_rows.isEmpty())
        return hits;
    const int first = std::max(0, top / kRowHeight);
    const int last = std::min<int>(m_rows.size() - 1, std::max(0, bottom / kRowHeight));
    for (int row = first; row <= last; ++row)
        for (int i : m_rows[row])
        {
            const PDFCHAR& c = m_chars[i];
            if (c.left >= left && c.top >= top && c.right <= right && c.bottom <= bottom)
                hits.append(i);
        }
    std::sort(hits.begin(), hits.end());
    return hits;
}

void CPageCharList::SetClip(int left, int top, int right, int bottom)
{
    m_hits = Inside(left, top, right, bottom);
    m_index = 0;
}

int CPageCharList::NextInClip(QRect& out)
{
    if (m_index >= m_hits.size())
        return 0;
    const PDFCHAR& c = m_chars[m_hits[m_index++]];
    out = QRect(QPoint(c.left, c.top), QPoint(c.right - 1, c.bottom - 1));
    return 1;
}

QString CPageCharList::TextIn(int left, int top, int right, int bottom) const
{
    return TextOf(m_chars, Inside(std::min(left, right), std::min(top, bottom), std::max(left, right),
                                  std::max(top, bottom)));
}

QVector<CPageCharList::Run> CPageCharList::RunsIn(int left, int top, int right, int bottom) const
{
    QVector<Run> runs;
    const PDFCHAR* previous = nullptr;
    for (int i : Inside(left, top, right, bottom))
    {
        const PDFCHAR& c = m_chars[i];
        const QRect box(QPoint(c.left, c.top), QPoint(c.right - 1, c.bottom - 1));
        if (previous && GapBetween(*previous, c) != TextGap::Line)
            runs.last().box |= box;
        else
            runs.append({box, c.dir & 3});
        previous = &c;
    }
    return runs;
}
