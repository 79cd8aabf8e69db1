// The main window while an online open waits for the service (a package that never comes): the
// reader reaches the menus by their letters, quits by Ctrl+Q or the menu, and cancels with Esc,
// which says no more than "已取消打开" and brings back the book that was on display. A download
// shows in the same strip, with its progress, and leaves the menus open too.
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "app/CFrameActions.h"
#include "app/CMainFrame.h"
#include "app/CMessageBoxPrompt.h"
#include "app/CReaderDocManager.h"
#include "base/CReaderSettings.h"
#include "book/CBook.h"
#include "document/CReaderDoc.h"
#include "document/CReadingPositions.h"
#include "kit/CommandIds.h"
#include "service/ui/CWaitStrip.h"
#include "tests/support/CPackageBuilder.h"
#include "tests/support/TestPackages.h"
#include "tools/qvx-library/CLibraryService.h"
#include "view/CReaderView.h"

class TestOpenWait : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;
    QString m_book;
    QString m_other;
    QString m_packages;
    std::unique_ptr<CMessageBoxPrompt> m_prompt;
    std::unique_ptr<CReaderDoc> m_doc;
    std::unique_ptr<CReaderDocManager> m_manager;
    std::unique_ptr<CMainFrame> m_frame;
    QStringList m_boxes; // the texts of every message box shown
    // How the reader quits during the wait.
    enum Quit
    {
        QuitKey,
        QuitMenu,
        QuitWindowClose,
    };

    CWaitStrip* Strip() const
    {
        auto* strip = m_frame->findChild<CWaitStrip*>();
        return strip && strip->isVisible() ? strip : nullptr;
    }
    QString Entry() const { return m_doc->HasOpenBook() ? m_doc->Book()->CurrentImageEntry() : QString(); }
    // Runs open (of the stand-in service's book "ob") while steps run, one a turn of the wait's
    // loop once the wait strip shows, each true when done; false when the wait ended first or a
    // step never got done.
    bool OpenWhile(const std::function<void()>& open, QList<std::function<bool()>> steps)
    {
        QTimer ticker;
        ticker.setInterval(20);
        int tries = 0;
        connect(&ticker, &QTimer::timeout, this, [&] {
            if (steps.isEmpty() || !Strip())
                return;
            if (steps.first()())
            {
                steps.removeFirst();
                tries = 0;
            }
            else if (++tries > 100)
                ticker.stop(); // two seconds: the step cannot be done
        });
        ticker.start();
        open();
        return steps.isEmpty();
    }
    // True once the 文件 menu is the open popup, noting whether 打开 and 退出 are enabled in it.
    bool NoteFileMenu(bool& openEnabled, bool& quitEnabled) const
    {
        if (QApplication::activePopupWidget() != m_frame->menuBar()->actions().constFirst()->menu())
            return false;
        openEnabled = m_frame->Actions()->Action(ID_FILE_OPEN)->isEnabled();
        quitEnabled = m_frame->Actions()->Action(ID_APP_EXIT)->isEnabled();
        return true;
    }
    // As a link from a web page, with the descriptor's type.
    std::function<void()> Link(const CLibraryService& service, int type)
    {
        return [this, url = "qvx-book://" + service.BaseUrl().mid(7) + QString("qvz/ob?type=%1").arg(type)] {
            m_manager->OpenDocumentFile(url);
        };
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_home.filePath("config"));
        QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, m_home.filePath("system"));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_home.path()));
        m_book = m_home.filePath("local.hvx");
        QVERIFY(CPackageBuilder().Metadata("西游记", "吴承恩", "").Sections(0, 0, 0, 1, 3, 0, 0, 0).PageImages(QSize(600, 800)).Write(m_book));
        m_other = m_home.filePath("other.hvx");
        QVERIFY(CPackageBuilder().Metadata("水浒传", "施耐庵", "").Sections(0, 0, 0, 1, 2, 0, 0, 0).Write(m_other));
        m_packages = m_home.filePath("service");
        QVERIFY(QDir().mkpath(m_packages));
        // The same book as a plain package (opened without a loan) and one of the first kind.
        QVERIFY(CPackageBuilder().Metadata("三国演义", "罗贯中", "").Sections(0, 0, 0, 1, 2, 0, 0, 0).Write(m_packages + "/ob.hvx"));
        QVERIFY(TestPackages::Make(m_packages + "/ob.qvx", TestPackages::Metadata(0, 0, 0, 1, 2, 0, 0, 0),
                                   {"T00001_00.WQP", "T00002_00.WQP"}));
        // A book to download, large enough that its progress shows in whole percents.
        QByteArray padding(256 * 1024, '\0');
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(padding.data()), padding.size() / 4);
        QVERIFY(CPackageBuilder().Metadata("红楼梦", "曹雪芹", "").Sections(0, 0, 0, 1, 2, 0, 0, 0)
                    .Entry("PADDING.BIN", padding).Write(m_packages + "/dl.qvx"));
        // Every box that shows is closed at once, its text kept.
        auto* closer = new QTimer(this);
        closer->setInterval(20);
        connect(closer, &QTimer::timeout, this, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            {
                m_boxes << box->text();
                box->accept();
            }
        });
        closer->start();
    }
    void init()
    {
        QFile::remove(CReadingPositions::DefaultFile());
        CReaderSettings::WriteBookFolder(m_home.filePath("books"));
        QVERIFY(QDir().mkpath(CReaderSettings::BookFolder()));
        m_boxes.clear();
        m_prompt = std::make_unique<CMessageBoxPrompt>();
        m_doc = std::make_unique<CReaderDoc>();
        m_manager = std::make_unique<CReaderDocManager>(m_doc.get());
        m_frame = std::make_unique<CMainFrame>(m_doc.get(), m_manager.get());
        m_manager->SetCloseBook([this] { m_frame->OnBookClose(); });
        m_prompt->SetParent(m_frame.get(), m_frame.get());
        CUserPrompt::Install(m_prompt.get());
        m_frame->resize(1000, 700);
        m_frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_frame.get()));
        QApplication::setActiveWindow(m_frame.get());
    }
    void cleanup()
    {
        CUserPrompt::Install(nullptr);
        m_frame.reset();
        m_manager.reset();
        m_doc.reset();
        m_prompt.reset();
    }

    // Esc on the window while the package of a plain book is waited for: the wait ends, no box
    // says the open failed, the status bar says it was cancelled, and the book read before is on
    // display again at the page it was left on.
    void escCancelsAndTheBookBeforeComesBack_data()
    {
        QTest::addColumn<bool>("link");
        QTest::newRow("qvx-book link") << true;
        QTest::newRow("online shelf entry") << false;
    }
    void escCancelsAndTheBookBeforeComesBack()
    {
        QFETCH(bool, link);
        // The book on display came from the offline shelf, after another one opened as a file.
        m_manager->OpenDocumentFile(m_other);
        QVERIFY(m_frame->View()->WaitForPage());
        m_frame->OpenLocalBook(m_book, KindLocalPlain);
        QVERIFY(m_frame->View()->WaitForPage());
        QTest::keyClick(m_frame->windowHandle(), Qt::Key_PageDown);
        QVERIFY(m_frame->View()->WaitForPage());
        const QString page = Entry();
        QCOMPARE(page, QString("T00002_00.WQP"));
        CLibraryService service(m_packages);
        QVERIFY(service.AddFault("ob:104:stall"));
        QVERIFY(service.Start() > 0);
        QString shown;
        const auto open = link ? Link(service, 11) : std::function<void()>([&] {
            m_frame->OpenOnlineBook(service.BaseUrl(), "ob", KindOnlinePlain);
        });
        const bool done = OpenWhile(open, {[&] {
                                            shown = Strip()->Text();
                                            QTest::keyClick(m_frame->windowHandle(), Qt::Key_Escape);
                                            return true;
                                        }});
        QVERIFY(done);
        QCOMPARE(shown, QString("正在打开在线图书…"));
        QCOMPARE(m_boxes, QStringList{});
        QCOMPARE(m_frame->MessagePaneText(), QString("已取消打开"));
        QVERIFY(!Strip());
        QVERIFY(m_doc->HasOpenBook());
        QCOMPARE(m_doc->GetBookLocation(), m_book);
        QVERIFY(m_frame->View()->WaitForPage());
        QCOMPARE(Entry(), page);
        QVERIFY(!m_frame->IsFullScreenMode());
    }

    // While the package is waited for, Alt+F opens the 文件 menu: every command is greyed but
    // 退出, which (by its key or from the menu), like the window's own close, ends the wait, the
    // loan going back, and then closes the window.
    void menusOpenDuringTheWaitAndQuitEndsIt_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("Ctrl+Q") << int(QuitKey);
        QTest::newRow("文件 menu, X") << int(QuitMenu);
        QTest::newRow("the window's close") << int(QuitWindowClose);
    }
    void menusOpenDuringTheWaitAndQuitEndsIt()
    {
        QFETCH(int, how);
        CLibraryService service(m_packages);
        QVERIFY(service.AddFault("ob:104:stall"));
        QVERIFY(service.Start() > 0);
        bool openEnabled = true, quitEnabled = false;
        const bool done = OpenWhile(
            Link(service, 0), {[&] {
                          QTest::keyClick(m_frame->windowHandle(), Qt::Key_F, Qt::AltModifier);
                          return true;
                      },
                      [&] {
                          if (!NoteFileMenu(openEnabled, quitEnabled))
                              return false;
                          QMenu* file = m_frame->menuBar()->actions().constFirst()->menu();
                          if (how == QuitMenu)
                              QTest::keyClick(file, Qt::Key_X);
                          else
                          {
                              file->close();
                              if (how == QuitKey)
                                  QTest::keyClick(m_frame->windowHandle(), Qt::Key_Q, Qt::ControlModifier);
                              else
                                  m_frame->close(); // as the window manager asks
                          }
                          return true;
                      }});
        QVERIFY(done);
        QVERIFY(!openEnabled);
        QVERIFY(quitEnabled);
        QTRY_VERIFY(!m_frame->isVisible());
        QCOMPARE(m_boxes, QStringList{});
        QVERIFY(!m_doc->HasOpenBook());
        QTRY_COMPARE(service.Returns("ob"), 1);
    }

    // A download runs in the window's wait strip, not in a dialog that holds the whole program:
    // no window is modal, the bar shows how far the package came before it stalled halfway,
    // Alt+F opens the 文件 menu (open greyed, 退出 not), and Esc or 取消 ends the download
    // without a box: no book, the loan back, nothing left in the book folder.
    void downloadLeavesTheMenusOpen_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Esc") << true;
        QTest::newRow("取消") << false;
    }
    void downloadLeavesTheMenusOpen()
    {
        QFETCH(bool, escape);
        CLibraryService service(m_packages);
        QVERIFY(service.AddFault("dl:104:stall"));
        QVERIFY(service.Start() > 0);
        QString shown;
        int percent = -1;
        bool modal = true, openEnabled = true, quitEnabled = false;
        const bool done = OpenWhile(
            [&] { m_manager->OpenDocumentFile("qvx-book://" + service.BaseUrl().mid(7) + "qvz/dl?type=2"); },
            {[&] {
                 shown = Strip()->Text();
                 percent = Strip()->Bar()->value();
                 return percent >= 45; // the package stalls at its half
             },
             [&] {
                 modal = QApplication::activeModalWidget() != nullptr;
                 QTest::keyClick(m_frame->windowHandle(), Qt::Key_F, Qt::AltModifier);
                 return true;
             },
             [&] {
                 if (!NoteFileMenu(openEnabled, quitEnabled))
                     return false;
                 QApplication::activePopupWidget()->close();
                 return true;
             },
             [&] {
                 if (!escape)
                 {
                     Strip()->CancelButton()->click();
                     return true;
                 }
                 // As after any menu, an Esc may first take the menu bar out of its keyboard mode.
                 QTest::keyClick(m_frame->windowHandle(), Qt::Key_Escape);
                 return Strip()->Text() == QString("正在取消…");
             }});
        QVERIFY(done);
        QCOMPARE(shown, QString("下载图书中，请稍后"));
        QVERIFY2(percent >= 45 && percent <= 50, qPrintable(QString::number(percent)));
        QVERIFY(!modal);
        QVERIFY(!openEnabled);
        QVERIFY(quitEnabled);
        QCOMPARE(m_boxes, QStringList{});
        QVERIFY(!Strip());
        QVERIFY(!m_doc->HasOpenBook());
        QTRY_COMPARE(service.Returns("dl"), 1);
        // Neither the package nor its temporary file (the shelf files live there too).
        QCOMPARE(QDir(CReaderSettings::BookFolder()).entryList({"dl*", ".dl*"}, QDir::Files | QDir::Hidden),
                 QStringList{});
    }

    // A download that comes through opens the stored book; a refused one is told in a box over
    // the window while the wait holds it, and leaves no book. Either way the strip goes.
    void downloadEnds_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QStringList>("boxes");
        QTest::newRow("stored and opened") << QString() << QStringList{};
        QTest::newRow("package refused") << QString("dl:104:refuse=203") << QStringList{"找不到图书,下载图书失败"};
    }
    void downloadEnds()
    {
        QFETCH(QString, fault);
        QFETCH(QStringList, boxes);
        CLibraryService service(m_packages);
        QVERIFY(fault.isEmpty() || service.AddFault(fault));
        QVERIFY(service.Start() > 0);
        m_manager->OpenDocumentFile("qvx-book://" + service.BaseUrl().mid(7) + "qvz/dl?type=2");
        QCOMPARE(m_boxes, boxes);
        QVERIFY(!Strip());
        QCOMPARE(m_doc->HasOpenBook(), fault.isEmpty());
        QCOMPARE(service.Returns("dl"), fault.isEmpty() ? 0 : 1);
        if (!fault.isEmpty())
            return;
        QCOMPARE(QFileInfo(m_doc->GetBookLocation()).fileName(), QString("dl.qvx"));
        QCOMPARE(QFileInfo(m_doc->GetBookLocation()).size(), QFileInfo(m_packages + "/dl.qvx").size());
        QVERIFY(m_frame->View()->WaitForPage());
    }
};

QTEST_MAIN(TestOpenWait)
#include "tst_openwait.moc"
