/*
 * Exercises undo and redo of annotation drawing in a reader view, checking the object count both
 * in the layer in memory and in the layer entry of the book's package. init() gives each case its
 * own copy of a package built once, opened at T00002_00.WQP, and Drag() draws on it with synthetic
 * mouse events. Journaling finishes some time after an edit, so a case waits for JournalPending()
 * to turn false before it reads the package through Stored(). Undo steps are also shown to go when
 * the page is left, while the drawn objects stay.
 */
#include <QSettings>
#include <QtTest>

#include "book/CBook.h"
#include "book/platform/CAnnContainer.h"
#include "book/platform/CZipArchive.h"
#include "document/CReaderDoc.h"
#include "document/CReadingPositions.h"
#include "kit/CommandIds.h"
#include "tests/support/CPackageBuilder.h"
#include "tests/support/CQuietFrameLink.h"
#include "tests/support/CScriptedPrompt.h"
#include "view/CReaderView.h"
#include "tests/support/TestProfile.h"

namespace
{
class CQuietFrame final : public CQuietFrameLink
{
public:
    void ShowStatusMessage(const QString&) override {}
    void SetSliderPosition(int position) override { slider = position; }
    int SliderPosition() const override { return slider; }
    int slider = -1;
};
} // namespace

// 撤销批注 and 重做批注 in the reader view: the state put back is the one journaled and stored,
// and the steps are those of the page on display.
class TestAnnotationUndoView : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;
    QString m_book;
    std::unique_ptr<CScriptedPrompt> m_prompt;
    std::unique_ptr<CReaderDoc> m_doc;
    std::unique_ptr<CQuietFrame> m_frame;
    std::unique_ptr<CReaderView> m_view;

    CBook& Book() { return *m_doc->Book(); }
    CAnnContainer* Layer() { return m_view->AnnotationLayer(); }
    QPoint OnPage(double fx, double fy)
    {
        // dest is in scrolled content coordinates, so the scroll offset is taken off to reach the
        // viewport's. Fractions keep a drag on the page at any zoom: on a page drawn 300 wide, fx
        // 0.2 is 60 pixels from its left edge.
        const QRect dest = m_view->State().dest.translated(-m_view->ScrollPosition());
        return dest.topLeft() + QPoint(int(fx * dest.width()), int(fy * dest.height()));
    }
    void Drag(QPoint from, QPoint to)
    {
        QWidget* vp = m_view->viewport();
        QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(vp, (from + to) / 2);
        QTest::mouseMove(vp, to);
        QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, to);
    }
    // -1 means the entry is absent or does not load, which keeps it apart from 0, a stored layer
    // without objects.
    int Stored(const char* entry)
    {
        QByteArray bytes;
        if (Book().PackageArchive()->ExtractFile(entry, bytes) != 1)
            return -1;
        const auto layer = CAnnContainer::LoadFromMemory(bytes);
        return layer ? layer->Count() : -1;
    }

private Q_SLOTS:
    void initTestCase()
    {
        UseTestProfile(m_home);
        m_book = m_home.filePath("book.hvx");
        QVERIFY(CPackageBuilder().Sections(1, 0, 0, 1, 3, 0, 1, 0).PageImages(QSize(300, 400)).Write(m_book));
    }
    void init()
    {
        QFile::remove(CReadingPositions::DefaultFile());
        m_prompt = std::make_unique<CScriptedPrompt>();
        m_doc = std::make_unique<CReaderDoc>();
        m_frame = std::make_unique<CQuietFrame>();
        m_view = std::make_unique<CReaderView>(m_doc.get(), m_frame.get());
        m_view->resize(800, 600);
        m_view->show();
        // Each case draws on a package of its own.
        const QString path = m_home.filePath(QString("%1.hvx").arg(QTest::currentTestFunction()));
        QFile::remove(path);
        QVERIFY(QFile::copy(m_book, path));
        // QFile::copy brings the source's permissions along; the owner needs write access because
        // annotations are journaled into this package.
        QFile(path).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        m_doc->OnOpenDocument(path);
        m_doc->UpdateAllViews();
        QVERIFY(m_view->WaitForPage());
        m_view->GoToPage("T00002_00.WQP");
        QVERIFY(m_view->WaitForPage());
    }
    void cleanup()
    {
        // The view was built on raw pointers to the document and the frame, so it goes before
        // both.
        m_view.reset();
        m_doc.reset();
        m_frame.reset();
        m_prompt.reset();
    }

    void undoneStateIsJournaled()
    {
        QVERIFY(!m_view->StateOf(ID_EDIT_UNDO).enabled);
        QVERIFY(!m_view->StateOf(ID_EDIT_REDO).enabled);
        m_view->OnCommand(ID_NOTES_RECT);
        Drag(OnPage(0.2, 0.2), OnPage(0.6, 0.5));
        // Starts below the first rectangle, which ends at half the page height, so the press lands
        // on bare page and not on an object already drawn.
        Drag(OnPage(0.1, 0.6), OnPage(0.3, 0.8));
        QCOMPARE(Layer()->Count(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(!m_view->JournalPending(), 10000);
        QCOMPARE(Stored("T00002_00.ANN"), 2);

        QVERIFY(m_view->StateOf(ID_EDIT_UNDO).enabled);
        QVERIFY(m_view->OnCommand(ID_EDIT_UNDO));
        QCOMPARE(Layer()->Count(), 1);
        // Shows that the undo itself scheduled a write; otherwise the wait below could end at once
        // with the old entry still stored.
        QVERIFY(m_view->JournalPending());
        QTRY_VERIFY_WITH_TIMEOUT(!m_view->JournalPending(), 10000);
        QCOMPARE(Stored("T00002_00.ANN"), 1);

        QVERIFY(m_view->StateOf(ID_EDIT_REDO).enabled);
        QVERIFY(m_view->OnCommand(ID_EDIT_REDO));
        QCOMPARE(Layer()->Count(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(!m_view->JournalPending(), 10000);
        QCOMPARE(Stored("T00002_00.ANN"), 2);
    }

    // A page shown again starts with nothing to undo; its objects stay.
    void stepsBelongToThePageOnDisplay()
    {
        m_view->OnCommand(ID_NOTES_RECT);
        Drag(OnPage(0.2, 0.2), OnPage(0.6, 0.5));
        QVERIFY(m_view->StateOf(ID_EDIT_UNDO).enabled);
        m_view->OnCommand(ID_NEXT);
        QVERIFY(m_view->WaitForPage());
        QVERIFY(!m_view->StateOf(ID_EDIT_UNDO).enabled);
        m_view->OnCommand(ID_BACK);
        QVERIFY(m_view->WaitForPage());
        QCOMPARE(Book().CurrentImageEntry(), QString("T00002_00.WQP"));
        QCOMPARE(Layer()->Count(), 1);
        QVERIFY(!m_view->StateOf(ID_EDIT_UNDO).enabled);
        // Sent although the command is disabled: the object drawn before the page change must
        // survive it.
        m_view->OnCommand(ID_EDIT_UNDO);
        QCOMPARE(Layer()->Count(), 1);
    }
};

QTEST_MAIN(TestAnnotationUndoView)
#include "tst_annotationundoview.moc"
