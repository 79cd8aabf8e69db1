/*
 * Checks the reader's start-up with Qt Test, from parsing arguments to whole runs of the
 * application between InitInstance and ExitInstance. The parsing, path and placement tests are
 * table-driven: Qt Test runs a slot once for each row that its _data partner adds, and QFETCH
 * reads the row's values by column name. The application tests first point settings and standard
 * paths at test locations, then write the book they need into m_dir, and only then make a
 * CReaderApp. The slots share that temporary folder, so each book in it has a name of its own.
 */
#include <QAction>
#include <QCommandLinkButton>
#include <QSettings>
#include <QThreadPool>
#include <QtTest>

#include "app/CDesktopRegistration.h"
#include "app/CFrameActions.h"
#include "app/CMainFrame.h"
#include "app/CReaderApp.h"
#include "app/CReaderCmdLineInfo.h"
#include "app/CReaderDocManager.h"
#include "app/CWindowPlacement.h"
#include "tests/store/ui/ModalDriver.h"
#include "tests/support/TestPackages.h"
#include "view/CReaderView.h"
#include "view/CRecognizer.h"
#include "kit/CommandIds.h"

// The command line, the document manager's path rules and the stored window placement.
class TestStartup : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private Q_SLOTS:
    // In the state columns 0 stands for a switch that is absent or cancelled, 1 for one given
    // without a value and 2 for one whose value was taken. Column names and types must match the
    // QFETCH lines of commandLine().
    void commandLine_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("burlState");
        QTest::addColumn<QString>("burl");
        QTest::addColumn<int>("lurlState");
        QTest::addColumn<QString>("lurl");
        QTest::addColumn<int>("number");
        using C = CReaderCmdLineInfo;
        QTest::newRow("nothing") << QStringList{} << int(C::FileNew) << "" << 0 << "" << 0 << "" << 0;
        QTest::newRow("a file") << QStringList{"/b/x.qvx"} << int(C::FileOpen) << "/b/x.qvx" << 0 << "" << 0 << ""
                                << 0;
        QTest::newRow("print") << QStringList{"-p", "/b/x.qvx"} << int(C::FilePrint) << "/b/x.qvx" << 0 << "" << 0
                               << "" << 0;
        QTest::newRow("unregister") << QStringList{"-unregister"} << int(C::AppUnregister) << "" << 0 << "" << 0
                                    << "" << 0;
        // The capital U is accepted here, while "-BURL" further down is not taken for "-burl".
        QTest::newRow("unregserver") << QStringList{"-Unregserver"} << int(C::AppUnregister) << "" << 0 << "" << 0
                                     << "" << 0;
        // The argument after -burl is its value, so the address is not mistaken for the file; the
        // next free argument is.
        QTest::newRow("burl then file") << QStringList{"-burl", "http://l/b", "/b/x.qvz"} << int(C::FileOpen)
                                        << "/b/x.qvz" << 2 << "http://l/b" << 0 << "" << 0;
        // With nothing after it, -burl ends in state 1 with an empty text, and the file read
        // before it stays.
        QTest::newRow("burl last") << QStringList{"/b/x.qvx", "-burl"} << int(C::FileOpen) << "/b/x.qvx" << 1 << ""
                                   << 0 << "" << 0;
        // A switch straight after -burl is not its value: burl falls back to 0, and lurl takes "v"
        // and reaches 2.
        QTest::newRow("burl cancelled by lurl") << QStringList{"-burl", "-lurl", "v", "/b/x.qvx"} << int(C::FileOpen)
                                                << "/b/x.qvx" << 0 << "" << 2 << "v" << 0;
        QTest::newRow("number then file") << QStringList{"-t", "42", "/b/x.qvx"} << int(C::FileOpen) << "/b/x.qvx"
                                          << 0 << "" << 0 << "" << 42;
        // "abc" is used up as the value of -t even though it gives no number, so it does not
        // become a file and the command stays FileNew.
        QTest::newRow("number without digits") << QStringList{"-t", "abc"} << int(C::FileNew) << "" << 0 << "" << 0
                                               << "" << 0;
        // An unrecognised switch takes no value, so the path after it is still the file to open.
        QTest::newRow("switch names are exact") << QStringList{"-BURL", "/b/x.qvx"} << int(C::FileOpen)
                                                << "/b/x.qvx" << 0 << "" << 0 << "" << 0;
        QTest::newRow("a slash is a path") << QStringList{"/p"} << int(C::FileOpen) << "/p" << 0 << "" << 0 << ""
                                           << 0;
    }
    void commandLine()
    {
        QFETCH(QStringList, args);
        QFETCH(int, command);
        QFETCH(QString, file);
        QFETCH(int, burlState);
        QFETCH(QString, burl);
        QFETCH(int, lurlState);
        QFETCH(QString, lurl);
        QFETCH(int, number);
        CReaderCmdLineInfo info;
        info.ParseCommandLine(args);
        QCOMPARE(int(info.m_nShellCommand), command);
        QCOMPARE(info.m_strFileName, file);
        QCOMPARE(info.m_nBurlState, burlState);
        QCOMPARE(info.m_strBurl, burl);
        QCOMPARE(info.m_nLurlState, lurlState);
        QCOMPARE(info.m_strLurl, lurl);
        QCOMPARE(info.m_nNumber, number);
    }

    void printTo()
    {
        CReaderCmdLineInfo info;
        // The first argument after -pt is the document; the next three are printer, driver and
        // port, in that order.
        info.ParseCommandLine({"-pt", "/b/x.qvx", "printer", "driver", "port"});
        QCOMPARE(int(info.m_nShellCommand), int(CReaderCmdLineInfo::FilePrintTo));
        QCOMPARE(info.m_strFileName, QString("/b/x.qvx"));
        QCOMPARE(info.m_strPrinterName, QString("printer"));
        QCOMPARE(info.m_strDriverName, QString("driver"));
        QCOMPARE(info.m_strPortName, QString("port"));
    }

    // The unknown column holds the switch as typed, dashes included, and is empty when each switch
    // was recognised.
    void ownSwitches_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("help");
        QTest::addColumn<bool>("verbose");
        QTest::addColumn<QString>("unknown");
        QTest::newRow("help") << QStringList{"--help"} << true << false << "";
        QTest::newRow("short help") << QStringList{"-h"} << true << false << "";
        QTest::newRow("verbose and a file") << QStringList{"-v", "/b/x.qvx"} << false << true << "";
        QTest::newRow("unknown") << QStringList{"--frobnicate", "/b/x.qvx"} << false << false
                                 << "--frobnicate";
        QTest::newRow("names are exact")
            << QStringList{"-BURL", "/b/x.qvx"} << false << false << "-BURL";
        // "-y" must not overwrite "-x": the first unknown switch is the one reported.
        QTest::newRow("first unknown kept") << QStringList{"-x", "-y"} << false << false << "-x";
        QTest::newRow("standard switches are known")
            << QStringList{"-dde", "-embedding", "-automation", "-t", "3"} << false << false << "";
    }
    void ownSwitches()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, help);
        QFETCH(bool, verbose);
        QFETCH(QString, unknown);
        CReaderCmdLineInfo info;
        info.ParseCommandLine(args);
        QCOMPARE(info.m_bHelp, help);
        QCOMPARE(info.m_bVerbose, verbose);
        QCOMPARE(info.m_strUnknownSwitch, unknown);
    }

    // A book that cannot be opened from the command line is reported over the main window,
    // which is already on the screen, not in a box of its own before it.
    void openFailureAtStartShowsOverTheWindow()
    {
        // Both redirections come before the application is made, because QSettings::setPath has no
        // effect on QSettings objects that already exist.
        QStandardPaths::setTestModeEnabled(true);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir.filePath("config"));
        const QString bad = m_dir.filePath("bad.hvx");
        {
            // The block ends the life of the QFile, which flushes and closes it before the
            // application reads the text.
            QFile file(bad);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("not a package");
        }
        CReaderApp app;
        bool frameShown = false;
        QWidget* parent = nullptr;
        // Set up ahead of InitInstance because the message box comes up inside that call; the
        // checks right after it expect the callback to have run. It writes to locals by reference,
        // so they have to outlive the call.
        ModalDriver::WhenModal(
            [&](QWidget* dialog)
            {
                // A box that came before the main window existed would find no frame here and
                // leave frameShown false.
                frameShown = app.Frame() && app.Frame()->isVisible();
                parent = dialog->parentWidget();
                dialog->close();
            });
        // A book that fails to open does not fail the start: InitInstance still returns true.
        QVERIFY(app.InitInstance({bad}));
        QVERIFY(ModalDriver::Ran());
        QVERIFY(frameShown);
        QCOMPARE(parent, static_cast<QWidget*>(app.Frame()));
        app.ExitInstance();
    }

    // The desktop registration and the recognition plug-in wait until the first page of the book
    // opened at start-up has been painted; then both come.
    void restOfStartupWaitsForTheFirstPage()
    {
        QStandardPaths::setTestModeEnabled(true);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir.filePath("config"));
        const QString book = m_dir.filePath("first.hvx");
        QVERIFY(TestPackages::Make(book, TestPackages::Metadata(0, 0, 0, 1, 2, 0, 0, 0),
                                   {"T00001_00.WQP", "T00002_00.WQP"}));
        const QString entry =
            CDesktopRegistration::DataFolder() + "/applications/" + CDesktopRegistration::kDesktopFile;
        // An entry left by an earlier run would make the check for its absence fail.
        QFile::remove(entry);
        // Read before the application exists, since start-up holds the pool to fewer threads and
        // has to give this count back.
        const int poolThreads = QThreadPool::globalInstance()->maxThreadCount();
        CReaderApp app;
        QVERIFY(app.InitInstance({book}));
        CReaderView* view = app.Frame()->View();
        // From here to the first QTRY_VERIFY nothing may run the event loop: the first paint could
        // then happen and start-up finish, and the checks of the waiting state would no longer
        // hold.
        QVERIFY(view->property("shownEntry").toString().isEmpty());
        QVERIFY(!app.StartupFinished());
        // Qt's pool keeps a few threads for the first frame's fills, and its own count after.
        QVERIFY(QThreadPool::globalInstance()->maxThreadCount() <= CReaderApp::kStartupPoolThreads);
        QVERIFY(!QFile::exists(entry));
        QVERIFY(!CRecognizer::Available());
        // QTRY_VERIFY runs the event loop while it waits, which lets the page be painted and the
        // postponed work follow.
        QTRY_VERIFY(app.StartupFinished());
        QCOMPARE(view->property("shownEntry").toString(), QString("T00001_00.WQP"));
        QCOMPARE(QThreadPool::globalInstance()->maxThreadCount(), poolThreads);
        // The desktop entry must be there as soon as start-up counts as finished, whereas the
        // plug-in may arrive a little later and is waited for.
        QVERIFY(QFile::exists(entry));
        // The plug-in is built beside the tests, as it is beside the program.
        QTRY_VERIFY(CRecognizer::Available());
        app.ExitInstance();
        QVERIFY(!CRecognizer::Available());
    }

    // The start page is made only once the window is left without a book: started on a book it
    // is not built; closing the book brings it, with its buttons. Started without a book it is
    // there in the window's first frame.
    void startPageOnlyWithoutBook()
    {
        QStandardPaths::setTestModeEnabled(true);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir.filePath("config"));
        const QString book = m_dir.filePath("start.hvx");
        QVERIFY(TestPackages::Make(book, TestPackages::Metadata(0, 0, 0, 1, 1, 0, 0, 0), {"T00001_00.WQP"}));
        {
            // The braces give each run an application of its own, with the first destroyed before
            // the second is made.
            CReaderApp app;
            QVERIFY(app.InitInstance({book}));
            // Waiting for the end of start-up makes the next check meaningful: before that, the
            // start page could be absent merely because it was early.
            QTRY_VERIFY(app.StartupFinished());
            QVERIFY(!app.Frame()->findChild<QWidget*>("startPage"));
            app.Frame()->Actions()->Action(ID_BOOK_CLOSE)->trigger();
            QTRY_VERIFY(app.Frame()->findChild<QWidget*>("startPage"));
            QWidget* page = app.Frame()->findChild<QWidget*>("startPage");
            QTRY_VERIFY(page->isVisible());
            // The page covers the view's whole drawing area, with its geometry counted from the
            // viewport's corner.
            QCOMPARE(page->geometry(), app.Frame()->View()->viewport()->rect());
            QStringList texts;
            for (const QCommandLinkButton* button : page->findChildren<QCommandLinkButton*>())
            {
                // A button without an icon fails the test and is named by its text in the message.
                QVERIFY2(!button->icon().isNull(), qPrintable(button->text()));
                texts << button->text();
            }
            QVERIFY2(texts.contains("打开") && texts.contains("帮助主题"), qPrintable(texts.join(", ")));
            // Opening a book again hides it.
            app.DocManager()->OpenDocumentFile(book);
            // The pointer found earlier is still used here, so opening a book may hide the start
            // page but must not delete it.
            QTRY_VERIFY(!page->isVisible());
            app.ExitInstance();
        }
        {
            // The view's first paint already lies under the start page.
            CReaderApp app;
            // An event filter on the application sees each event of the main thread's objects
            // before the receiver does. It therefore catches the view's first paint just before it
            // is drawn and notes whether the start page is already up.
            struct FirstPaint : QObject
            {
                // Null until InitInstance has returned; paints before that are not counted.
                QWidget* frame = nullptr;
                bool seen = false, pageShown = false;
                bool eventFilter(QObject* watched, QEvent* event) override
                {
                    // A scroll area paints on its viewport, so the receiver looked for is a child
                    // of the CReaderView and not the view itself. Only the first such paint
                    // counts.
                    if (!seen && event->type() == QEvent::Paint && frame &&
                        watched->parent() && watched->parent()->inherits("CReaderView"))
                    {
                        seen = true;
                        const auto* page = frame->findChild<QWidget*>("startPage");
                        pageShown = page && page->isVisible();
                    }
                    // False passes the event on, so the window paints as usual while watched.
                    return false;
                }
            } watch;
            qApp->installEventFilter(&watch);
            QVERIFY(app.InitInstance({}));
            watch.frame = app.Frame();
            QTRY_VERIFY(watch.seen);
            qApp->removeEventFilter(&watch);
            QVERIFY(watch.pageShown);
            app.ExitInstance();
        }
    }

    // The link column tells whether the text was recognised as a book link; if so, the expected
    // path is what remains after the scheme and its slashes.
    void documentPath_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("burlState");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("link");
        QTest::newRow("plain") << "/books/a.qvx" << 0 << "/books/a.qvx" << false;
        QTest::newRow("quoted") << "\"/books/a b.qvx\"" << 0 << "/books/a b.qvx" << false;
        // Everything from the last quote on is dropped, here the quote and " extra". The row above
        // loses its opening quote as well.
        QTest::newRow("cut at last quote") << "/books/a.qvx\" extra" << 0 << "/books/a.qvx" << false;
        QTest::newRow("relative made absolute") << "sub/../a.qvx" << 0 << QDir::current().absoluteFilePath("a.qvx")
                                                << false;
        QTest::newRow("link") << "qvx-book://lib.example.cn/get?id=7&t=1" << 0 << "lib.example.cn/get?id=7&t=1"
                              << true;
        QTest::newRow("link in upper case") << "QVX-BOOK://lib.example.cn/x" << 0 << "lib.example.cn/x" << true;
        // However many slashes follow the scheme, none to four in these rows, they are all
        // dropped; the port and the query stay.
        QTest::newRow("link with three slashes") << "qvx-book:///127.0.0.1:8421/qvz/b1?type=2" << 0
                                                 << "127.0.0.1:8421/qvz/b1?type=2" << true;
        QTest::newRow("link with four slashes") << "qvx-book:////lib/x" << 0 << "lib/x" << true;
        QTest::newRow("link without slashes") << "qvx-book:lib/x" << 0 << "lib/x" << true;
        // State 2 is a -burl with its value; the text then stays whole, scheme included, and does
        // not count as a link.
        QTest::newRow("burl keeps it verbatim") << "qvx-book://lib/x" << 2 << "qvx-book://lib/x" << false;
    }
    void documentPath()
    {
        QFETCH(QString, input);
        QFETCH(int, burlState);
        QFETCH(QString, path);
        QFETCH(bool, link);
        const CReaderDocManager::Target t = CReaderDocManager::NormalisePath(input, burlState);
        QCOMPARE(t.path, path);
        QCOMPARE(t.isLink, link);
    }

    void documentPathLengthAndLinks()
    {
        // The slash and 600 letters make 601 characters, of which 520 are kept.
        const QString longPath = "/" + QString(600, 'a');
        QCOMPARE(CReaderDocManager::NormalisePath(longPath, 0).path.size(), 520);
        const QString target = m_dir.filePath("target.qvx");
        // The unnamed QFile creates an empty file and closes it at the end of the statement,
        // giving the link something to point at.
        QFile(target).open(QIODevice::WriteOnly);
        const QString link = m_dir.filePath("link.qvx");
        QVERIFY(QFile::link(target, link));
        // A symbolic link is followed: the result is the target's path, not the link's.
        QCOMPARE(CReaderDocManager::NormalisePath(link, 0).path, target);
    }

    void dialogTexts()
    {
        // Every book kind first, so the bundled ".hvx" sample shows at once; files without a dot too.
        QCOMPARE(CReaderDocManager::Filters(),
                 (QStringList{"澄页图书 (*.qvx *.hvx *.kvx *.qvz)", "Reader Files (*.qvx)", "Reader Files (*.hvx)",
                              "Reader Files (*.kvx)", "所有文件 (*)"}));
        // Only the text after the last dot is cut off, so "book.v1" keeps its inner dot. A name
        // without a dot gives an empty proposal.
        QCOMPARE(CReaderDocManager::ProposedName("book.v1.qvx"), QString("book.v1"));
        QCOMPARE(CReaderDocManager::ProposedName("noext"), QString());
    }

    // The text is ten numbers: the first is the flags value, and the last four are the left, top,
    // right and bottom edges of the normal rectangle.
    void windowPos_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("parses");
        QTest::addColumn<QRect>("normal");
        QTest::addColumn<unsigned>("flags");
        // The edges become a size: 1300 - 100 = 1200 wide and 950 - 50 = 900 high.
        QTest::newRow("maximised") << "2,3,-1,-1,-8,-8,100,50,1300,950" << true << QRect(100, 50, 1200, 900) << 2u;
        QTest::newRow("normal") << "0,1,-1,-1,-1,-1,10,20,810,620" << true << QRect(10, 20, 800, 600) << 0u;
        // One number short, the text is refused as a whole; no partly filled placement comes back.
        QTest::newRow("nine numbers") << "0,1,-1,-1,-1,-1,10,20,810" << false << QRect() << 0u;
        QTest::newRow("words") << "left,top" << false << QRect() << 0u;
        QTest::newRow("empty") << "" << false << QRect() << 0u;
    }
    void windowPos()
    {
        QFETCH(QString, text);
        QFETCH(bool, parses);
        QFETCH(QRect, normal);
        QFETCH(unsigned, flags);
        const auto p = CWindowPlacement::Parse(text);
        QCOMPARE(p.has_value(), parses);
        // The rows that do not parse end here, since an empty optional has no fields to compare.
        if (!p)
            return;
        QCOMPARE(p->normal, normal);
        QCOMPARE(p->flags, flags);
        // Writing the placement out again must give the same text, which also covers the numbers
        // not compared above.
        QCOMPARE(p->Format(), text);
    }

    void windowPosRoundTrip()
    {
        QWidget window;
        window.setGeometry(120, 80, 640, 480);
        window.show();
        const CWindowPlacement stored = CWindowPlacement::FromWindow(window);
        QCOMPARE(stored.flags, 0u);
        QCOMPARE(stored.showCmd, CWindowPlacement::kShowNormal);
        const auto back = CWindowPlacement::Parse(stored.Format());
        QVERIFY(back);
        QWidget restored;
        // ApplyTo sets the geometry and returns whether the window is to be shown maximised, so a
        // normal placement gives false.
        QVERIFY(!back->ApplyTo(restored));
        QCOMPARE(restored.geometry(), window.geometry());

        window.showMaximized();
        const CWindowPlacement maximised = CWindowPlacement::FromWindow(window);
        QCOMPARE(maximised.flags, CWindowPlacement::kRestoreToMaximised);
        QCOMPARE(maximised.showCmd, CWindowPlacement::kShowMaximised);
        QVERIFY(CWindowPlacement::Parse(maximised.Format())->ApplyTo(restored));
        // A minimised placement says nothing by itself about how to come back; the flag decides.
        // With kRestoreToMaximised set ApplyTo returns true, and with the flags at 0 it returns
        // false.
        CWindowPlacement minimised = maximised;
        minimised.showCmd = CWindowPlacement::kShowMinimised;
        QVERIFY(minimised.ApplyTo(restored)); // closed minimised from maximised: back to maximised
        minimised.flags = 0;
        QVERIFY(!minimised.ApplyTo(restored));
    }
};

// QTEST_MAIN makes the QApplication that qApp refers to above. The .moc file has to be included
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
