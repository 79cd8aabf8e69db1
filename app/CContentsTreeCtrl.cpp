/*
 * Fills a tree from a book's XML contents text and turns moves in it into page codes. A rebuild
 * stores a code on each item under kCodeRole, and the two lambdas in the constructor read it back
 * through PageCodeOf when an item becomes current or is activated. Clearing and rebuilding run
 * with the tree's own signals blocked, so only later moves are reported.
 */
#include "app/CContentsTreeCtrl.h"

#include <QSignalBlocker>
#include <pugixml.hpp>

#include "base/PageAddress.h"
#include "log/CLog.h"

namespace
{
constexpr int kCodeRole = Qt::UserRole;
}

CContentsTreeCtrl::CContentsTreeCtrl(QWidget* parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setRootIsDecorated(true);
    setUniformRowHeights(true);
    setMouseTracking(true); // hot tracking
    connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current) {
        // Null when the tree is left without a current item.
        if (current)
            emit PageCodeSelected(PageCodeOf(current));
    });
    connect(this, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
        // Code 0, as on the root, activates nothing, though selecting such an item still reports
        // 0.
        if (PageCodeOf(item))
            emit PageCodeActivated(PageCodeOf(item));
    });
}

int CContentsTreeCtrl::PageCodeOf(const QTreeWidgetItem* item)
{
    return item ? item->data(0, kCodeRole).toInt() : 0;
}

void CContentsTreeCtrl::ClearCatalog()
{
    const QSignalBlocker block(this);
    clear();
}

void CContentsTreeCtrl::UpdateCatalog(const QString& title, const QString& contents)
{
    CFuncLog log("UpdateCatalog:\t\t");
    const QSignalBlocker block(this);
    clear();
    // Added before parsing, so the title stays when the contents can't be parsed.
    auto* root = new QTreeWidgetItem(this, QStringList(title));
    root->setData(0, kCodeRole, 0);
    pugi::xml_document xml;
    const QByteArray bytes = contents.toUtf8();
    if (!xml.load_buffer(bytes.constData(), size_t(bytes.size()), pugi::parse_default, pugi::encoding_utf8))
    {
        log.LogString(0, "目录解析失败");
        return;
    }
    for (const pugi::xpath_node& node : xml.select_nodes("/content/item"))
    {
        const pugi::xml_node item = node.node();
        // The level does not change where an entry goes.
        const QString pageno = QString::fromUtf8(item.attribute("pageno").value());
        auto* entry = new QTreeWidgetItem(root, QStringList(QString::fromUtf8(item.child_value())));
        entry->setData(0, kCodeRole, PageCodeFromEntryName(pageno));
    }
    root->setExpanded(true);
}
