#pragma once
#include <QTreeWidget>

// The contents page "目录": one root item with the book title, and under it every entry of the
// book's contents text in document order (all as direct children, whatever their level). Each
// entry carries the page code of its "pageno" (0 when the name is not a page entry name).
// Selecting an item reports its page code.
class CContentsTreeCtrl : public QTreeWidget
{
    Q_OBJECT
public:
    explicit CContentsTreeCtrl(QWidget* parent = nullptr);

    // Rebuilds the tree; contents that are not well-formed XML leave only the root.
    void UpdateCatalog(const QString& title, const QString& contents);
    void ClearCatalog();
    static int PageCodeOf(const QTreeWidgetItem* item);

signals:
    void PageCodeSelected(int pageCode);
    // Enter or a double-click on an entry: go there and give the page the keys.
    void PageCodeActivated(int code);
};
