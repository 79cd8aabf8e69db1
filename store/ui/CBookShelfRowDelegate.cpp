/*
 * Turns the CBookShelfItem carried in an index's ItemRole data into a drawn or measured row. Both
 * overrides take the item out, get its text from DisplayName and pass that to the shared helpers
 * PaintListRow and ListRowSize, so the width measured is the width of the text drawn.
 */
#include "store/ui/CBookShelfRowDelegate.h"

#include "book/CBook.h"
#include "log/CLog.h"
#include "store/ui/CBookShelfListBox.h"
#include "store/ui/ListRows.h"

QColor CBookShelfRowDelegate::NameColour(const CBookShelfItem& item, const QColor& text)
{
    if (item.bookType == KindLocalFirst || item.bookType == KindOnlineFirst)
        return QColor(0, 0, 255);
    return text;
}

QString CBookShelfRowDelegate::DisplayName(const CBookShelfItem& item)
{
    if (!item.bookName.trimmed().isEmpty())
        return item.bookName;
    // Shelves written elsewhere may hold either separator.
    const qsizetype cut = qMax(item.path.lastIndexOf(u'/'), item.path.lastIndexOf(u'\\'));
    // lastIndexOf gives -1 for a missing separator, so a bare file name comes back whole through
    // mid(0). "D:\a\b.hvx" has its last separator at 4 and gives "b.hvx".
    return item.path.mid(cut + 1);
}

void CBookShelfRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const
{
    const QVariant data = index.data(CBookShelfListBox::ItemRole);
    if (!data.canConvert<CBookShelfItem>())
    {
        CFuncLog("CBookShelfListBox::DrawItem:\t\t").LogString(0, QStringLiteral("书架数据有误"));
        return;
    }
    const CBookShelfItem item = data.value<CBookShelfItem>();
    PaintListRow(painter, option, SelectedFill(), FocusFrame(),
                 NameColour(item, option.palette.color(QPalette::Text)), DisplayName(item));
}

QSize CBookShelfRowDelegate::sizeHint(const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const
{
    // value() gives a default-constructed item when the index carries none, so such a row still
    // gets a height although paint leaves it blank.
    const auto item = index.data(CBookShelfListBox::ItemRole).value<CBookShelfItem>();
    return ListRowSize(option, DisplayName(item));
}
