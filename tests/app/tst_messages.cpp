/*
 * Checks the texts and widgets a reader sees by driving the real prompts, dialogs and book
 * loading, then comparing what came out. A slot that opens a modal dialog registers a callback
 * with ModalDriver::WhenModal first, because the call that opens the dialog may not return until
 * it is closed. The callback copies what it needs into locals and closes the dialog, and the
 * comparisons follow. Book tests write a small package into one temporary directory, open it with
 * MakeLocalBook and turn pages through Turn, while CScriptedPrompt collects the messages.
 */
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

#include "tests/support/CBookTurns.h"

#include <QAction>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QSettings>

#include "app/CMainFrame.h"
#include "app/CMessageBoxPrompt.h"
#include "app/CReaderApp.h"
#include "view/CGoToPageDialog.h"
#include "view/CReaderView.h"
#include "app/QtTranslations.h"
#include "book/BookFactory.h"
#include "book/CBook.h"
#include "book/PageFailureText.h"
#include "store/CBookShelfItem.h"
#include "store/ui/CBookInfoDialog.h"
#include "tests/store/ui/ModalDriver.h"
#include "tests/support/CPackageBuilder.h"
#include "tests/support/CScriptedPrompt.h"

// What a reader is told: warning boxes, undecodable pages, Qt's own texts in Chinese, and
// details that stay readable.
class TestMessages : public QObject
{
    Q_OBJECT
    std::unique_ptr<CBookTurns> m_turns = std::make_unique<CBookTurns>();
    int Turn(CBook& book, int (CBook::*op)()) { return (*m_turns)(book, op); }
    // Shared by the slots and their data rows, so each slot uses file names of its own in it.
    QTemporaryDir m_dir;

private Q_SLOTS:
    // Qt Test calls this before each test function and each data row, so no page-turning state
    // passes from one book to the next.
    void init() { m_turns = std::make_unique<CBookTurns>(); }
    // Runs once before the first test and moves QStandardPaths' writable locations to test
    // directories, away from the user's own files.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void warningBoxOverItsWindow()
    {
        QWidget window;
        window.resize(600, 400);
        window.show();
        CMessageBoxPrompt prompt;
        prompt.SetParent(&window);
        // Starts at a value the test does not expect, so a callback that never ran cannot pass the
        // comparison.
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QWidget* parent = nullptr;
        QString text, detail;
        ModalDriver::WhenModal(
            [&](QWidget* dialog)
            {
                auto* box = qobject_cast<QMessageBox*>(dialog);
                QVERIFY(box);
                icon = box->icon();
                parent = box->parentWidget();
                text = box->text();
                detail = box->informativeText();
                box->accept();
            });
        prompt.Warning("无法打开这本书", "bad.hvx\n不是有效的图书包");
        QVERIFY(ModalDriver::Ran());
        QCOMPARE(icon, QMessageBox::Warning);
        QCOMPARE(parent, &window);
        QCOMPARE(text, QString("无法打开这本书"));
        QCOMPARE(detail, QString("bad.hvx\n不是有效的图书包"));
    }

    // A prompt that knows only messages still shows the detail.
    void warningFallsBackToMessage()
    {
        // No explicit install is needed: the calls below go through CUserPrompt::Current() and are
        // expected to land in this object.
        CScriptedPrompt prompt;
        CUserPrompt::Current().Warning("无法打开这本书", "a.qvx");
        CUserPrompt::Current().Warning("无法打开这本书", QString());
        // A detail is joined to the text by a line break; an empty one adds no trailing break.
        QCOMPARE(prompt.Shown(), (QStringList{"无法打开这本书\na.qvx", "无法打开这本书"}));
    }

    void pageFailureText_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("unknown format") << -1 << "此页已损坏，无法显示（第 7 页）：图像格式无法识别";
        QTest::newRow("too large") << -2 << "此页太大，无法显示（第 7 页）";
        QTest::newRow("damaged") << -3 << "此页已损坏，无法显示（第 7 页）：图像数据已损坏";
        QTest::newRow("pdf page") << -4 << "此页已损坏，无法显示（第 7 页）：PDF 页面数据无法解释";
        QTest::newRow("encrypted") << -5 << "此页已加密，无法显示（第 7 页）";
        // A code without wording of its own is shown by its number, so -9 ends in 代码 -9.
        QTest::newRow("other") << -9 << "此页已损坏，无法显示（第 7 页）：代码 -9";
    }
    void pageFailureText()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        QCOMPARE(PageFailureText(code, 7), text);
    }

    // A page that cannot be decoded is reported once however often it is loaded again (a zoom,
    // a rotation, the settings re-render it), and each such page is reported.
    void undecodablePageReportedOncePerPage()
    {
        QByteArray png = CPackageBuilder::DrawPage("T2", QSize(60, 80), "PNG", 85);
        const QString path = m_dir.filePath("broken.hvx");
        // Page 2 holds plain text, which matches no image format and gives -1. Page 3 is the first
        // half of a real PNG, so its signature is recognised but its data ends early, which gives
        // -3.
        QVERIFY(CPackageBuilder()
                    .Sections(0, 0, 0, 1, 3, 0, 0, 0)
                    .Missing("T00002_00.WQP")
                    .Missing("T00003_00.WQP")
                    .Entry("T00002_00.WQP", "not an image at all")
                    .Entry("T00003_00.WQP", png.left(png.size() / 2))
                    .Write(path));
        // Must exist before the first page is loaded, so that it catches each message.
        CScriptedPrompt prompt;
        std::unique_ptr<CBook> book = MakeLocalBook(KindLocalPlain, path);
        QVERIFY(book && book->IsOpen());
        QCOMPARE(Turn(*book, &CBook::GetFirstPage), 1);
        QCOMPARE(Turn(*book, &CBook::GetNextPage), 0);
        QCOMPARE(Turn(*book, &CBook::Refresh), 0);
        QCOMPARE(Turn(*book, &CBook::Refresh), 0);
        QCOMPARE(prompt.Shown(), QStringList{PageFailureText(-1, 2)});
        // Page 2 failed with 0 but still became the current page, so the next turn goes on to page
        // 3 rather than trying page 2 again.
        QCOMPARE(Turn(*book, &CBook::GetNextPage), 0);
        QCOMPARE(Turn(*book, &CBook::Refresh), 0);
        QCOMPARE(prompt.Shown(), (QStringList{PageFailureText(-1, 2), PageFailureText(-3, 3)}));
    }

    void standardButtonsSpeakChinese()
    {
        QTranslator translator;
        // Comes before the box is built, since the standard buttons take their texts from the
        // installed translator.
        QVERIFY(InstallQtChinese(translator));
        QMessageBox box(QMessageBox::Question, "澄页阅读器", "?",
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Ok | QMessageBox::Cancel);
        // Chinese button texts may carry a mnemonic: 是(&Y) becomes 是(Y) without the ampersand, and
        // its first character is 是.
        QCOMPARE(box.button(QMessageBox::Yes)->text().remove('&').left(1), QString("是"));
        QCOMPARE(box.button(QMessageBox::No)->text().remove('&').left(1), QString("否"));
        QVERIFY(box.button(QMessageBox::Cancel)->text().contains("取消"));
        QDialogButtonBox buttons(QDialogButtonBox::Ok);
        QVERIFY(buttons.button(QDialogButtonBox::Ok)->text().contains("确定"));
        // Taken out again so that later tests cannot get their Chinese from this translator.
        QCoreApplication::removeTranslator(&translator);
    }

    // The open dialog of the running reader, reached by its shortcut: its title, its column
    // headers and the type of a folder in Chinese, from Qt's catalogue loaded at start-up.
    void openDialogSpeaksChinese()
    {
        QStandardPaths::setTestModeEnabled(true);
        // Has to precede the creation of CReaderApp, because setPath does not affect QSettings
        // objects that already exist.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir.filePath("config"));
        QVERIFY(QDir().mkpath(m_dir.filePath("shelf/folder")));
        CReaderApp app;
        QVERIFY(app.InitInstance({}));
        QString title, type, header;
        ModalDriver::WhenModal(
            [&](QWidget* widget)
            {
                auto* dialog = qobject_cast<QFileDialog*>(widget);
                if (dialog)
                {
                    title = dialog->windowTitle();
                    dialog->setViewMode(QFileDialog::Detail);
                    dialog->setDirectory(m_dir.filePath("shelf"));
                    auto* model = dialog->findChild<QFileSystemModel*>();
                    if (model)
                    {
                        header = model->headerData(0, Qt::Horizontal).toString();
                        const QModelIndex folder = model->index(m_dir.filePath("shelf/folder"), 2);
                        // QFileSystemModel gathers file details in a background thread, so the
                        // type in column 2 may be empty at first; this waits with the event loop
                        // running.
                        QTRY_VERIFY(!model->data(folder).toString().isEmpty());
                        type = model->data(folder).toString();
                    }
                }
                // Closes whatever modal widget came up, even one that is not a file dialog, so the
                // test is not left waiting on it.
                widget->close();
            });
        // A shortcut is only delivered to an active window, so activation is waited for before the
        // key is sent.
        app.Frame()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(app.Frame()));
        QTest::keyClick(app.Frame()->View(), Qt::Key_O, Qt::ControlModifier);
        QVERIFY(ModalDriver::Ran());
        QCOMPARE(title, QString("打开图书"));
        QCOMPARE(header, QString("名称"));
        QCOMPARE(type, QString("文件夹"));
        app.ExitInstance();
    }

    // No Latin words in the go-to dialog and the shelf details.
    void dialogsHaveNoEnglish()
    {
        const QString path = m_dir.filePath("plain.hvx");
        QVERIFY(CPackageBuilder().Sections(0, 0, 0, 1, 3, 0, 0, 0).Write(path));
        std::unique_ptr<CBook> book = MakeLocalBook(KindLocalPlain, path);
        QVERIFY(book && book->IsOpen());
        CGoToPageDialog goTo(*book);
        CBookShelfItem item;
        item.bookName = "水浒传";
        CBookInfoDialog details(item);
        // Two Latin letters in a row count as a word: 确定(&O) passes, OK does not. Only titles,
        // labels and buttons are read, so text in line edits is not checked.
        const QRegularExpression latin("[A-Za-z]{2,}");
        for (QWidget* dialog : {static_cast<QWidget*>(&goTo), static_cast<QWidget*>(&details)})
        {
            QStringList texts{dialog->windowTitle()};
            for (auto* label : dialog->findChildren<QLabel*>())
                texts << label->text();
            for (auto* button : dialog->findChildren<QAbstractButton*>())
                texts << button->text();
            for (const QString& text : texts)
                QVERIFY2(!latin.match(text).hasMatch(), qPrintable(text));
        }
    }

    void bookDetailsShowTheWholePath_data()
    {
        QTest::addColumn<int>("length");
        QTest::newRow("fits the screen") << 70;
        QTest::newRow("wider than the screen") << 400;
    }
    void bookDetailsShowTheWholePath()
    {
        QFETCH(int, length);
        CBookShelfItem item;
        item.bookName = "水浒传";
        // The fixed parts add 22 characters, so the rows give paths of 92 and 422 characters.
        item.path = "/home/reader/" + QString(length, 'x') + "/book.qvx";
        CBookInfoDialog dialog(item);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QLineEdit* edit = dialog.Field("path");
        QCOMPARE(edit->text(), item.path);
        const int needed = edit->fontMetrics().horizontalAdvance(item.path);
        const int screen = dialog.screen()->availableGeometry().width();
        QVERIFY(dialog.width() <= screen);
        // The measured width picks the branch, not the row name. On a 1920 pixel screen with 7
        // pixel characters, 92 characters need 644, below 960, and must fit in the field; 422 need
        // 2954, so the tooltip must carry the full path.
        if (needed < screen / 2)
        {
            QVERIFY2(edit->width() >= needed,
                     qPrintable(QString("%1 < %2").arg(edit->width()).arg(needed)));
        }
        else
        {
            QCOMPARE(edit->toolTip(), item.path);
        }
    }
};

// Creates the QApplication before the test object, so the widgets and the CReaderApp above run
// inside an application that already exists.
QTEST_MAIN(TestMessages)
#include "tst_messages.moc"
