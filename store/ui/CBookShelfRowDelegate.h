#pragma once
#include <QStyledItemDelegate>

struct CBookShelfItem;

// Draws one shelf row: a (200, 200, 88) fill when selected, the list's base colour otherwise, an
// olive (128, 128, 0) frame around the focused row, and the book's name (DisplayName) two pixels in from the
// left, one line, vertically centred: blue for kinds 100 and 400, the list's text colour for all
// others. A row without an entry is logged ("书架数据有误") and not drawn. GUI thread.
class CBookShelfRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static QColor SelectedFill() { return QColor(200, 200, 88); }
    static QColor FocusFrame() { return QColor(128, 128, 0); }
    // The name a row shows: the book's name, or the file name of its path (without folder) when
    // the book gives no name.
    static QString DisplayName(const CBookShelfItem& item);
    // The colour a row's name is drawn in, given the list's text colour.
    static QColor NameColour(const CBookShelfItem& item, const QColor& text);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
