#include "base/CPageCharList.h"

#include <algorithm>

namespace
{
bool Usable(const PDFCHAR& c)
{
    return c.left < c.right && c.top < c.bottom && c.top >= 0;
}

// Whether b lies on another line than a: the two do not overlap vertically.
bool NewLine(const PDFCHAR& a, const PDFCHAR& b)
{
    return b.top >= a.bottom || a.top >= b.bottom;
}
} // namespace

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
    const QVector<int> hits = Inside(std::min(left, right), std::min(top, bottom), std::max(left, right),
                                     std::max(top, bottom));
    QString text;
    const PDFCHAR* previous = nullptr;
    for (int i : hits)
    {
        const PDFCHAR& c = m_chars[i];
        if (previous)
        {
            if (NewLine(*previous, c))
                text += QLatin1Char('\n');
            else if (previous->spaceAfter)
                text += QLatin1Char(' ');
        }
        const char32_t code = static_cast<char32_t>(c.code);
        text += QString::fromUcs4(&code, 1);
        previous = &c;
    }
    return text;
}
