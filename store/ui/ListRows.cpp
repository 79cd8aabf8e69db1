/*
 * Paints and measures one row of a list, and turns keys pressed on the list into commands for its
 * current row. The painted margins and the measured padding belong together: change one and the
 * other has to follow.
 */
#include "store/ui/ListRows.h"

#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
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
        // A 1 pixel pen draws one pixel beyond the rectangle's width and height, so a row of 100 ×
        // 20 is passed as 99 × 19 to keep the frame inside it.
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
    // Of the 6 extra pixels, 2 are the left margin of PaintListRow and 4 stay free on the right.
    return {option.fontMetrics.horizontalAdvance(name) + 6, option.fontMetrics.height() + 4};
}

bool HandleListRowKey(QListWidget& list, QKeyEvent* event,
                      const std::function<std::unique_ptr<QMenu>(QPoint)>& menuFor,
                      const std::function<bool(int)>& onCommand, int deleteId)
{
    QListWidgetItem* current = list.currentItem();
    const bool menuKey = event->key() == Qt::Key_Menu ||
                         (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier);
    if (menuKey)
    {
        // Without a current row the menu opens at the viewport's corner.
        const QPoint point = current ? list.visualItemRect(current).center() : QPoint(0, 0);
        if (const std::unique_ptr<QMenu> menu = menuFor(point))
            if (QAction* chosen = menu->exec(list.viewport()->mapToGlobal(point)))
                onCommand(chosen->data().toInt());
        // Handled even if menuFor gave no menu or nothing was chosen.
        event->accept();
        return true;
    }
    if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier && current)
    {
        onCommand(deleteId);
        event->accept();
        return true;
    }
    return false;
}
