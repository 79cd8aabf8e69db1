/*
 * Builds a package whose page T00002_00 already carries an annotation layer of a given version,
 * tries to draw a rectangle on it through the reader view, and reads the stored entry back once
 * the book has closed. Both data rows go through the same mouse steps; only the expected result
 * differs. In the refused row the entry must stay as it was, in the other it must gain the
 * rectangle and still hold the circle.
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
// Keeps each status text in order, so the test can ask whether the refusal was shown at some
// point, not only last.
class CStatusFrame final : public CQuietFrameLink
{
public:
    void ShowStatusMessage(const QString& text) override { shown << text; }
    QStringList shown;
};

// An element this reader has no object for: it stays in the stored text but is not counted in the
// loaded layer.
const QByteArray kCircle = "<Circle Color=\"#123456\" Width=\"2\" X=\"50\" Y=\"60\" R=\"20\"/>";
const QByteArray kLine = "<Line Color=\"#00FF00\" Width=\"2\" X1=\"10\" Y1=\"20\" X2=\"110\" Y2=\"20\"/>";
} // namespace

// A layer written by a later version of the reader is never lost to an edit here: one of a later
// major version cannot be annotated at all, one of a later minor version keeps the elements this
// reader does not know.
class TestNewerLayer : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;

    static QByteArray Document(const char* version)
    {
        return QByteArray("<?xml version='1.0' encoding='UTF-8'?>\n<Annotations Version=\"") + version + "\">\n\t" +
               kCircle + "\n\t" + kLine + "\n</Annotations>";
    }
    // Returns empty bytes when the package does not open or the entry cannot be extracted, so the
    // caller checks for empty before using the result as a reference.
    static QByteArray Entry(const QString& package, const char* name)
    {
        CZipArchive archive;
        QByteArray bytes;
        if (!archive.Open(package, CZipArchive::OpenMode::ReadOnly) || archive.ExtractFile(name, bytes) != 1)
            return {};
        return bytes;
    }

private Q_SLOTS:
    void initTestCase()
    {
        UseTestProfile(m_home);
    }

    void drawnOn_data()
    {
        QTest::addColumn<QByteArray>("version");
        QTest::newRow("later major version") << QByteArray("2.0");
        QTest::newRow("later minor version") << QByteArray("1.7");
    }
    void drawnOn()
    {
        QFETCH(QByteArray, version);
        const bool refused = version.startsWith('2');
        QFile::remove(CReadingPositions::DefaultFile());
        const QString path = m_home.filePath("book-" + version + ".hvx");
        QVERIFY(CPackageBuilder()
                    .Sections(1, 0, 0, 1, 3, 0, 1, 0)
                    .PageImages(QSize(300, 400))
                    .Entry("T00002_00.ANN", Document(version.constData()))
                    .Write(path));
        const QByteArray before = Entry(path, "T00002_00.ANN");
        QVERIFY(!before.isEmpty());
        CScriptedPrompt prompt;
        {
            CReaderDoc doc;
            CStatusFrame frame;
            CReaderView view(&doc, &frame);
            view.resize(800, 600);
            view.show();
            doc.OnOpenDocument(path);
            doc.UpdateAllViews();
            QVERIFY(view.WaitForPage());
            view.GoToPage("T00002_00.WQP");
            QVERIFY(view.WaitForPage());
            QCOMPARE(view.StateOf(ID_NOTES_RECT).enabled, !refused);
            QCOMPARE(frame.shown.contains(QString::fromUtf8("此页批注由较新版本创建，本程序不能修改")), refused);
            // Sent in the refused row too, where the command is disabled: the drag that follows
            // must then leave the stored layer unchanged.
            view.OnCommand(ID_NOTES_RECT);
            // Mouse events need viewport coordinates, so the scroll offset is taken off dest. On a
            // 300 by 400 dest the drag runs from (60, 80) to (150, 200), measured from its corner.
            const QRect dest = view.State().dest.translated(-view.ScrollPosition());
            const QPoint from = dest.topLeft() + QPoint(dest.width() / 5, dest.height() / 5);
            const QPoint to = dest.topLeft() + QPoint(dest.width() / 2, dest.height() / 2);
            QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, from);
            QTest::mouseMove(view.viewport(), (from + to) / 2);
            QTest::mouseMove(view.viewport(), to);
            QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::NoModifier, to);
            QTRY_VERIFY_WITH_TIMEOUT(!view.JournalPending(), 10000);
            view.GoToPage("T00003_00.WQP");
            QVERIFY(view.WaitForPage());
            // The next page takes notes again.
            QVERIFY(view.StateOf(ID_NOTES_RECT).enabled);
        } // closes and commits
        const QByteArray after = Entry(path, "T00002_00.ANN");
        if (refused)
        {
            QCOMPARE(after, before);
            return;
        }
        // The circle must come back byte for byte and in its place before the line. Of the line
        // only the start of the tag is compared, so its attributes may be written differently.
        QVERIFY2(after.contains("\n\t" + kCircle + "\n\t<Line"), after.constData());
        const auto layer = CAnnContainer::LoadFromMemory(after);
        QVERIFY(layer);
        QCOMPARE(layer->Count(), 2); // the line and the rectangle drawn here
        QVERIFY(prompt.Shown().isEmpty());
    }
};

QTEST_MAIN(TestNewerLayer)
#include "tst_newerlayer.moc"
