/*
 * Drives the folder browse dialog without running it modally: each test constructs it with or
 * without a start folder, moves the current item of its tree, and then checks the chosen path, the
 * OK button and the stored settings. The folder tree on disk is built once for the whole run,
 * while the settings are cleared before each test. A test that adds folders to the shared tree
 * therefore has to remove them, because others compare complete lists of labels.
 */
#include <QPushButton>
#include <QSettings>
#include <QTreeWidget>
#include <QtTest>
#include <filesystem>
#include <sys/stat.h>

#include "app/CFolderBrowseDialog.h"
#include "base/CReaderSettings.h"

// The folder browse dialog over a folder tree made for each test under the test's own home.
class TestFolderDialog : public QObject
{
    Q_OBJECT
    QTemporaryDir m_config;
    QString m_documents;
    QString m_tree; // <home>/tree: a/b.c/d, a/e, f (no subfolders)

    // Looks at direct children only and gives null when the label is absent, which includes
    // folders whose parent has not been read yet.
    static QTreeWidgetItem* Child(QTreeWidgetItem* item, const QString& label)
    {
        for (int i = 0; i < item->childCount(); ++i)
            if (item->child(i)->text(0) == label)
                return item->child(i);
        return nullptr;
    }
    // Lists the items that exist at this moment; asking for them does not make the dialog read a
    // folder.
    static QStringList Labels(QTreeWidgetItem* item)
    {
        QStringList labels;
        for (int i = 0; i < item->childCount(); ++i)
            labels << item->child(i)->text(0);
        return labels;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_config.filePath("config"));
        m_documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        // The tests create and remove folders below this one, so the run stops here unless it lies
        // under the home directory.
        QVERIFY(m_documents.startsWith(QDir::homePath()));
        m_tree = QDir::home().filePath("tree");
        // Anything left by an earlier run would show up as extra labels.
        std::filesystem::remove_all(QFile::encodeName(m_tree).toStdString());
        QVERIFY(QDir().mkpath(m_tree + "/a/b.c/d"));
        QVERIFY(QDir().mkpath(m_tree + "/a/e"));
        QVERIFY(QDir().mkpath(m_tree + "/f"));
        QVERIFY(QDir().mkpath(m_documents));
    }
    void init()
    {
        QSettings(QSettings::IniFormat, QSettings::UserScope, "澄页书馆", "澄页阅读器").clear();
        // This subfolder changes what the top item stands for, as desktopMeansDocuments shows, so
        // each test starts without it.
        QDir(m_documents + "/ZidEvevs").removeRecursively();
    }

    // The start folder does not exist, so the top item stays current. Its path is the documents
    // folder with a trailing slash, until a ZidEvevs folder exists there; then it is that folder,
    // without the slash.
    void desktopMeansDocuments()
    {
        const QString nowhere = m_tree + "/no/such/folder";
        {
            CFolderBrowseDialog d(nowhere);
            QCOMPARE(d.windowTitle(), QString("浏览图书文件夹"));
            QCOMPARE(d.Tree()->currentItem(), d.TopItem());
            QCOMPARE(d.ChosenPath(), m_documents + "/");
            QVERIFY(d.OkButton()->isEnabled());
            d.accept();
            QCOMPARE(CReaderSettings::BrowseFolder(), m_documents + "/");
        }
        QVERIFY(QDir().mkpath(m_documents + "/ZidEvevs"));
        CFolderBrowseDialog d(nowhere);
        QCOMPARE(d.ChosenPath(), m_documents + "/ZidEvevs");
    }

    // The dot in b.c must not make it pass for a file name, and a trailing separator is dropped,
    // except for the root, whose path is nothing but the separator.
    void walksToTheStartFolder_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("dotted last name") << m_tree + "/a/b.c" << m_tree + "/a/b.c";
        QTest::newRow("trailing separator") << m_tree + "/a/b.c/d/" << m_tree + "/a/b.c/d";
        QTest::newRow("root") << "/"
                              << "/";
    }
    void walksToTheStartFolder()
    {
        QFETCH(QString, start);
        QFETCH(QString, chosen);
        CFolderBrowseDialog d(start);
        QCOMPARE(d.ChosenPath(), chosen);
        QCOMPARE(CFolderBrowseDialog::FolderOf(d.Tree()->currentItem()), chosen);
        // The loop below begins at the parent, because the start folder itself need not be
        // expanded.
        QVERIFY(d.OkButton()->isEnabled());
        // Every folder on the way was read and expanded.
        for (QTreeWidgetItem* item = d.Tree()->currentItem()->parent(); item; item = item->parent())
        {
            QVERIFY(item->isExpanded());
            QVERIFY(CFolderBrowseDialog::ChildrenRead(item));
        }
    }

    // Without a start folder it opens at the book folder, not where it was last closed.
    void opensAtTheBookFolder()
    {
        // The two settings differ, so the chosen path tells which of them was used.
        CReaderSettings::WriteBrowseFolder("/");
        CReaderSettings::WriteBookFolder(m_tree + "/a/e");
        CFolderBrowseDialog d;
        QCOMPARE(d.ChosenPath(), m_tree + "/a/e");
    }

    // Every folder, numbers by value, a name that is not UTF-8 shown byte for byte: it can be
    // opened but not chosen, since no file of it could be opened by name.
    void everyFolderInNumericOrder()
    {
        // Kept outside m_tree so that these names do not appear in the label lists of the other
        // tests.
        const QString numbered = QDir::home().filePath("numbered");
        // Qt's own removal does not see the name that is not UTF-8.
        std::filesystem::remove_all(QFile::encodeName(numbered).toStdString());
        for (const char* name : {"d10", "d2", "D3", "d100", "d1", "d02x"})
            QVERIFY(QDir().mkpath(numbered + "/" + name));
        // A plain file among the folders; d5 must be missing from the labels below.
        QFile file(numbered + "/d5");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // Built as bytes and created with mkdir, because a QString path could not carry this name
        // unchanged.
        const QByteArray gbk = QFile::encodeName(numbered) + "/\xB2\xE2\xCA\xD4";
        QCOMPARE(::mkdir(gbk.constData(), 0755), 0);
        QCOMPARE(::mkdir((gbk + "/inner").constData(), 0755), 0);

        CFolderBrowseDialog d(numbered);
        QTreeWidgetItem* folder = d.Tree()->currentItem();
        QCOMPARE(CFolderBrowseDialog::FolderOf(folder), numbered);
        // Case is ignored and digits count by value: d02x has the value 2 and so falls between d2
        // and D3, while a plain text order would put d10 and d100 before d2.
        QCOMPARE(Labels(folder), QStringList({"\\xB2\\xE2\\xCA\\xD4", "d1", "d2", "d02x", "D3", "d10", "d100"}));
        QTreeWidgetItem* odd = folder->child(0);
        QCOMPARE(odd->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
        // Making the odd folder current also reads it, which is how inner appears below although
        // the folder cannot be chosen.
        d.Tree()->setCurrentItem(odd);
        QVERIFY(!d.OkButton()->isEnabled());
        QVERIFY(!odd->toolTip(0).isEmpty());
        QCOMPARE(Labels(odd), QStringList{"inner"});
        // The literal is split because the hex escape would otherwise take the following b as
        // another digit. The three valid bytes become one character, while the stray last byte
        // becomes the four characters \xFF.
        QCOMPARE(CFolderBrowseDialog::DisplayName("a\xE4\xB8\xAD" "b\xFF"), QString("a中b\\xFF"));
    }

    // The walk does not settle for the deepest folder that exists, here m_tree, but falls back to
    // the top item.
    void missingFolderLeavesTheTopItem()
    {
        CFolderBrowseDialog d(m_tree + "/no/such/folder");
        QCOMPARE(d.Tree()->currentItem(), d.TopItem());
        QCOMPARE(d.ChosenPath(), CFolderBrowseDialog::DesktopChoice());
    }

    void childrenAreReadOnce()
    {
        CFolderBrowseDialog d(m_tree);
        QTreeWidgetItem* tree = d.Tree()->currentItem();
        QCOMPARE(tree->text(0), QString("tree"));
        QCOMPARE(Labels(tree), QStringList({"a", "f"}));
        QTreeWidgetItem* a = Child(tree, "a");
        QTreeWidgetItem* f = Child(tree, "f");
        // Not read until expanded; only folders with subfolders offer to expand.
        QVERIFY(!CFolderBrowseDialog::ChildrenRead(a));
        // No child items yet, but an indicator: it comes from a look into the folder on disk, not
        // from items already in the tree.
        QCOMPARE(a->childCount(), 0);
        QCOMPARE(a->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
        QCOMPARE(f->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicator);
        a->setExpanded(true);
        QCOMPARE(Labels(a), QStringList({"b.c", "e"}));
        QVERIFY(!CFolderBrowseDialog::ChildrenRead(Child(a, "b.c")));
        // A second expansion reads nothing.
        QVERIFY(QDir().mkpath(m_tree + "/a/later"));
        // Collapsed first, since expanding an item that is already expanded would signal nothing
        // and prove nothing.
        a->setExpanded(false);
        a->setExpanded(true);
        QCOMPARE(Labels(a), QStringList({"b.c", "e"}));
        // The tree is shared by the whole run, so the extra folder has to go again.
        QDir(m_tree + "/a/later").removeRecursively();
        // Selecting reads as expanding does.
        QTreeWidgetItem* bc = Child(a, "b.c");
        d.Tree()->setCurrentItem(bc);
        QVERIFY(CFolderBrowseDialog::ChildrenRead(bc));
        QCOMPARE(Labels(bc), QStringList{"d"});
        QCOMPARE(d.ChosenPath(), m_tree + "/a/b.c");
    }

    void okOnlyForRealFolders()
    {
        // The folder exists while the dialog opens and is deleted afterwards, so the dialog holds
        // an item for a folder that is gone.
        QVERIFY(QDir().mkpath(m_tree + "/brief"));
        CReaderSettings::WriteBrowseFolder(m_tree + "/brief");
        CFolderBrowseDialog d(m_tree + "/brief");
        QTreeWidgetItem* brief = d.Tree()->currentItem();
        QVERIFY(QDir(m_tree + "/brief").removeRecursively());
        // Moving away and back is needed because selecting the item that is already current raises
        // no change, and so no new check of the folder.
        d.Tree()->setCurrentItem(d.TopItem());
        d.Tree()->setCurrentItem(brief);
        QVERIFY(!d.OkButton()->isEnabled());
        QVERIFY(d.ChosenPath().isEmpty());
        d.accept(); // refused: nothing written, the dialog stays
        QCOMPARE(CReaderSettings::BrowseFolder(), m_tree + "/brief");
        // Rejected is also a QDialog's initial result, so this shows that accept did not go
        // through.
        QCOMPARE(d.result(), int(QDialog::Rejected));

        // The parent is m_tree, which still exists, so the same dialog recovers and can be
        // accepted.
        d.Tree()->setCurrentItem(brief->parent());
        QVERIFY(d.OkButton()->isEnabled());
        d.accept();
        QCOMPARE(CReaderSettings::BrowseFolder(), m_tree);
        QCOMPARE(d.result(), int(QDialog::Accepted));
    }

    void cancelWritesNothing()
    {
        // The stored folder differs from the top item selected below, so a write on cancel would
        // show.
        CReaderSettings::WriteBrowseFolder(m_tree + "/f");
        CFolderBrowseDialog d(m_tree + "/f");
        d.Tree()->setCurrentItem(d.TopItem());
        d.reject();
        QCOMPARE(CReaderSettings::BrowseFolder(), m_tree + "/f");
    }
};

QTEST_MAIN(TestFolderDialog)
#include "tst_folderdialog.moc"
