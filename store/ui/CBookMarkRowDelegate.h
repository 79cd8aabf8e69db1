#pragma once
#include <QStyledItemDelegate>

// Draws one bookmark row: a (80, 200, 200) fill when selected, the list's base colour otherwise,
// a red frame around the focused row, and the name in blue two pixels in from the left, one
// line, vertically centred. Rows without a bookmark are not drawn. GUI thread.
class CBookMarkRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static QColor SelectedFill() { return QColor(80, 200, 200); }
    static QColor FocusFrame() { return QColor(255, 0, 0); }
    static QColor NameColour() { return QColor(0, 0, 255); }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
