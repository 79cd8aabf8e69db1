/*
 * Paints and measures a row from the bookmark it carries under ItemRole, not from the row's text.
 */
#include "store/ui/CBookMarkRowDelegate.h"

#include "store/ui/CBookMarkListBox.h"
#include "store/ui/ListRows.h"

void CBookMarkRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const
{
    const QVariant data = index.data(CBookMarkListBox::ItemRole);
    if (!data.canConvert<CBookMarkItem>())
        return;
    const CBookMarkItem item = data.value<CBookMarkItem>();
    PaintListRow(painter, option, SelectedFill(), FocusFrame(), NameColour(), item.name);
}

QSize CBookMarkRowDelegate::sizeHint(const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const
{
    // Unlike paint, this makes no check: a row without a bookmark is measured with an empty name.
    const auto item = index.data(CBookMarkListBox::ItemRole).value<CBookMarkItem>();
    return ListRowSize(option, item.name);
}
