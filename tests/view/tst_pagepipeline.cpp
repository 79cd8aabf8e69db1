#include <QCryptographicHash>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

#include "book/CBook.h"
#include "book/PageFailureText.h"
#include "book/platform/CAnnContainer.h"
#include "book/platform/CPageLoader.h"
#include "book/platform/CPagewrightImage.h"
#include "book/platform/CZipArchive.h"
#include "document/CReaderDoc.h"
#include "document/CReadingPositions.h"
#include "tests/support/CPackageBuilder.h"
#include "tests/support/CQuietFrameLink.h"
#include "tests/support/CScriptedPrompt.h"
#include "tests/support/PdfPages.h"
#include "tests/support/TestPackages.h"
#include "view/CBookView.h"
#include "view/CPageViewCore.h"
#include "view/CReaderView.h"

namespace
{
class CRecordingFrame final : public CQuietFrameLink
{
public:
    QHash<int, QString> texts;
    void SetPane(int id, const QString& text, bool) override { texts[id] = text; }
};

QByteArray Digest(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}
} // namespace

// Pages reaching the reader view through the page loader: the book decides the page, the loader
// brings it, and what the reader sees, is told and has stored is what a synchronous load gives.
// Package: fore cover 1, text pages 1 to 4, back cover 1 (reading order A1 T1 T2 T3 T4 Z1); the
// damaged one holds a T2 that is no image.
class TestPagePipeline : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;
    QString m_book;
    QString m_damaged;
    QString m_damagedPdf; // PDF kind: T1 .. T3, T2 a damaged PDF
    std::unique_ptr<CScriptedPrompt> m_prompt;
    std::unique_ptr<CReaderDoc> m_doc;
    std::unique_ptr<CRecordingFrame> m_frame;
    std::unique_ptr<CReaderView> m_view;

    CBook& Book() { return *m_doc->Book(); }
    QString Position() { return Book().CurrentImageEntry(); }
    CAnnContainer* Layer() { return m_view->AnnotationLayer(); }
    void Open(const QString& path)
    {
        m_doc->OnOpenDocument(path);
        m_doc->UpdateAllViews();
        QVERIFY(m_view->BookOpen());
        QVERIFY(m_view->WaitForPage());
    }
    QString Copy(const QString& package, const QString& name)
    {
        const QString path = m_home.filePath(name);
        QFile::remove(path);
        if (!QFile::copy(package, path))
            return QString();
        QFile(path).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return path;
    }
    QPoint OnPage(double fx, double fy)
    {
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
    // The page as the view paints it when it scales and finishes the decoded page itself, for
    // comparing pixels: a second view with the same display options goes to the page, and is then
    // handed the page decoded here, with no display image made for it.
    // The display options are set before the book opens, or (as the caller's view had them) after.
    QImage SynchronousFrame(const QString& path, const QString& entry, bool optimised = false,
                            bool paper = true, bool optionsBeforeOpen = false)
    {
        CReaderDoc doc;
        CRecordingFrame frame;
        CReaderView view(&doc, &frame);
        view.resize(m_view->size());
        const auto options = [&]
        {
            view.Core().SetOptimised(optimised);
            view.Core().SetPaper(paper);
        };
        if (optionsBeforeOpen)
            options();
        view.show();
        doc.OnOpenDocument(path);
        doc.UpdateAllViews();
        if (!optionsBeforeOpen)
            options();
        view.GoToPage(entry);
        if (!view.WaitForPage() || view.Core().ShownEntry() != entry)
            return {};
        CZipArchive archive;
        QByteArray data;
        CPagewrightImage decoder;
        CPageContent content;
        content.entry = entry;
        if (!archive.Open(path, CZipArchive::OpenMode::ReadOnly) || archive.ExtractFile(entry, data) != 1 ||
            decoder.LoadMemory(data, content.image, 96, 1) != 1)
            return {};
        content.layer = doc.Book()->ExtractAnnotation(AnnotationEntryName(PageCodeFromEntryName(entry)));
        if (!view.Core().OnPageLoaded(std::move(content)))
            return {};
        return view.viewport()->grab().toImage();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_home.filePath("config"));
        QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, m_home.filePath("system"));
        m_book = m_home.filePath("book.hvx");
        QVERIFY(CPackageBuilder()
                    .Sections(1, 0, 0, 1, 4, 0, 1, 0)
                    .PageImages(QSize(300, 400))
                    .Write(m_book));
        m_damaged = m_home.filePath("damaged.hvx");
        QVERIFY(CPackageBuilder()
                    .Sections(1, 0, 0, 1, 4, 0, 1, 0)
                    .Missing("T00002_00.WQP")
                    .Entry("T00002_00.WQP", "not an image at all")
                    .Write(m_damaged));
        m_damagedPdf = m_home.filePath("damaged.kvx");
        QVERIFY(CPackageWriter::Write(m_damagedPdf, TestPackages::Metadata(0, 0, 0, 1, 3, 0, 0, 0),
                                      {{"T00001_00.WQP", PdfPages::Page({"one"})},
                                       {"T00002_00.WQP", "%PDF-1.4\n%%EOF\n"},
                                       {"T00003_00.WQP", PdfPages::Page({"three"})}}));
    }
    void init()
    {
        // Every test opens its book at the first page, not where an earlier test left it.
        QFile::remove(CReadingPositions::DefaultFile());
        m_prompt = std::make_unique<CScriptedPrompt>();
        m_doc = std::make_unique<CReaderDoc>();
        m_frame = std::make_unique<CRecordingFrame>();
        m_view = std::make_unique<CReaderView>(m_doc.get(), m_frame.get());
        m_view->resize(800, 600);
        m_view->show();
    }
    void cleanup()
    {
        m_view.reset();
        m_doc.reset();
        m_frame.reset();
        m_prompt.reset();
    }

    // Two turns before the first page came: the first page is never delivered nor painted; what
    // is painted is the second, as a synchronous load paints it.
    void supersededAnswerIsNotPainted()
    {
        Open(m_book);
        QVERIFY(m_view->Core().Loader());
        QSignalSpy delivered(m_view->Core().Loader(), &CPageLoader::PageLoaded);
        m_view->OnCommand(ID_NEXT);
        m_view->OnCommand(ID_NEXT);
        QVERIFY(m_view->Core().Waiting());
        QVERIFY(m_view->WaitForPage());
        QCOMPARE(delivered.count(), 1);
        QCOMPARE(delivered.at(0).at(0).value<LoadedPage>().request.entry, QString("T00002_00.WQP"));
        QCOMPARE(m_view->Core().ShownEntry(), QString("T00002_00.WQP"));
        const QImage shown = m_view->viewport()->grab().toImage();
        QCOMPARE(m_view->property("shownEntry").toString(), QString("T00002_00.WQP"));
        QCOMPARE(shown, SynchronousFrame(m_book, "T00002_00.WQP"));
        QCOMPARE(m_frame->texts.value(PANE_PAGE), QString("正文第2页"));
    }

    // A page scaled and finished on a worker (the optimised display, the paper image) paints
    // pixel for pixel as the view paints a page it scaled itself.
    void finishedOnAWorkerPaintsAsTheView_data()
    {
        QTest::addColumn<bool>("optimised");
        QTest::addColumn<bool>("paper");
        QTest::newRow("plain") << false << false;
        QTest::newRow("optimised") << true << false;
        QTest::newRow("paper") << false << true;
        QTest::newRow("optimised on paper") << true << true;
    }
    void finishedOnAWorkerPaintsAsTheView()
    {
        QFETCH(bool, optimised);
        QFETCH(bool, paper);
        Open(m_book);
        m_view->Core().SetOptimised(optimised);
        m_view->Core().SetPaper(paper);
        QVERIFY(!paper || !m_view->State().settings.background.isEmpty());
        m_view->viewport()->grab();
        const int scaled = m_view->PageView()->ScaledPages();
        m_view->OnCommand(ID_NEXT);
        QVERIFY(m_view->WaitForPage());
        QCOMPARE(m_view->viewport()->grab().toImage(),
                 SynchronousFrame(m_book, "T00001_00.WQP", optimised, paper));
        // Nothing was scaled on the GUI thread: the worker's page was painted as it came.
        QCOMPARE(m_view->PageView()->ScaledPages(), scaled);
    }

    // The first page of a book, asked for before the view has laid any page out, comes scaled
    // and finished for the layout it gets: its first paint scales nothing and shows what a
    // synchronous load shows.
    void firstPageComesScaledForItsLayout_data()
    {
        QTest::addColumn<bool>("optimised");
        QTest::addColumn<bool>("paper");
        QTest::newRow("plain") << false << false;
        QTest::newRow("optimised on paper") << true << true;
    }
    void firstPageComesScaledForItsLayout()
    {
        QFETCH(bool, optimised);
        QFETCH(bool, paper);
        m_view->Core().SetOptimised(optimised);
        m_view->Core().SetPaper(paper);
        QVERIFY(m_view->State().dest.isEmpty());
        Open(m_book);
        const QImage shown = m_view->viewport()->grab().toImage();
        QCOMPARE(m_view->PageView()->ScaledPages(), 0);
        // The same first page as the view scales it itself, with the same display options.
        QCOMPARE(shown, SynchronousFrame(m_book, Position(), optimised, paper, true));
    }

    // The paper switched off and on again: each time the page on screen follows (the decoded
    // page is the same, its finished display image is not).
    void paperFollowsItsSwitch()
    {
        Open(m_book);
        m_view->OnCommand(ID_NEXT);
        QVERIFY(m_view->WaitForPage());
        QVERIFY(m_view->State().paper);
        const QImage onPaper = m_view->viewport()->grab().toImage();
        m_view->OnCommand(ID_HAS_BACKGROUND);
        QVERIFY(m_view->WaitForPage());
        const QImage plain = m_view->viewport()->grab().toImage();
        QVERIFY(plain != onPaper);
        QCOMPARE(plain, SynchronousFrame(m_book, "T00001_00.WQP", false, false));
        m_view->OnCommand(ID_HAS_BACKGROUND);
        QVERIFY(m_view->WaitForPage());
        QCOMPARE(m_view->viewport()->grab().toImage(), onPaper);
    }

    // A jump to a page nothing was decoded of: the page comes scaled and finished, and the view
    // paints it as it came.
    // Reopening a book shows the page it was left on, turned and fitted as it was, although the
    // page arrives after the view has been reset.
    void reopenedBookResumesPageModeAndTurns()
    {
        Open(m_book);
        m_view->GoToPage("T00003_00.WQP");
        QVERIFY(m_view->WaitForPage());
        m_view->OnCommand(ID_PAGE);
        m_view->OnCommand(ID_ROTATE);
        const int turned = m_view->Core().Rotation();
        QVERIFY(turned != 0);
        m_doc->Save();
        Open(m_book);
        QCOMPARE(m_doc->Book()->CurrentImageEntry(), QString("T00003_00.WQP"));
        QVERIFY(m_view->State().fitPage);
        QCOMPARE(m_view->Core().Rotation(), turned);
    }

    void coldJumpPaintsWhatCame()
    {
        Open(m_book);
        m_view->viewport()->grab();
        QVERIFY(m_view->Core().Loader()->WaitForIdle(30000));
        QCoreApplication::processEvents();
        m_view->Core().Loader()->Cache().Clear();
        const int scaled = m_view->PageView()->ScaledPages();
        m_view->GoToPage("T00004_00.WQP");
        QVERIFY(m_view->WaitForPage());
        m_view->viewport()->grab();
        QCOMPARE(m_view->property("shownEntry").toString(), QString("T00004_00.WQP"));
        QCOMPARE(m_view->PageView()->ScaledPages(), scaled);
    }

    // While the next page loads the view shows the page it showed, with its layer.
    void waitingKeepsThePageOnDisplay()
    {
        const QString path = Copy(m_book, "keep.hvx");
        Open(path);
        m_view->OnCommand(ID_NEXT);
        QVERIFY(m_view->WaitForPage());
        m_view->OnCommand(ID_NOTES_RECT);
        Drag(OnPage(0.2, 0.2), OnPage(0.6, 0.5));
        const QImage before = m_view->viewport()->grab().toImage();
        m_view->OnCommand(ID_NEXT);
        QVERIFY(m_view->Core().Waiting());
        QCOMPARE(m_view->viewport()->grab().toImage(), before);
        QCOMPARE(m_view->Core().ShownEntry(), QString("T00001_00.WQP"));
        QVERIFY(m_view->WaitForPage());
        QVERIFY(m_view->viewport()->grab().toImage() != before);
    }

    // A page that is there but cannot be decoded, reached by a walk, ends as a missing page with
    // one message, exactly as when it failed to load inside the walk.
    void decodeFailureEndsAsMissingPageOnce_data()
    {
        QTest::addColumn<bool>("pdf");
        QTest::newRow("image page") << false;
        QTest::newRow("PDF page") << true;
    }
    void decodeFailureEndsAsMissingPageOnce()
    {
        QFETCH(bool, pdf);
        Open(pdf ? m_damagedPdf : m_damaged);
        m_view->OnCommand(ID_NAVIGATOR_TEXT);
        QVERIFY(m_view->WaitForPage());
        QCOMPARE(Position(), QString("T00001_00.WQP"));
        m_view->OnCommand(ID_NEXT);
        QVERIFY(m_view->WaitForPage());
        QCOMPARE(Position(), QString("T00002_00.WQP")); // the position stays on the page
        QVERIFY(!m_view->Core().Shown().pageShown);
        // The page is there but cannot be drawn: not a missing page.
        QCOMPARE(m_frame->texts.value(PANE_PAGE), QString("页面无法显示"));
        QCOMPARE(Book().MissingPageCount(), 1);
        QCOMPARE(m_prompt->Shown().size(), 1);
        QCOMPARE(m_prompt->Shown().at(0), PageFailureText(pdf ? CPagewrightImage::ErrorPdfDamaged
                                                              : CPagewrightImage::ErrorUnknownFormat, 2));
        // Nothing of the page before stays to be rendered or selected in its place.
        QVERIFY(!Book().PdfPage());
        QVERIFY(!Book().GetCharList() || Book().GetCharList()->Chars().isEmpty());
        m_view->OnCommand(ID_TOOLS_GRAY); // loads the page again: no second message
        QVERIFY(m_view->WaitForPage());
        QCOMPARE(m_prompt->Shown().size(), 1);
        QCOMPARE(Book().MissingPageCount(), 1);
        m_view->OnCommand(ID_NEXT);
        QVERIFY(m_view->WaitForPage());
        QCOMPARE(Position(), QString("T00003_00.WQP"));
        QVERIFY(m_view->Core().Shown().pageShown);
        QCOMPARE(Book().MissingPageCount(), 0);
        QCOMPARE(m_frame->texts.value(PANE_PAGE), QString("正文第3页"));
    }

    // A layer drawn on a page, then turns on before the next page arrived, and back: the layer is
    // stored once as drawn and comes back whole.
    void layerComesBackAfterTurningWhileLoading_data()
    {
        QTest::addColumn<QList<int>>("turns");
        QTest::newRow("on and back") << QList<int>{ID_NEXT, ID_BACK};
        QTest::newRow("on, on, back, back") << QList<int>{ID_NEXT, ID_NEXT, ID_BACK, ID_BACK};
        QTest::newRow("on, then go to it") << QList<int>{ID_NEXT, ID_NAVIGATOR_TEXT};
    }
    void layerComesBackAfterTurningWhileLoading()
    {
        QFETCH(QList<int>, turns);
        const QString path = Copy(m_book, "layer.hvx");
        Open(path);
        m_view->OnCommand(ID_NEXT);
        QVERIFY(m_view->WaitForPage());
        QCOMPARE(Position(), QString("T00001_00.WQP"));
        m_view->OnCommand(ID_NOTES_RECT);
        Drag(OnPage(0.2, 0.2), OnPage(0.6, 0.5));
        QCOMPARE(Layer()->Count(), 1);
        for (int id : turns)
            m_view->OnCommand(id); // no page arrives in between
        QVERIFY(m_view->WaitForPage());
        QCOMPARE(Position(), QString("T00001_00.WQP"));
        QVERIFY(Layer());
        QCOMPARE(Layer()->Count(), 1);
        QCOMPARE(Layer()->Object(0)->GetKind(), CAnnObject::Rectangle);
        CZipArchive& archive = *Book().PackageArchive();
        for (const QString& name : archive.EntryNames())
            if (name.endsWith(".ANN", Qt::CaseInsensitive))
                QCOMPARE(name, QString("T00001_00.ANN"));
        m_doc->OnCloseDocument();
        CZipArchive stored;
        QByteArray bytes;
        QVERIFY(stored.Open(path, CZipArchive::OpenMode::ReadOnly));
        QCOMPARE(stored.ExtractFile("T00001_00.ANN", bytes), 1);
        QCOMPARE(CAnnContainer::LoadFromMemory(bytes)->Count(), 1);
    }

    // Reading the neighbours ahead moves nothing, counts no attempt and stores nothing.
    void readingAheadChangesNothing()
    {
        const QString path = Copy(m_book, "ahead.hvx");
        const QByteArray before = Digest(path);
        Open(path);
        for (int i = 0; i < 3; ++i)
        {
            m_view->OnCommand(ID_NEXT);
            QVERIFY(m_view->WaitForPage());
            QVERIFY(m_view->Core().Loader()->WaitForIdle(30000));
            QCoreApplication::processEvents();
        }
        QCOMPARE(Position(), QString("T00003_00.WQP"));
        QCOMPARE(Book().MissingPageCount(), 0);
        // The neighbours were read ahead: both are in the decoded-page cache.
        CPageCache& cache = m_view->Core().Loader()->Cache();
        const QString book = Book().PageSource();
        QVERIFY(cache.Contains(PageKey{book, "T00004_00.WQP", 96}));
        QVERIFY(cache.Contains(PageKey{book, "T00002_00.WQP", 96}));
        QCOMPARE(Book().PackageArchive()->PendingChangeCount(), 0);
        m_doc->OnCloseDocument();
        QCOMPARE(Digest(path), before);
    }
};

QTEST_MAIN(TestPagePipeline)
#include "tst_pagepipeline.moc"
