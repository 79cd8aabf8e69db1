/*
 * Turns a page's mark document into a list of marks, merges new marks into that list by comparing
 * rectangles at a common scale, and writes it back through the shared XML layout. A mark is saved
 * only while its coversText is 1, and both loading and AddMark leave that at 0. So SetCoversText
 * has to run between adding or loading marks and saving them, or they are left out of the
 * document.
 */
#include "store/CPdfMarkStore.h"

#include <QtGlobal>
#include <cmath>

#include "base/TextNumber.h"
#include "store/CXmlStoreLayout.h"

namespace
{
constexpr CXmlStoreLayout g_layout("BookPdfMark", "Book", "BookID", "Page", "Mark");

// Rectangle arithmetic as the window system does it (an empty rectangle intersects nothing and
// the empty intersection is all zeros), in 64 bits so stored values from a file cannot overflow.
struct MarkRect
{
    qint64 left, top, right, bottom;

    bool IsEmpty() const { return right <= left || bottom <= top; }
    bool operator==(const MarkRect&) const = default;

    MarkRect Intersected(const MarkRect& other) const
    {
        const MarkRect cut{qMax(left, other.left), qMax(top, other.top), qMin(right, other.right),
                           qMin(bottom, other.bottom)};
        // Disjoint inputs give crossed edges: spans 0 to 10 and 20 to 30 cut to left 20, right 10.
        // Returning zeros keeps such a result from being compared as a real rectangle.
        if (IsEmpty() || other.IsEmpty() || cut.IsEmpty())
            return MarkRect{0, 0, 0, 0};
        return cut;
    }
};

// Scales a coordinate and truncates toward zero; products beyond any real page are clamped so
// the conversion stays defined.
qint64 Scaled(qint64 value, double ratio)
{
    constexpr double limit = 9.0e15;
    const double scaled = std::trunc(static_cast<double>(value) * ratio);
    // NaN passes through no bound reliably and has no integer value, so it is handled before the
    // clamp and the cast.
    if (std::isnan(scaled))
        return 0;
    return static_cast<qint64>(qBound(-limit, scaled, limit));
}
} // namespace

CPdfMarkStore::CPdfMarkStore(const QByteArray& text)
{
    QList<QStringList> records;
    // The result is ignored because a failed read leaves records empty. The order of names here
    // fixes the indexes below: Size is 4 and Pen is 5, unlike the field order in CPdfMark.
    g_layout.Read(text, {"Left", "Top", "Width", "Height", "Size", "Pen", "Color"}, records);
    for (const QStringList& values : records)
    {
        CPdfMark mark;
        mark.left = ReadDecimal(values[0]);
        mark.top = ReadDecimal(values[1]);
        mark.width = ReadDecimal(values[2]);
        mark.height = ReadDecimal(values[3]);
        mark.size = ReadDecimal(values[4]);
        mark.pen = ReadDecimal(values[5]);
        mark.color = ReadDecimal(values[6]);
        m_items.append(mark);
    }
}

void CPdfMarkStore::SetCoversText(qsizetype index, int coversText)
{
    if (index >= 0 && index < m_items.size())
        m_items[index].coversText = coversText;
}

int CPdfMarkStore::AddMark(const CPdfMark& mark)
{
    // The product is taken in 64 bits: 65536 by 65536 would wrap to 0 in 32 bits and the mark
    // would be dropped as empty.
    if (static_cast<qint64>(mark.width) * mark.height == 0)
        return 1;
    const MarkRect added{mark.left, mark.top, qint64(mark.left) + mark.width,
                         qint64(mark.top) + mark.height};
    for (qsizetype i = 0; i < m_items.size(); ++i)
    {
        const CPdfMark& stored = m_items[i];
        // A stored mark without a scale cannot be brought to the new mark's scale.
        if (stored.size == 0 || stored.color != mark.color)
            continue;
        // Edges are scaled, not the width. A stored mark at left 100, width 50, size 1000000
        // against a new size of 1500000 gives ratio 1.5 and edges 150 and 225.
        const double ratio = static_cast<double>(mark.size) / stored.size;
        const MarkRect scaled{Scaled(stored.left, ratio), Scaled(stored.top, ratio),
                              Scaled(qint64(stored.left) + stored.width, ratio),
                              Scaled(qint64(stored.top) + stored.height, ratio)};
        if (scaled == added)
            return 1;
        const MarkRect common = scaled.Intersected(added);
        if (common == added)
            return 1;
        if (common == scaled)
        {
            // Only the first mark the new one holds gives way; any further ones stay.
            m_items.removeAt(i);
            // The loop must end here, since removeAt shifts the later indexes and leaves the
            // reference stored invalid.
            break;
        }
    }
    CPdfMark copy = mark;
    copy.coversText = 0;
    m_items.append(copy);
    return 1;
}

int CPdfMarkStore::RemoveAll()
{
    m_items.clear();
    return 1;
}

int CPdfMarkStore::SaveToBuffer(QByteArray& out) const
{
    if (m_items.isEmpty())
        return 0;
    QList<CXmlStoreLayout::Record> records;
    for (const CPdfMark& mark : m_items)
    {
        // Marks that all fail this test still give a document with an empty list and a return of
        // 1, which differs from the 0 of an empty store.
        if (mark.coversText != 1)
            continue;
        records.append({{"Left", QString::number(mark.left)},
                        {"Top", QString::number(mark.top)},
                        {"Width", QString::number(mark.width)},
                        {"Height", QString::number(mark.height)},
                        {"Size", QString::number(mark.size)},
                        {"Pen", QString::number(mark.pen)},
                        {"Color", QString::number(mark.color)}});
    }
    out = g_layout.Write(records);
    return 1;
}

int CPdfMarkStore::SaveToFile(const QString& path) const
{
    QByteArray bytes;
    if (SaveToBuffer(bytes) == 0)
        return 0;
    return CXmlStoreLayout::WriteFile(path, bytes) ? 1 : -1;
}
