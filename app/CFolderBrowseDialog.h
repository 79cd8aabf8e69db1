#pragma once
#include <QDialog>
#include <QString>

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// "浏览图书文件夹": picks the book folder from a tree of the file system. The top item stands for
// the home folder, and choosing it means the documents folder (its "ZidEvevs" folder when that
// exists). Under it are the home folder's subfolders and the file system's root. Only folders
// are shown, every one of them, in numeric order (d2 before d10); a name that is not UTF-8 is
// shown byte for byte (see DisplayName) and can be browsed but not chosen, since the reader's
// file functions cannot open it. A folder's children are read when it is first expanded or
// selected, never again; a folder without subfolders shows no expand button. It opens at the
// start folder given (the book folder when none). OK is enabled only for an existing folder and
// writes the chosen path to "Action"/"Path". GUI thread only.
class CFolderBrowseDialog : public QDialog
{
    Q_OBJECT
public:
    explicit CFolderBrowseDialog(const QString& startFolder = QString(), QWidget* parent = nullptr);

    // The chosen folder: after OK, the result.
    QString ChosenPath() const { return m_strPath; }
    // Selects the item of path, walking down from the root and reading every folder on the way;
    // a path that names nothing leaves the selection as it is.
    void SelectPath(const QString& path);

    QTreeWidget* Tree() const { return m_tree; }
    QTreeWidgetItem* TopItem() const;
    QTreeWidgetItem* RootItem() const { return m_root; }
    QPushButton* OkButton() const { return m_ok; }
    // Whether the children of item have been read.
    static bool ChildrenRead(const QTreeWidgetItem* item);
    // The folder an item stands for; empty for the top item.
    static QString FolderOf(const QTreeWidgetItem* item);
    // The top item's rule: the documents folder's "ZidEvevs" when it exists, else the documents
    // folder with a trailing separator.
    static QString DesktopChoice();
    // A folder's name for the tree: its valid UTF-8 as characters, every other byte as "\xNN".
    static QString DisplayName(const QByteArray& name);

    void accept() override;

private:
    QTreeWidgetItem* AddFolder(QTreeWidgetItem* parent, const QByteArray& path, const QByteArray& name,
                               const QString& label);
    void ReadChildren(QTreeWidgetItem* item);
    void OnSelectionChanged();
    void SelectAndExpand(QTreeWidgetItem* item);
    QTreeWidgetItem* ChildNamed(QTreeWidgetItem* item, const QByteArray& name);

    QTreeWidget* m_tree = nullptr;
    QTreeWidgetItem* m_root = nullptr;
    QPushButton* m_ok = nullptr;
    QString m_strPath;
};
