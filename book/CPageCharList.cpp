/*
 * Walks a page's character boxes through a clip rectangle with one cursor, which loading, clearing
 * and setting a clip all return to the first character.
 */
#include "book/CPageCharList.h"

void CPageCharList::Load(QVector<PDFCHAR> chars)
{
    m_chars = std::move(chars);
    m_index = 0;
}

void CPageCharList::Clear()
{
    m_chars.clear();
    m_index = 0;
}

void CPageCharList::SetClip(int left, int top, int right, int bottom)
{
    m_left = left;
    m_top = top;
    m_right = right;
    m_bottom = bottom;
    m_index = 0;
}

int CPageCharList::NextInClip(QRect& out)
{
    while (m_index < m_chars.size())
    {
        const PDFCHAR& c = m_chars[m_index++];
        if (c.left >= m_left && c.top >= m_top && c.right <= m_right && c.bottom <= m_bottom &&
            c.left < c.right && c.top < c.bottom)
        {
            // QRect's two-point constructor takes an inclusive corner, so an exclusive right of 10
            // becomes 9.
            out = QRect(QPoint(c.left, c.top), QPoint(c.right - 1, c.bottom - 1));
            return 1;
        }
    }
    return 0;
}
