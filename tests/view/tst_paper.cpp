#include <QSettings>
#include <QtEndian>
#include <QtTest>

#include "book/CBook.h"
#include "document/CReaderDoc.h"
#include "base/CReaderSettings.h"
#include "document/CReadingPositions.h"
#include "tests/support/CPackageBuilder.h"
#include "tests/support/CQuietFrameLink.h"
#include "tests/support/MappedImagePlugIns.h"
#include "view/CReaderView.h"

namespace
{
// A white 24-bit BMP written by hand: writing any image with Qt's writer loads every image
// plug-in installed, which is what the test looks for.
QByteArray WhiteBmp(int width, int height)
{
    const int stride = (width * 3 + 3) & ~3;
    QByteArray bmp(54 + stride * height, '\0');
    auto put16 = [&](int at, quint16 v) { qToLittleEndian(v, bmp.data() + at); };
    auto put32 = [&](int at, quint32 v) { qToLittleEndian(v, bmp.data() + at); };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(2, quint32(bmp.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, quint32(width));
    put32(22, quint32(height));
    put16(26, 1);
    put16(28, 24);
    put32(34, quint32(stride * height));
    for (int y = 0; y < height; ++y)
        std::fill_n(bmp.data() + 54 + y * stride, width * 3, char(0xff));
    return bmp;
}
// A frame that keeps the status lines shown.
class CStatusFrame : public CQuietFrameLink
{
public:
    void ShowStatusMessage(const QString& text) override { lines.append(text); }
    QStringList lines;
};
} // namespace

// The paper under an image page, as the reader starts with it.
class TestPaper : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_home.filePath("config"));
        QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, m_home.filePath("system"));
        QFile::remove(CReadingPositions::DefaultFile());
    }

    // A white page on paper shows the paper, and reaching the screen took none of Qt's image
    // plug-ins (the paper is a JPEG): loading one at start holds the dynamic loader's lock that
    // the window's threads wait for.
    void paperNeedsNoImagePlugIn()
    {
        const QString book = m_home.filePath("white.hvx");
        QVERIFY(CPackageBuilder()
                    .Sections(0, 0, 0, 1, 1, 0, 0, 0)
                    .Missing("T00001_00.WQP")
                    .Entry("T00001_00.WQP", WhiteBmp(200, 300))
                    .Write(book));
        QVERIFY(MappedImagePlugIns().isEmpty());
        CReaderDoc doc;
        CQuietFrameLink frame;
        CReaderView view(&doc, &frame);
        view.resize(400, 600);
        view.show();
        QVERIFY(view.State().paper);
        doc.OnOpenDocument(book);
        doc.UpdateAllViews();
        QVERIFY(view.WaitForPage());
        const QImage shown = view.viewport()->grab().toImage();
        const QRect page = view.State().dest.translated(-view.ScrollPosition());
        QVERIFY(!page.isEmpty());
        QVERIFY2(shown.pixelColor(page.center()) != QColor(Qt::white), "the white page shows no paper");
        const QStringList plugIns = MappedImagePlugIns();
        QVERIFY2(plugIns.isEmpty(), qPrintable(plugIns.join(", ")));
    }

    // A stored paper whose file has gone (the build folder that first ran was removed) gives way
    // to the bundled paper, with one status line; the choice stays in the profile.
    void missingPaperFallsBackToTheBundledOne()
    {
        const QString gone = m_home.filePath("gone/build-release/share/qvx-reader/background.jpg");
        QSettings profile(QSettings::IniFormat, QSettings::UserScope, QString::fromUtf8("澄页书馆"),
                          QString::fromUtf8("澄页阅读器"));
        profile.setValue("BackGround/Path", gone);
        profile.setValue("BackGround/Set", 1);
        profile.sync();
        const QString book = m_home.filePath("white2.hvx");
        QVERIFY(CPackageBuilder()
                    .Sections(0, 0, 0, 1, 1, 0, 0, 0)
                    .Missing("T00001_00.WQP")
                    .Entry("T00001_00.WQP", WhiteBmp(200, 300))
                    .Write(book));
        CReaderDoc doc;
        CStatusFrame frame;
        CReaderView view(&doc, &frame);
        view.resize(400, 600);
        view.show();
        QCOMPARE(view.State().settings.background, CReaderSettings::DefaultBackground());
        doc.OnOpenDocument(book);
        doc.UpdateAllViews();
        QVERIFY(view.WaitForPage());
        const QImage shown = view.viewport()->grab().toImage();
        const QRect page = view.State().dest.translated(-view.ScrollPosition());
        QVERIFY2(shown.pixelColor(page.center()) != QColor(Qt::white), "the white page shows no paper");
        QTRY_COMPARE(frame.lines.filter(QString::fromUtf8("背景")).size(), 1);
        QVERIFY(frame.lines.filter(QString::fromUtf8("背景")).constFirst().contains(gone));
        QCOMPARE(profile.value("BackGround/Path").toString(), gone);
    }
};

QTEST_MAIN(TestPaper)
#include "tst_paper.moc"
