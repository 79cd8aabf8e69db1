#include <QSettings>
#include <QtTest>

#include "book/CBook.h"
#include "base/PageRequest.h"
#include "document/CReaderDoc.h"
#include "base/CReaderSettings.h"
#include "document/CReadingPositions.h"
#include "kit/CommandIds.h"
#include "tests/support/CPackageBuilder.h"
#include "tests/support/CQuietFrameLink.h"
#include "tests/support/CScriptedPrompt.h"
#include "view/CImageBookView.h"
#include "view/CNightMode.h"
#include "view/CPageViewCore.h"
#include "view/CReaderView.h"
#include "view/CScaledPageCache.h"
#include "tests/support/TestProfile.h"

namespace
{
// Remembers the slider position for the view to read back; -1 until one is set.
class CQuietFrame final : public CQuietFrameLink
{
public:
    void ShowStatusMessage(const QString&) override {}
    void SetSliderPosition(int position) override { slider = position; }
    int SliderPosition() const override { return slider; }
    int slider = -1;
};

// A single-colour image, so one sampled pixel can stand for the whole.
QImage Filled(QSize size, QRgb colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}
} // namespace

// "夜间模式": lightness turned over with hues kept, on the workers and in the view's own scaling,
// never on the stored page.
class TestNightMode : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;

private Q_SLOTS:
    void initTestCase()
    {
        UseTestProfile(m_home);
    }

    // The rows agree with adding 255 - (max + min) to each channel. For (120, 60, 0) that is 255 -
    // 120 = 135, giving (255, 195, 135); for (200, 220, 250) it is -195, giving (5, 25, 55). The
    // results run from 255 - max to 255 - min, so nothing needs clamping, and equal shifts keep
    // the hue. Pure red has a shift of 0 and stays as it is.
    void lightnessTurnsOverHueStays_data()
    {
        QTest::addColumn<QRgb>("in");
        QTest::addColumn<QRgb>("out");
        QTest::newRow("white paper") << qRgb(255, 255, 255) << qRgb(0, 0, 0);
        QTest::newRow("black print") << qRgb(0, 0, 0) << qRgb(255, 255, 255);
        QTest::newRow("light grey") << qRgb(200, 200, 200) << qRgb(55, 55, 55);
        QTest::newRow("pure red") << qRgb(255, 0, 0) << qRgb(255, 0, 0);
        QTest::newRow("dark orange") << qRgb(120, 60, 0) << qRgb(255, 195, 135);
        QTest::newRow("pale blue") << qRgb(200, 220, 250) << qRgb(5, 25, 55);
    }
    void lightnessTurnsOverHueStays()
    {
        QFETCH(QRgb, in);
        QFETCH(QRgb, out);
        QImage image = Filled(QSize(3, 2), in);
        CNightMode::Apply(image);
        // The last pixel of the 3 x 2 image, so stopping short of the final row or column would
        // show.
        QCOMPARE(image.pixel(2, 1), out);
        // Checks the table row itself; greys have no hue and give -1 on both sides.
        QCOMPARE(QColor(out).hslHue(), QColor(in).hslHue());
    }

    // Turned over twice every pixel comes back exactly, which a cut of a night rendering uses.
    void twiceGivesThePageBack()
    {
        QImage image(256, 64, QImage::Format_RGB32);
        // Red runs through all 256 values in each row while green and blue vary with both
        // coordinates, which mixes the order and spread of the channels.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qRgb(x, (x * 7 + y * 13) % 256, (y * 29 + x * 3) % 256));
        QImage twice = image;
        CNightMode::Apply(twice);
        // Without this an Apply() that did nothing would pass.
        QVERIFY(twice != image);
        CNightMode::Apply(twice);
        QCOMPARE(twice, image);
    }

    // The cached scaled page is told apart by night mode; the page bitmap is never changed.
    void cacheKeyHoldsNight()
    {
        const QImage page = Filled(QSize(40, 40), qRgb(255, 255, 255));
        CScaledPageCache cache;
        QCOMPARE(cache.Get(page, QSize(20, 20), 0, false, QImage(), QImage(), false).pixel(5, 5),
                 qRgb(255, 255, 255));
        // Only the night flag differs from the call before, so a key without it would hand back
        // the white page.
        QCOMPARE(cache.Get(page, QSize(20, 20), 0, false, QImage(), QImage(), true).pixel(5, 5), qRgb(0, 0, 0));
        QCOMPARE(cache.ScaleCount(), 2);
        // Asking for day again after night must not return the night copy.
        QCOMPARE(cache.Get(page, QSize(20, 20), 0, false, QImage(), QImage(), false).pixel(5, 5),
                 qRgb(255, 255, 255));
        QCOMPARE(page.pixel(5, 5), qRgb(255, 255, 255));
    }

    // The worker's finishing: night pages take no paper and come out turned over.
    void finisherNightShowsNoPaper()
    {
        const QString paperPath = m_home.filePath("paper.png");
        QVERIFY(Filled(QSize(10, 10), qRgb(128, 128, 128)).save(paperPath));
        PageRequest request;
        request.background = paperPath;
        QImage day = Filled(QSize(10, 10), qRgb(255, 255, 255));
        CImageBookView::Finish(day, request);
        QCOMPARE(day.pixel(3, 3), qRgb(128, 128, 128));
        // The request still names the paper, so leaving it out is up to Finish(). Grey paper of
        // 128 turned over would give 127, not the black expected here.
        request.options = PageRequest::Night;
        QImage night = Filled(QSize(10, 10), qRgb(255, 255, 255));
        CImageBookView::Finish(night, request);
        QCOMPARE(night.pixel(3, 3), qRgb(0, 0, 0));
    }

    // The command turns it on and off, the profile remembers it, a new view starts with it, and
    // the page bitmap that printing and cutting use stays as stored.
    void commandRemembersAndLeavesThePage()
    {
        const QString book = m_home.filePath("book.hvx");
        QVERIFY(CPackageBuilder().Sections(1, 0, 0, 1, 2, 0, 1, 0).PageImages(QSize(300, 400)).Write(book));
        QFile::remove(CReadingPositions::DefaultFile());
        CReaderSettings::WriteNightMode(false);
        CReaderSettings::WriteBackgroundEnabled(false); // the page's own pixels by day
        CScriptedPrompt prompt;
        CReaderDoc doc;
        CQuietFrame frame;
        {
            CReaderView view(&doc, &frame);
            view.resize(800, 600);
            view.show();
            doc.OnOpenDocument(book);
            doc.UpdateAllViews();
            QVERIFY(view.WaitForPage());
            QVERIFY(!view.StateOf(ID_VIEW_NIGHT).checked);
            const QImage stored = view.Core().FullPage();
            QVERIFY(!stored.isNull());
            const QPoint corner = view.State().dest.topLeft() - view.ScrollPosition() + QPoint(3, 3);
            const QRgb dayPixel = view.viewport()->grab().toImage().pixel(corner);
            QVERIFY(view.OnCommand(ID_VIEW_NIGHT));
            QVERIFY(view.WaitForPage());
            QVERIFY(view.StateOf(ID_VIEW_NIGHT).checked);
            QVERIFY(CReaderSettings::NightMode());
            const QRgb nightPixel = view.viewport()->grab().toImage().pixel(corner);
            QCOMPARE(qGray(nightPixel), 255 - qGray(dayPixel));
            // Night mode is the screen's only: the page itself is unchanged.
            QCOMPARE(view.Core().FullPage(), stored);
        }
        {
            CReaderView again(&doc, &frame);
            QVERIFY(again.StateOf(ID_VIEW_NIGHT).checked);
            QVERIFY(again.OnCommand(ID_VIEW_NIGHT));
            QVERIFY(!CReaderSettings::NightMode());
        }
    }
};

QTEST_MAIN(TestNightMode)
#include "tst_nightmode.moc"
