#include "store/ui/CBookMarkRowDelegate.h"

#include <QPainter>

#include "store/ui/CBookMarkListBox.h"

void CBookMarkRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const
{
    const QVariant data = index.data(CBookMarkListBox::ItemRole);
    if (!data.canConvert<CBookMarkItem>())
        return;
    const CBookMarkItem item = data.value<CBookMarkItem>();
    painter->save();
    const QRect row = option.rect;
    painter->fillRect(row, (option.state & QStyle::State_Selected) ? QBrush(SelectedFill())
                                                                   : option.palette.base());
    if (option.state & QStyle::State_HasFocus)
    {
        painter->setPen(QPen(FocusFrame(), 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(row.adjusted(0, 0, -1, -1));
    }
    painter->setPen(NameColour());
    painter->setFont(option.font);
    painter->drawText(row.adjusted(2, 0, 0, 0),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, item.name);
    painter->restore();
}

QSize CBookMarkRowDelegate::sizeHint(const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const
{
    // Wide enough for the whole name, so the list scrolls sideways rather than cutting it.
    const QString name = index.data(CBookMarkListBox::ItemRole).value<CBookMarkItem>().name;
    return {option.fontMetrics.horizontalAdvance(name) + 6, option.fontMetrics.height() + 4};
}
