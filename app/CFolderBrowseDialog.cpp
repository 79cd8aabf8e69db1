#include "app/CFolderBrowseDialog.h"

#include <QApplication>
#include <QCollator>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHeaderView>
#include <QPushButton>
#include <QStandardPaths>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "base/CReaderSettings.h"

namespace
{
enum Role
{
    PathRole = Qt::UserRole,
    ReadRole,
};

const QDir::Filters kFolders = QDir::Dirs | QDir::NoDotAndDotDot;

bool HasSubfolders(const QString& path)
{
    QDirIterator it(path, kFolders);
    return it.hasNext();
}

QStringList Subfolders(const QString& path)
{
    QStringList names = QDir(path).entryList(kFolders);
    QCollator collator;
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(names.begin(), names.end(), collator);
    return names;
}
} // namespace

CFolderBrowseDialog::CFolderBrowseDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QString::fromUtf8("浏览图书文件夹"));
    setWindowIcon(QApplication::windowIcon());
    m_tree = new QTreeWidget(this);
    m_tree->setHeaderHidden(true);
    m_tree->setRootIsDecorated(true);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setDragDropMode(QAbstractItemView::NoDragDrop);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    auto* buttons = new QDialogButtonBox(this);
    m_ok = buttons->addButton(QString::fromUtf8("确定"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QString::fromUtf8("取消"), QDialogButtonBox::RejectRole);
    m_ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &CFolderBrowseDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CFolderBrowseDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tree);
    layout->addWidget(buttons);
    resize(360, 420);

    connect(m_tree, &QTreeWidget::itemExpanded, this, &CFolderBrowseDialog::ReadChildren);
    connect(m_tree, &QTreeWidget::itemSelectionChanged, this,
            &CFolderBrowseDialog::OnSelectionChanged);

    // The top item: the home folder stands for the desktop. Its children are read at once, as
    // the desktop's are; the file system's root stands for the computer's drives.
    const QString home = QDir::homePath();
    QFileIconProvider icons;
    auto* top = new QTreeWidgetItem(
        m_tree, {QFileInfo(home).fileName().isEmpty() ? home : QFileInfo(home).fileName()});
    top->setIcon(0, icons.icon(QFileIconProvider::Desktop));
    top->setData(0, PathRole, QString());
    ReadChildren(top);
    m_root = AddFolder(top, "/", QString::fromUtf8("文件系统"));
    m_root->setIcon(0, icons.icon(QFileIconProvider::Computer));
    top->setExpanded(true);
    m_tree->setCurrentItem(top);
    OnSelectionChanged();

    const QString saved = CReaderSettings::BrowseFolder();
    if (!saved.isEmpty())
        SelectPath(saved);
}

QTreeWidgetItem* CFolderBrowseDialog::TopItem() const
{
    return m_tree->topLevelItem(0);
}

bool CFolderBrowseDialog::ChildrenRead(const QTreeWidgetItem* item)
{
    return item && item->data(0, ReadRole).toBool();
}

QString CFolderBrowseDialog::FolderOf(const QTreeWidgetItem* item)
{
    return item ? item->data(0, PathRole).toString() : QString();
}

QString CFolderBrowseDialog::DesktopChoice()
{
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString books = QDir(documents).filePath("ZidEvevs");
    if (QFileInfo(books).isDir())
        return books;
    if (!documents.endsWith('/'))
        documents += '/';
    return documents;
}

QTreeWidgetItem* CFolderBrowseDialog::AddFolder(QTreeWidgetItem* parent, const QString& path,
                                                const QString& label)
{
    static const QFileIconProvider icons;
    auto* item = new QTreeWidgetItem(parent, {label});
    item->setData(0, PathRole, path);
    item->setIcon(0, icons.icon(QFileIconProvider::Folder));
    item->setChildIndicatorPolicy(HasSubfolders(path) ? QTreeWidgetItem::ShowIndicator
                                                      : QTreeWidgetItem::DontShowIndicator);
    return item;
}

void CFolderBrowseDialog::ReadChildren(QTreeWidgetItem* item)
{
    if (!item || ChildrenRead(item))
        return;
    item->setData(0, ReadRole, true);
    const bool top = item == TopItem();
    const QString folder = top ? QDir::homePath() : FolderOf(item);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    for (const QString& name : Subfolders(folder))
        AddFolder(item, QDir(folder).filePath(name), name);
    QApplication::restoreOverrideCursor();
    if (!top && item->childCount() == 0)
        item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
}

void CFolderBrowseDialog::OnSelectionChanged()
{
    QTreeWidgetItem* item = m_tree->currentItem();
    if (!item)
        return;
    if (item == TopItem())
    {
        m_strPath = DesktopChoice();
        m_ok->setEnabled(true);
        return;
    }
    const QString folder = FolderOf(item);
    const bool real = !folder.isEmpty() && QFileInfo(folder).isDir();
    m_strPath = real ? folder : QString();
    m_ok->setEnabled(real);
    ReadChildren(item);
}

void CFolderBrowseDialog::SelectAndExpand(QTreeWidgetItem* item)
{
    m_tree->setCurrentItem(item);
    m_tree->scrollToItem(item);
    item->setExpanded(true);
    ReadChildren(item);
}

QTreeWidgetItem* CFolderBrowseDialog::ChildLabelled(QTreeWidgetItem* item, const QString& label)
{
    ReadChildren(item);
    for (int i = 0; i < item->childCount(); ++i)
    {
        QTreeWidgetItem* child = item->child(i);
        if (child->text(0) == label)
            return child;
    }
    return nullptr;
}

void CFolderBrowseDialog::SelectPath(const QString& path)
{
    QString target = QDir::cleanPath(path);
    if (target.isEmpty() || !QFileInfo::exists(target))
        return;
    if (QFileInfo(target).isRelative())
        return;
    SelectAndExpand(m_root);
    QStringList parts = target.split('/', Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return;
    // Walk the folder part; a component not found sends the walk on to the last name.
    const QString last = parts.takeLast();
    QTreeWidgetItem* current = m_root;
    for (const QString& part : parts)
    {
        QTreeWidgetItem* next = ChildLabelled(current, part);
        if (!next)
            break;
        current = next;
        SelectAndExpand(current);
    }
    if (QTreeWidgetItem* end = ChildLabelled(current, last))
        SelectAndExpand(end);
}

void CFolderBrowseDialog::accept()
{
    if (!m_ok->isEnabled())
        return;
    CReaderSettings::WriteBrowseFolder(m_strPath);
    QDialog::accept();
}
