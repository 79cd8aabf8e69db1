#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>
#include <QtTest>

#include "tests/support/CBookTurns.h"
#include <sys/mount.h>
#include <unistd.h>

#include "app/CMessageBoxPrompt.h"
#include "book/CLocalHvxBook.h"
#include "book/platform/CAnnContainer.h"
#include "book/platform/CPackageJournal.h"
#include "tests/support/CScriptedPrompt.h"
#include "tests/support/TestPackages.h"

namespace
{
std::unique_ptr<CAnnContainer> Drawn(double x)
{
    auto layer = std::make_unique<CAnnContainer>();
    layer->AddLine({1, 1}, {x, 30}, qRgb(255, 0, 0), 2);
    return layer;
}

// Fills the file system holding folder, but for a few bytes.
bool Fill(const QString& file)
{
    QFile filler(file);
    if (!filler.open(QIODevice::WriteOnly))
        return false;
    const QByteArray block(4096, 'x');
    while (filler.write(block) == block.size())
        ;
    filler.close();
    return true;
}
} // namespace

// A disk that fills while the reader draws: a standing notice in the status bar says so, with the
// reason, instead of a box that would catch the next stroke; it goes once the notes are on disk.
class TestNotesDisk : public QObject
{
    Q_OBJECT
    std::unique_ptr<CBookTurns> m_turns = std::make_unique<CBookTurns>();
    int Turn(CBook& book, int (CBook::*op)()) { return (*m_turns)(book, op); }
    QTemporaryDir m_dir;
    QString m_mount;

private Q_SLOTS:
    void init() { m_turns = std::make_unique<CBookTurns>(); }
    void initTestCase()
    {
        if (::geteuid() != 0)
            QSKIP("a small file system of its own needs root here");
        m_mount = m_dir.filePath("small");
        QVERIFY(QDir().mkpath(m_mount));
        if (::mount("tmpfs", QFile::encodeName(m_mount).constData(), "tmpfs", 0, "size=512k") != 0)
            QSKIP("cannot mount a small file system here");
    }
    void cleanupTestCase()
    {
        if (!m_mount.isEmpty())
            ::umount2(QFile::encodeName(m_mount).constData(), MNT_DETACH);
    }

    void fullJournalDiskWhileDrawing()
    {
        qputenv("XDG_STATE_HOME", QFile::encodeName(m_mount + "/state"));
        const QString package = m_dir.filePath("book.hvx");
        QVERIFY(TestPackages::Make(package, TestPackages::Metadata(0, 0, 0, 1, 2, 0, 0, 0),
                                   {"T00001_00.WQP", "T00002_00.WQP"}));
        QDir().mkpath(CPackageJournal::Folder());
        CScriptedPrompt prompt;
        {
            CLocalHvxBook book(package);
            QVERIFY(book.CanAnnotate());
            QCOMPARE(Turn(book, &CBook::GetFirstPage), 1);
            QVERIFY(Fill(m_mount + "/filler"));
            book.HandLayer(Drawn(50));
            book.UpdateAnnotation();
            QCOMPARE(prompt.DiskNotices(), QStringList{QString::fromUtf8("批注未能写入磁盘，关闭前请释放空间")});
            book.HandLayer(Drawn(60));
            book.UpdateAnnotation(); // the same reason: not told again
            QCOMPARE(prompt.DiskNotices().size(), 1);
            QVERIFY(QFile::remove(m_mount + "/filler"));
            book.HandLayer(Drawn(70));
            book.UpdateAnnotation();
            QCOMPARE(prompt.DiskNotices().last(), QString());
            QVERIFY(prompt.Shown().isEmpty()); // no box while drawing
        }
        QVERIFY(prompt.Shown().isEmpty());
        CLocalHvxBook book(package);
        QCOMPARE(Turn(book, &CBook::GetFirstPage), 1);
        const auto layer = book.TakeLayer();
        QVERIFY(layer && layer->Count() == 1);
        QCOMPARE(layer->Object(0)->Points().at(1).x(), 70.0);
    }

    // A package on a full disk cannot be committed at close: the box says why in Chinese.
    void fullPackageDiskSaysWhy()
    {
        qputenv("XDG_STATE_HOME", QFile::encodeName(m_dir.filePath("state")));
        const QString package = m_mount + "/full.hvx";
        QVERIFY(TestPackages::Make(package, TestPackages::Metadata(0, 0, 0, 1, 2, 0, 0, 0),
                                   {"T00001_00.WQP", "T00002_00.WQP"}));
        CScriptedPrompt prompt;
        {
            CLocalHvxBook book(package);
            QCOMPARE(Turn(book, &CBook::GetFirstPage), 1);
            book.HandLayer(Drawn(50));
            QCOMPARE(book.UpdateAnnotation(), 1); // journaled on the other disk
            QVERIFY(Fill(m_mount + "/filler"));
        }
        QVERIFY(QFile::remove(m_mount + "/filler"));
        QCOMPARE(prompt.Shown(),
                 QStringList{QString::fromUtf8("保存图书失败，修改已保留，下次打开时写入：写入图书包失败：磁盘空间不足")});
    }

    // The window's notice: a warning icon and the text in the status bar, gone with an empty text.
    void statusBarNotice()
    {
        QMainWindow window;
        window.statusBar()->showMessage(QString::fromUtf8("就绪"));
        window.resize(700, 200);
        window.show();
        CMessageBoxPrompt prompt;
        prompt.SetParent(&window);
        prompt.NotesNotOnDisk(QString::fromUtf8("批注未能写入磁盘，关闭前请释放空间"));
        auto* notice = window.statusBar()->findChild<QWidget*>("notes-disk-notice");
        QVERIFY(notice);
        QTRY_VERIFY(notice->isVisible());
        QCOMPARE(notice->findChild<QLabel*>("notes-disk-text")->text(), QString::fromUtf8("批注未能写入磁盘，关闭前请释放空间"));
        QTest::qWait(50);
        if (qEnvironmentVariableIsSet("QVX_NOTICE_SHOT"))
            window.grab().save(qEnvironmentVariable("QVX_NOTICE_SHOT"));
        prompt.NotesNotOnDisk(QString::fromUtf8("批注未能写入磁盘：没有权限"));
        QCOMPARE(notice->findChild<QLabel*>("notes-disk-text")->text(), QString::fromUtf8("批注未能写入磁盘：没有权限"));
        prompt.NotesNotOnDisk(QString());
        QVERIFY(!notice->isVisible());
    }
};

QTEST_MAIN(TestNotesDisk)
#include "tst_notesdisk.moc"
