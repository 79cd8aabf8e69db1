#pragma once
#include <QDialog>
#include <QString>

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// "浏览图书文件夹": picks the book folder from a tree of the file system. The top item stands for
// the home folder, and choosing it means the documents folder (its "ZidEvevs" folder when that
// exists). Under it are the home folder's subfolders and the file system's root. Only folders
// are shown; a folder's children are read when it is first expanded or selected, never again;
// a folder without subfolders shows no expand button. OK is enabled only for an existing
// folder and writes the chosen path to "Action"/"Path". GUI thread only.
class CFolderBrowseDialog : public QDialog
{
    Q_OBJECT
public:
    explicit CFolderBrowseDialog(QWidget* parent = nullptr);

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

    void accept() override;

private:
    QTreeWidgetItem* AddFolder(QTreeWidgetItem* parent, const QString& path, const QString& label);
    void ReadChildren(QTreeWidgetItem* item);
    void OnSelectionChanged();
    void SelectAndExpand(QTreeWidgetItem* item);
    QTreeWidgetItem* ChildLabelled(QTreeWidgetItem* item, const QString& label);

    QTreeWidget* m_tree = nullptr;
    QTreeWidgetItem* m_root = nullptr;
    QPushButton* m_ok = nullptr;
    QString m_strPath;
};
