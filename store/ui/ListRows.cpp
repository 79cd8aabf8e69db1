/*
 * Paints and measures a one-line list row from the style option and the colours and name the
 * caller chose, with no knowledge of the item behind it.
 */
#include "store/ui/ListRows.h"

#include <QPainter>
#include <QStyleOptionViewItem>

void PaintListRow(QPainter* painter, const QStyleOptionViewItem& option, const QColor& selectedFill,
                  const QColor& focusFrame, const QColor& textColour, const QString& name)
{
    painter->save();
    const QRect row = option.rect;
    painter->fillRect(row, (option.state & QStyle::State_Selected) ? QBrush(selectedFill)
                                                                   : option.palette.base());
    if (option.state & QStyle::State_HasFocus)
    {
        painter->setPen(QPen(focusFrame, 1));
        painter->setBrush(Qt::NoBrush);
        // A one pixel outline covers one pixel more than its rectangle's width and height, so the
        // frame is drawn one smaller to stay inside the row.
        painter->drawRect(row.adjusted(0, 0, -1, -1));
    }
    painter->setPen(textColour);
    painter->setFont(option.font);
    painter->drawText(row.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      name);
    painter->restore();
}

QSize ListRowSize(const QStyleOptionViewItem& option, const QString& name)
{
    // A name 100 pixels wide in a font 16 pixels high gives 106 × 20: the 2 pixel inset and 4
    // spare on the right.
    return {option.fontMetrics.horizontalAdvance(name) + 6, option.fontMetrics.height() + 4};
}
