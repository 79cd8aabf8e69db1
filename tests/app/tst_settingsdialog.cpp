/*
 * Drives the settings dialog by clicking its buttons by number: 1 is OK, 2 Cancel, 3 the defaults,
 * 4 the preview, 5031 the background choice and 5037 the folder choice. Most cases build the
 * dialog alone, with file and folder choices answered from fields, then compare its members and
 * edit boxes, the messages caught by the scripted prompt and the stored profile. The last case
 * runs it through the reader view, whose settings must follow a preview, a Cancel and an OK. The
 * profile lives in a temporary folder and is emptied before each case, so no case sees what
 * another one stored.
 */
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QtTest>

#include "app/CSettingsDialog.h"
#include "book/CBook.h"
#include "document/CReaderDoc.h"
#include "base/CReaderSettings.h"
#include "tests/support/ViewSettingEdit.h"
#include "tests/support/CPackageBuilder.h"
#include "tests/support/CQuietFrameLink.h"
#include "tests/support/CScriptedPrompt.h"
#include "view/CReaderView.h"
#include "view/CSettingsPreview.h"

namespace
{
using CQuietFrame = CQuietFrameLink;

// The file and folder choices answered from the test.
class CAnsweredDialog final : public CSettingsDialog
{
public:
    using CSettingsDialog::CSettingsDialog;
    // Set before button 5031 is clicked: the overrides return these fields at once, so no system
    // file or folder window opens to block the test.
    QString file;
    QString folder;
    QString AskBackgroundFile() override { return file; }
    QString AskFolder() override { return folder; }
};

// Gives back the path, or an empty string if saving failed. QVERIFY returns without a value and so
// cannot be used here; the caller checks the result instead. The file format follows from the
// path's suffix.
QString WriteImage(const QString& path, QColor colour)
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(colour);
    return image.save(path) ? path : QString();
}
} // namespace

// The settings dialog: construction, its buttons, the checks on OK, and the reader view's side:
// preview, Cancel and the profile writes.
class TestSettingsDialog : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;
    QString m_book;
    // Two valid pictures, so that a test can tell the background it began with (A) from the newly
    // chosen one (B).
    QString m_paperA, m_paperB;
    // Made anew for each case, so its list of shown messages starts empty and a case may compare
    // the whole list.
    std::unique_ptr<CScriptedPrompt> m_prompt;

    // The caller owns the dialog. The rotate direction is fixed at 1 and the zoom-step index at 0,
    // both different from what the defaults button sets (0 and 1), so a test can see that button
    // change them.
    static CAnsweredDialog* Make(int flip = 3, int scroll = 20,
                                 const QString& background = QString(),
                                 const QString& folder = "/books", CReaderView* view = nullptr)
    {
        return new CAnsweredDialog(1, flip, scroll, background, folder, 0, view);
    }

private Q_SLOTS:
    // The settings paths are redirected before the first QSettings object is made, because setPath
    // does not affect objects that already exist. The system scope is moved too, since QSettings
    // falls back to it for keys the user scope lacks.
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_home.filePath("config"));
        QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, m_home.filePath("system"));
        m_book = m_home.filePath("book.hvx");
        QVERIFY(CPackageBuilder().Sections(0, 0, 0, 1, 2, 0, 0, 0).Write(m_book));
        m_paperA = WriteImage(m_home.filePath("a.png"), Qt::yellow);
        m_paperB = WriteImage(m_home.filePath("b.bmp"), Qt::cyan);
        QVERIFY(!m_paperA.isEmpty() && !m_paperB.isEmpty());
    }
    void init()
    {
        m_prompt = std::make_unique<CScriptedPrompt>();
        // Without this, the folder stored by folderChoiceIsStoredAtOnce would still be there when
        // unwritableFolderIsRefused expects an empty entry.
        QSettings(QSettings::IniFormat, QSettings::UserScope, "澄页书馆", "澄页阅读器").clear();
    }
    // Qt Test runs this after a failed case as well, so a prompt never outlives its case.
    void cleanup() { m_prompt.reset(); }

    void constructionClamps_data()
    {
        QTest::addColumn<int>("flip");
        QTest::addColumn<int>("scroll");
        QTest::addColumn<QString>("flipShown");
        QTest::addColumn<QString>("scrollShown");
        QTest::newRow("below") << 0 << 5 << "1"
                               << "10";
        // A value above the range falls to the lower limit, not to the nearest one: flip 20 shows
        // "1" rather than "15", and scroll 60 shows "10" rather than "50".
        QTest::newRow("above") << 20 << 60 << "1"
                               << "10";
        QTest::newRow("edges") << 15 << 50 << "15"
                               << "50";
        QTest::newRow("lower edges") << 1 << 10 << "1"
                                     << "10";
    }
    void constructionClamps()
    {
        QFETCH(int, flip);
        QFETCH(int, scroll);
        QFETCH(QString, flipShown);
        QFETCH(QString, scrollShown);
        std::unique_ptr<CAnsweredDialog> d(Make(flip, scroll));
        QCOMPARE(d->FlipEdit()->text(), flipShown);
        QCOMPARE(d->ScrollEdit()->text(), scrollShown);
        QCOMPARE(d->windowTitle(), QString("设置对话框"));
        QCOMPARE(d->m_nRotateDir, 1);
        // The zoom-unit list: "10" before "20".
        QCOMPARE(d->ZoomCombo()->itemText(0), QString("10"));
        QCOMPARE(d->ZoomCombo()->itemText(1), QString("20"));
    }

    // The defaults button's handler is called directly. It must change both the members and the
    // edit boxes, while the book folder "/my/books" stays as given.
    void defaultsLeaveTheFolder()
    {
        std::unique_ptr<CAnsweredDialog> d(Make(3, 20, m_paperA, "/my/books"));
        d->OnDefault();
        QCOMPARE(d->m_nScrollSpeed, 25u);
        QCOMPARE(d->m_nFlipSpeed, 6u);
        QCOMPARE(d->m_nRotateDir, 0);
        // An index into the zoom list, not a percentage: entry 1 is the "20" that the combo box
        // shows.
        QCOMPARE(d->m_nZoomStepIndex, 1);
        QCOMPARE(d->ZoomCombo()->currentText(), QString("20"));
        QCOMPARE(d->m_strBackGround, CReaderSettings::InstallFolder() + "/background.jpg");
        QCOMPARE(d->BackgroundEdit()->text(), d->m_strBackGround);
        QCOMPARE(d->m_strSavePath, QString("/my/books"));
        QCOMPARE(d->ScrollEdit()->text(), QString("25"));
        QVERIFY(m_prompt->Shown().isEmpty());
    }

    void okChecksTheNumbers_data()
    {
        QTest::addColumn<QString>("flip");
        QTest::addColumn<QString>("scroll");
        QTest::addColumn<QString>("message"); // empty: the dialog closes with OK
        QTest::newRow("flip 16") << "16"
                                 << "20"
                                 << "请输入 1 到 15 之间的整数。";
        QTest::newRow("flip 0") << "0"
                                << "20"
                                << "请输入 1 到 15 之间的整数。";
        QTest::newRow("scroll 9") << "5"
                                  << "9"
                                  << "请输入 10 到 50 之间的整数。";
        QTest::newRow("scroll 51") << "5"
                                   << "51"
                                   << "请输入 10 到 50 之间的整数。";
        // Text that is no positive whole number gets its own message, different from the one for a
        // number out of range.
        QTest::newRow("flip letters") << "abc"
                                      << "20"
                                      << "请输入一个正整数。";
        QTest::newRow("flip empty") << ""
                                    << "20"
                                    << "请输入一个正整数。";
        // The minus sign makes this "not a positive integer"; it is not reported as lying outside
        // 10 to 50.
        QTest::newRow("scroll negative") << "5"
                                         << "-20"
                                         << "请输入一个正整数。";
        QTest::newRow("edges") << "15"
                               << "50"
                               << "";
        // Blanks around a number are accepted: " 7 " is taken in as 7.
        QTest::newRow("blanks around") << " 7 "
                                       << "10"
                                       << "";
    }
    void okChecksTheNumbers()
    {
        QFETCH(QString, flip);
        QFETCH(QString, scroll);
        QFETCH(QString, message);
        std::unique_ptr<CAnsweredDialog> d(Make());
        // Shown first, because the refusal branch tells an open dialog from a closed one by
        // isVisible().
        d->show();
        d->FlipEdit()->setText(flip);
        d->ScrollEdit()->setText(scroll);
        d->Button(1)->click();
        if (message.isEmpty())
        {
            QCOMPARE(d->result(), int(QDialog::Accepted));
            QCOMPARE(d->m_nFlipSpeed, flip.trimmed().toUInt());
            QCOMPARE(d->m_nScrollSpeed, scroll.toUInt());
            QVERIFY(m_prompt->Shown().isEmpty());
        }
        else
        {
            QCOMPARE(m_prompt->Shown(), QStringList{message});
            QVERIFY(d->isVisible());
            // Rejected is also the result of a dialog that has not finished, so this line rules
            // out an OK and the visibility check above rules out a close.
            QCOMPARE(d->result(), int(QDialog::Rejected));
            // 3 is the flip speed Make passes by default. In the scroll rows the flip text "5" is
            // valid by itself, yet it must not be stored when the scroll speed is refused.
            QCOMPARE(d->m_nFlipSpeed, 3u); // nothing taken in
        }
    }

    void folderChoiceIsStoredAtOnce()
    {
        const QString folder = m_home.filePath("shelf");
        QVERIFY(QDir().mkpath(folder));
        std::unique_ptr<CAnsweredDialog> d(Make(3, 20, QString(), "/old"));
        d->folder = folder;
        d->Button(5037)->click();
        QCOMPARE(d->m_strSavePath, folder);
        QCOMPARE(d->FolderEdit()->text(), folder);
        QCOMPARE(CReaderSettings::GetProfileString("SaveBookPath", "Path"), folder);
        // Cancel does not undo the folder: it was written to the profile when it was chosen,
        // before the dialog closed.
        d->Button(2)->click();
        QCOMPARE(CReaderSettings::GetProfileString("SaveBookPath", "Path"), folder);
        QVERIFY(m_prompt->Shown().isEmpty());
    }

    void unwritableFolderIsRefused()
    {
        std::unique_ptr<CAnsweredDialog> d(Make(3, 20, QString(), "/old"));
        // This folder is never created, so the dialog's check on it fails.
        d->folder = m_home.filePath("gone"); // removed between the choice and the test
        d->Button(5037)->click();
        QCOMPARE(m_prompt->Shown(), QStringList{"存放图书的路径不正确，请重新选择！"});
        QCOMPARE(d->m_strSavePath, QString("/old"));
        QCOMPARE(d->FolderEdit()->text(), QString("/old"));
        // Empty because init() cleared the profile and a refused folder is not written; "/old" was
        // only handed to the constructor.
        QVERIFY(CReaderSettings::GetProfileString("SaveBookPath", "Path").isEmpty());
    }

    // The stored folder is used while it exists. Once it is gone the default takes its place, but
    // only in the answer: the profile entry keeps the reader's choice.
    void vanishedBookFolderFallsBackToTheDefault()
    {
        const QString folder = m_home.filePath("away");
        QVERIFY(QDir().mkpath(folder));
        CReaderSettings::WriteBookFolder(folder);
        QCOMPARE(CReaderSettings::UsableBookFolder(), folder);
        QVERIFY(QDir(folder).removeRecursively());
        QCOMPARE(CReaderSettings::UsableBookFolder(), CReaderSettings::DefaultBookFolder());
        // The fallback has to be a folder that exists, not merely a path.
        QVERIFY(QFileInfo(CReaderSettings::DefaultBookFolder()).isDir());
        QCOMPARE(CReaderSettings::GetProfileString("SaveBookPath", "Path"), folder);
    }

    void unusableBackgroundKeepsThePrevious_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("not an image") << "notes.jpg" << QByteArray("plain text, not a picture");
        QTest::newRow("missing") << "missing.bmp" << QByteArray();
    }
    void unusableBackgroundKeepsThePrevious()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        const QString path = m_home.filePath(name);
        // Empty bytes stand for the "missing" row, where no file is written at all.
        if (!bytes.isEmpty())
        {
            // The file closes at the end of this block, so its bytes are on disk before the dialog
            // reads them.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
        std::unique_ptr<CAnsweredDialog> d(Make(3, 20, m_paperA));
        d->file = path;
        d->Button(5031)->click();
        QCOMPARE(m_prompt->Shown().size(), 1);
        // The message names the refused file; the member and the edit box both keep the earlier
        // picture.
        QVERIFY(m_prompt->Shown().first().contains(path));
        QCOMPARE(d->m_strBackGround, m_paperA);
        QCOMPARE(d->BackgroundEdit()->text(), m_paperA);
    }

    // BackgroundProblem returns the message to show, or an empty string for a usable picture, so
    // it can be tested without a dialog.
    void hugeBackgroundIsRefused()
    {
        // Only the header is read to learn the size: a PNG that declares 10000 x 10000 pixels.
        QImage big(10000, 10000, QImage::Format_Mono);
        // At one bit per pixel the picture takes about 12.5 MB here (10000 x 10000 / 8), where 32
        // bits per pixel would need 400 MB. The uniform fill also lets the PNG compress well.
        big.fill(1);
        const QString path = m_home.filePath("huge.png");
        QVERIFY(big.save(path));
        QVERIFY(CSettingsDialog::BackgroundProblem(path).contains("太大"));
        QVERIFY(CSettingsDialog::BackgroundProblem(m_paperB).isEmpty());
    }

    // Through the reader view: a preview shows the new background, Cancel puts the old one back;
    // a preview and then OK stores the new one.
    void previewCancelAndOk()
    {
        CReaderDoc doc;
        CQuietFrame frame;
        CReaderView view(&doc, &frame);
        view.resize(600, 400);
        view.show();
        doc.OnOpenDocument(m_book);
        doc.UpdateAllViews();
        QVERIFY(view.BookOpen());
        // The start is picture A with the paper off. The preview must change both, so the checks
        // after Cancel prove that both were put back.
        SetViewSetting(view, &ViewSettings::background, m_paperA);
        SetViewSetting(view, &ViewSettings::backgroundSaved, m_paperA);
        view.Core().SetPaper(false);
        const QString stored = CReaderSettings::BackgroundPath();
        // Captured by reference, so the one dialog script below ends with Cancel on the first run
        // and with OK on the second.
        bool confirm = false;
        CReaderView::SetSettingsDialog(
            [&](CReaderView* v, CSettingsPreview& choice)
            {
                CAnsweredDialog dialog(choice.rotateDir, choice.flipSpeed, choice.scrollSpeed,
                                       choice.background, choice.bookFolder, choice.zoomStepChoice,
                                       v, v);
                dialog.file = m_paperB;
                // Exec does not return until the dialog closes, so the clicks are queued
                // beforehand and run from the dialog's own event loop.
                QTimer::singleShot(0, &dialog,
                                   [&]
                                   {
                                       dialog.Button(5031)->click();
                                       // "默认设置": flip 6, scroll 25, zoom step 20 %
                                       dialog.Button(3)->click();
                                       // The defaults button has just replaced the chosen picture
                                       // with the default path, so B is set again before the
                                       // preview.
                                       dialog.m_strBackGround = m_paperB;
                                       dialog.Button(4)->click();
                                       // The preview is applied when the button's handler returns.
                                       QCOMPARE(view.State().settings.background, m_paperB);
                                       QVERIFY(view.State().paper);
                                       dialog.Button(confirm ? 1 : 2)->click();
                                   });
                return CSettingsDialog::Exec(dialog, choice);
            });
        // These start values differ from what the defaults button sets (index 1, step 20, flip 6),
        // so anything left over from the preview would show.
        SetViewSetting(view, &ViewSettings::zoomStepIndex, 0);
        SetViewSetting(view, &ViewSettings::scaleStep, 10);
        SetViewSetting(view, &ViewSettings::flipSpeed, 3);
        view.OnSettingScroll();
        QCOMPARE(view.State().settings.background, m_paperA);
        QVERIFY(!view.State().paper);
        // Nothing of the preview stays after Cancel.
        QCOMPARE(view.State().settings.flipSpeed, 3);
        // The test sets no scroll speed itself; a leftover from the preview would read 25.
        QCOMPARE(view.State().settings.scrollSpeed, 10);
        QCOMPARE(view.State().settings.zoomStepIndex, 0);
        QCOMPARE(view.State().settings.scaleStep, 10);
        QCOMPARE(CReaderSettings::BackgroundPath(), stored);

        confirm = true;
        view.OnSettingScroll();
        QCOMPARE(view.State().settings.background, m_paperB);
        QCOMPARE(CReaderSettings::BackgroundPath(), m_paperB);
        QCOMPARE(CReaderSettings::GetProfileString("FlipSpeed", "Path"), QString("6"));
        QCOMPARE(CReaderSettings::GetProfileString("ScrollSpeed", "Path"), QString("25"));
        QCOMPARE(CReaderSettings::GetProfileString("ZoomStep", "Path"), QString("1"));
        // Follows from the stored zoom index: entry 1 stands for a step of 20, where index 0 went
        // with 10.
        QCOMPARE(view.State().settings.scaleStep, 20);

        // A later Cancel goes back to what was confirmed, not to the background before it.
        CReaderView::SetSettingsDialog([](CReaderView*, CSettingsPreview&) { return false; });
        view.OnSettingScroll();
        QCOMPARE(view.State().settings.background, m_paperB);
        // The hook is static and outlives this function, so it is emptied rather than left to
        // answer for a later view.
        CReaderView::SetSettingsDialog({});
        QVERIFY(m_prompt->Shown().isEmpty());
    }
};

// Supplies main() with an application object, which widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in a source file, not a header.
QTEST_MAIN(TestSettingsDialog)
#include "tst_settingsdialog.moc"
