/*
 * Shows the file system as a tree that is filled one folder at a time, and stores the folder
 * picked in the settings. Items carry paths and names as raw bytes, because a decoded name may not
 * lead back to the same folder; the labels are for display and sorting. Expanding, selecting and
 * SelectPath all end in ReadChildren, which fills an item once. OnSelectionChanged keeps m_strPath
 * and the OK button in step, and accept relies on that pair.
 */
#include "app/CFolderBrowseDialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHeaderView>
#include <QPushButton>
#include <QStandardPaths>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

#include "base/CReaderSettings.h"

namespace
{
enum Role
{
    PathRole = Qt::UserRole, // the folder's path as the file system's bytes
    // True once ReadChildren has taken the item on; unset reads as false.
    ReadRole,
    NameRole, // the folder's own name, the same bytes
};

// The root already ends in a slash: "/" and "usr" give "/usr", not "//usr".
QByteArray Join(const QByteArray& folder, const QByteArray& name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

// stat follows symbolic links, so a link to a folder counts as one; a dangling link or a failed
// call does not.
bool IsFolder(const QByteArray& path)
{
    struct stat info{};
    return ::stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The names of the subfolders of path as the file system stores them: read with readdir, since
// Qt's directory listing leaves out names that are not UTF-8. With stopAtFirst, at most one.
QList<QByteArray> SubfolderNames(const QByteArray& path, bool stopAtFirst = false)
{
    QList<QByteArray> names;
    // A folder that can't be opened looks like one without subfolders.
    DIR* dir = ::opendir(path.constData());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir))
    {
        const QByteArray name(entry->d_name);
        // Only these two are left out, so hidden folders are listed.
        if (name == "." || name == "..")
            continue;
        // The entry's type spares a stat call for most names; it is needed for links, and where
        // the file system doesn't report a type.
        const bool folder = entry->d_type == DT_DIR ||
                            ((entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) && IsFolder(Join(path, name)));
        if (!folder)
            continue;
        names.append(name);
        if (stopAtFirst)
            break;
    }
    ::closedir(dir);
    return names;
}

bool HasSubfolders(const QByteArray& path)
{
    return !SubfolderNames(path, true).isEmpty();
}

// Whether the name survives Qt's file name decoding, so that Qt's file functions can open it.
bool Decodable(const QByteArray& name)
{
    return QFile::encodeName(QFile::decodeName(name)) == name;
}

// Numbers compared by value (d2 before d10), letters without regard to case; equal names then by
// their bytes, so the order is total.
bool NumericLess(const QString& a, const QString& b)
{
    // "d2" against "d10": the d's match, then the runs "2" and "10" are compared as numbers, and
    // the shorter run makes d2 the smaller.
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size())
    {
        if (a[i].isDigit() && b[j].isDigit())
        {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && a[ei].isDigit())
                ++ei;
            while (ej < b.size() && b[ej].isDigit())
                ++ej;
            QStringView da = QStringView(a).mid(i, ei - i), db = QStringView(b).mid(j, ej - j);
            // Leading zeros are skipped but one digit is kept, so "007" equals "7" and "000"
            // becomes "0".
            while (da.size() > 1 && da.front() == u'0')
                da = da.mid(1);
            while (db.size() > 1 && db.front() == u'0')
                db = db.mid(1);
            // Without leading zeros the longer run is the larger number. Nothing is converted to
            // an integer, so long runs can't overflow.
            if (da.size() != db.size())
                return da.size() < db.size();
            if (const int c = da.compare(db); c != 0)
                return c < 0;
            // Equal numbers may differ in length, as "01" and "1" do, so the two positions move on
            // separately.
            i = ei;
            j = ej;
            continue;
        }
        if (const int c = QStringView(a).mid(i, 1).compare(QStringView(b).mid(j, 1), Qt::CaseInsensitive); c != 0)
            return c < 0;
        ++i;
        ++j;
    }
    // One name is used up here; the one with less left comes first, as "ab" before "abc".
    if (a.size() - i != b.size() - j)
        return a.size() - i < b.size() - j;
    return a < b;
}
} // namespace

QString CFolderBrowseDialog::DisplayName(const QByteArray& name)
{
    // Valid UTF-8 as its characters; every other byte as \xNN, so that names differing only in
    // such bytes still look different.
    QString text;
    for (qsizetype i = 0; i < name.size();)
    {
        const auto lead = static_cast<unsigned char>(name[i]);
        // The lead byte gives the length of the sequence: 0xE4 >> 4 is 0xE, so 3 bytes. A
        // continuation byte such as 0x80, or 0xFF, fits no pattern and gives 0.
        const qsizetype length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        const QByteArray chunk = length > 0 ? name.mid(i, length) : QByteArray();
        // A sequence cut off by the end of the name fails the size test; a malformed one turns
        // into replacement characters and fails the round trip.
        if (chunk.size() == length && length > 0 && QString::fromUtf8(chunk).toUtf8() == chunk)
        {
            text += QString::fromUtf8(chunk);
            i += length;
        }
        else
        {
            text += QString::asprintf("\\x%02X", lead);
            // Only the one byte is passed over, so a valid sequence starting right after it is
            // still found.
            ++i;
        }
    }
    return text;
}

CFolderBrowseDialog::CFolderBrowseDialog(const QString& startFolder, QWidget* parent) : QDialog(parent)
{
    setProperty("helpPage", "settings.html#folder"); // the page F1 opens here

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
    // Left empty, so FolderOf answers empty for the top item; ReadChildren uses the home path for
    // it instead.
    top->setData(0, PathRole, QByteArray());
    // Read before the root item is added, which puts that item below the sorted home folders.
    ReadChildren(top);
    m_root = AddFolder(top, "/", "/", QString::fromUtf8("文件系统"));
    m_root->setIcon(0, icons.icon(QFileIconProvider::Computer));
    top->setExpanded(true);
    m_tree->setCurrentItem(top);
    OnSelectionChanged();

    // It opens where the books are now, so that a change is made from there.
    SelectPath(startFolder.isEmpty() ? CReaderSettings::BookFolder() : startFolder);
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
    return item ? QFile::decodeName(item->data(0, PathRole).toByteArray()) : QString();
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

QTreeWidgetItem* CFolderBrowseDialog::AddFolder(QTreeWidgetItem* parent, const QByteArray& path,
                                                const QByteArray& name, const QString& label)
{
    static const QFileIconProvider icons;
    auto* item = new QTreeWidgetItem(parent, {label});
    item->setData(0, PathRole, path);
    item->setData(0, NameRole, name);
    item->setIcon(0, icons.icon(QFileIconProvider::Folder));
    if (!Decodable(path))
        item->setToolTip(0, QString::fromUtf8("文件夹名不是 UTF-8 编码，不能用作图书文件夹"));
    // Looks one level ahead, stopping at the first subfolder, so the expand button is right before
    // any child item exists.
    item->setChildIndicatorPolicy(HasSubfolders(path) ? QTreeWidgetItem::ShowIndicator
                                                      : QTreeWidgetItem::DontShowIndicator);
    return item;
}

void CFolderBrowseDialog::ReadChildren(QTreeWidgetItem* item)
{
    if (!item || ChildrenRead(item))
        return;
    // Marked before reading, so an empty or unreadable folder counts as read too. Folders created
    // later don't appear in this dialog.
    item->setData(0, ReadRole, true);
    const bool top = item == TopItem();
    const QByteArray folder = top ? QFile::encodeName(QDir::homePath()) : item->data(0, PathRole).toByteArray();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QList<QPair<QString, QByteArray>> children;
    for (const QByteArray& name : SubfolderNames(folder))
        children.append({DisplayName(name), name});
    // Sorted by label, with the raw name kept beside it for building the path.
    std::sort(children.begin(), children.end(),
              [](const auto& a, const auto& b) { return NumericLess(a.first, b.first); });
    for (const auto& [label, name] : children)
        AddFolder(item, Join(folder, name), name, label);
    QApplication::restoreOverrideCursor();
    // The subfolders seen by AddFolder may have gone since. The top item is left out because the
    // root item is still to be added to it.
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
    const QByteArray raw = item->data(0, PathRole).toByteArray();
    const QString folder = QFile::decodeName(raw);
    // Checked on disk at each selection, so a folder deleted after the tree was read can't be
    // chosen.
    const bool real = !raw.isEmpty() && Decodable(raw) && IsFolder(raw);
    m_strPath = real ? folder : QString();
    m_ok->setEnabled(real);
    // Done even when the folder can't be chosen, so that it can still be browsed.
    ReadChildren(item);
}

void CFolderBrowseDialog::SelectAndExpand(QTreeWidgetItem* item)
{
    m_tree->setCurrentItem(item);
    m_tree->scrollToItem(item);
    item->setExpanded(true);
    // Does nothing if the signals from selecting or expanding have already read the item; it
    // covers the case where neither fired.
    ReadChildren(item);
}

// Compares the stored bytes, not the label, and reads the children first so that a folder not yet
// opened can be searched.
QTreeWidgetItem* CFolderBrowseDialog::ChildNamed(QTreeWidgetItem* item, const QByteArray& name)
{
    ReadChildren(item);
    for (int i = 0; i < item->childCount(); ++i)
    {
        QTreeWidgetItem* child = item->child(i);
        if (child->data(0, NameRole).toByteArray() == name)
            return child;
    }
    return nullptr;
}

void CFolderBrowseDialog::SelectPath(const QString& path)
{
    // Removes "." and "..", doubled slashes and a trailing one, so the parts below are plain
    // folder names.
    QString target = QDir::cleanPath(path);
    if (target.isEmpty() || !QFileInfo::exists(target))
        return;
    // The walk starts at the root, where a relative path has no meaning.
    if (QFileInfo(target).isRelative())
        return;
    // Folders below home are also reached through this item, not through the top one. For "/" the
    // walk ends here.
    SelectAndExpand(m_root);
    QStringList parts = target.split('/', Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return;
    // Walk the folder part; a component not found sends the walk on to the last name.
    const QString last = parts.takeLast();
    QTreeWidgetItem* current = m_root;
    // For /home/a/books the loop selects home and then a, and books is looked up last. Each step
    // opens its folder, so the way down stays visible.
    for (const QString& part : parts)
    {
        QTreeWidgetItem* next = ChildNamed(current, QFile::encodeName(part));
        if (!next)
            break;
        current = next;
        SelectAndExpand(current);
    }
    // If the last name isn't found, the deepest folder reached stays selected.
    if (QTreeWidgetItem* end = ChildNamed(current, QFile::encodeName(last)))
        SelectAndExpand(end);
}

void CFolderBrowseDialog::accept()
{
    // accept can be called without the button; while OK is disabled there is no valid path to
    // store.
    if (!m_ok->isEnabled())
        return;
    CReaderSettings::WriteBrowseFolder(m_strPath);
    QDialog::accept();
}
