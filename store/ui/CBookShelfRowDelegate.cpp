#include "store/ui/CBookShelfRowDelegate.h"

#include <QPainter>

#include "book/CBook.h"
#include "log/CLog.h"
#include "store/ui/CBookShelfListBox.h"

QColor CBookShelfRowDelegate::NameColour(const CBookShelfItem& item, const QColor& text)
{
    if (item.bookType == KindLocalFirst || item.bookType == KindOnlineFirst)
        return QColor(0, 0, 255);
    return text;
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
    painter->setPen(NameColour(item, option.palette.color(QPalette::Text)));
    painter->setFont(option.font);
    painter->drawText(row.adjusted(2, 0, 0, 0),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, item.bookName);
    painter->restore();
}

QSize CBookShelfRowDelegate::sizeHint(const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const
{
    const QString name = index.data(CBookShelfListBox::ItemRole).value<CBookShelfItem>().bookName;
    return {option.fontMetrics.horizontalAdvance(name) + 6, option.fontMetrics.height() + 4};
}
