/*
 * Checks CPageLayout with plain numbers: each test fills an Input through Page(), switches on the
 * mode it wants, passes it to the static Compute() and compares the rectangle, bars, scroll size
 * and zoom level that come back. The conversions between levels, percentages and scales are
 * checked directly from tables, as is the swap of a page's sides. No state is shared between
 * tests, so their order does not matter.
 */
#include <QtTest>

#include "view/CPageLayout.h"

// The layout arithmetic of the four size modes.
class TestPageLayout : public QObject
{
    Q_OBJECT

    static CPageLayout::Input Page(float w, float h, QSize area)
    {
        CPageLayout::Input in;
        in.width = w;
        in.height = h;
        in.area = area;
        // The tall-page test depends on this extent: an area 816 wide leaves 800 beside the bar.
        in.barExtent = 16;
        // With a step of 10, level n means 100 + 10n percent, so level 10 is 200 %.
        in.scaleStep = 10;
        return in;
    }

private Q_SLOTS:
    void levels_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("highest");
        QTest::addColumn<int>("lowest");
        QTest::addColumn<int>("lowestPercent");
        // 100 + 20 * 10 = 300 % at the top; one level below -9 would be 0 %. With step 20 the same
        // limit falls at -4, since -5 would give 0 %.
        QTest::newRow("step 10") << 10 << 20 << -9 << 10;
        QTest::newRow("step 20") << 20 << 10 << -4 << 20;
    }
    void levels()
    {
        QFETCH(int, step);
        QFETCH(int, highest);
        QFETCH(int, lowest);
        QFETCH(int, lowestPercent);
        QCOMPARE(CPageLayout::HighestLevel(step), highest);
        QCOMPARE(CPageLayout::LowestLevel(step), lowest);
        QCOMPARE(CPageLayout::ZoomPercent(highest, step), 300);
        QCOMPARE(CPageLayout::ZoomPercent(lowest, step), lowestPercent);
    }

    void fittedLevel_data()
    {
        QTest::addColumn<float>("scale");
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("level");
        // The f suffix matters: QTest requires the streamed type to match the column's type, and a
        // plain 1.37 is a double.
        QTest::newRow("1.37 step 10") << 1.37f << 10 << 3;
        // -5 / 10 is -0.5, which truncates to 0; rounding down would give -1.
        QTest::newRow("0.95 step 10") << 0.95f << 10 << 0;
        QTest::newRow("0.5 step 10") << 0.5f << 10 << -5;
        QTest::newRow("1.37 step 20") << 1.37f << 20 << 1;
        // 199 / 20 is 9.95, so the level stays at 9, one short of the highest.
        QTest::newRow("2.99 step 20") << 2.99f << 20 << 9;
    }
    void fittedLevel()
    {
        QFETCH(float, scale);
        QFETCH(int, step);
        QFETCH(int, level);
        QCOMPARE(CPageLayout::LevelOfScale(scale, step), level);
    }

    void fitWidthSetsLevelFromScale()
    {
        // 1370 pixels wide in a 1000-pixel page: scale 1.37, level 3, zoom-in continues at 140 %.
        CPageLayout::Input in = Page(1000, 400, QSize(1370, 800));
        in.fitWidth = true;
        const CPageLayout::Result r = CPageLayout::Compute(in);
        QVERIFY(!r.vBar);
        QCOMPARE(r.dest, QRect(0, 0, 1370, 548));
        QCOMPARE(r.scale, 3);
        QCOMPARE(CPageLayout::ZoomPercent(r.scale + 1, 10), 140);
    }

    void fitWidthTallPageGetsAVerticalBar()
    {
        // At the full 816 the page would be 1632 high, more than 600, so the bar is needed and the
        // width is fitted again without it.
        CPageLayout::Input in = Page(1000, 2000, QSize(816, 600));
        in.fitWidth = true;
        const CPageLayout::Result r = CPageLayout::Compute(in);
        QVERIFY(r.vBar);
        QVERIFY(!r.hBar);
        QCOMPARE(r.client.width(), 800);
        QCOMPARE(r.dest, QRect(0, 0, 800, 1600));
        QCOMPARE(r.scrollSize, QSize(800, 1600));
        QCOMPARE(r.fScale, 0.8f);
        // The exact quotient would be -2, but 0.8f lies slightly above 0.8, so the result falls
        // just short of -2 and truncates to -1.
        QCOMPARE(r.scale, -1); // (0.8 - 1) * 100 / 10, truncated toward zero
    }

    void fitPageCentres_data()
    {
        QTest::addColumn<QSize>("page");
        QTest::addColumn<QSize>("area");
        QTest::addColumn<QRect>("dest");
        // The smaller ratio wins: min(1000 / 500, 500 / 1000) = 0.5 gives 250 x 500, and (1000 -
        // 250) / 2 = 375 on the left.
        QTest::newRow("wide window") << QSize(500, 1000) << QSize(1000, 500) << QRect(375, 0, 250, 500);
        QTest::newRow("tall window") << QSize(1000, 500) << QSize(500, 1000) << QRect(0, 375, 500, 250);
    }
    void fitPageCentres()
    {
        QFETCH(QSize, page);
        QFETCH(QSize, area);
        QFETCH(QRect, dest);
        CPageLayout::Input in = Page(page.width(), page.height(), area);
        in.fitPage = true;
        in.fitWidth = true; // whole page wins
        const CPageLayout::Result r = CPageLayout::Compute(in);
        QCOMPARE(r.dest, dest);
        QVERIFY(!r.hBar && !r.vBar);
        QCOMPARE(r.scrollSize, area);
        QCOMPARE(r.fScale, 0.5f);
        QCOMPARE(r.containerOffset, QPointF(dest.topLeft()));
    }

    void normalModeCentresSmallPage()
    {
        CPageLayout::Input in = Page(400, 300, QSize(1000, 800));
        in.scale = 0;
        const CPageLayout::Result r = CPageLayout::Compute(in);
        QCOMPARE(r.dest, QRect(300, 250, 400, 300));
        QVERIFY(!r.hBar && !r.vBar);
        QCOMPARE(r.fScale, 1.0f);
    }

    void normalModeLargePageScrolls()
    {
        CPageLayout::Input in = Page(1000, 1000, QSize(800, 600));
        in.scale = 10; // 200 %
        in.scrollPos = QPoint(30, 40);
        const CPageLayout::Result r = CPageLayout::Compute(in);
        // The rectangle ignores the scroll position; scrolling shows up only in containerOffset,
        // as its negative.
        QCOMPARE(r.dest, QRect(0, 0, 2000, 2000));
        QVERIFY(r.hBar && r.vBar);
        QCOMPARE(r.scrollSize, QSize(2000, 2000));
        QCOMPARE(r.containerOffset, QPointF(-30, -40));
        QCOMPARE(r.fScale, 2.0f);
        QCOMPARE(r.scale, 10);
    }

    void sameSizeScalesToReference()
    {
        // A page half as wide as the reference page is shown at scale 2.
        CPageLayout::Input in = Page(300, 400, QSize(1000, 1000));
        in.sameSize = true;
        in.reference = QSize(600, 800);
        in.scale = 4; // ignored in same size
        const CPageLayout::Result r = CPageLayout::Compute(in);
        QCOMPARE(r.fScale, 2.0f);
        QCOMPARE(r.dest.size(), QSize(600, 800));
        // The level is derived from the resulting scale, (2 - 1) * 100 / 10 = 10, and replaces the
        // 4 passed in.
        QCOMPARE(r.scale, 10);
    }

    void perspective_data()
    {
        QTest::addColumn<int>("perspective");
        QTest::addColumn<QSize>("displayed");
        for (int p = 1; p <= 8; ++p)
        {
            const bool swapped = p == 4 || p == 5 || p == 7 || p == 8;
            QTest::addRow("perspective %d", p) << p << (swapped ? QSize(300, 200) : QSize(200, 300));
        }
    }
    void perspective()
    {
        QFETCH(int, perspective);
        QFETCH(QSize, displayed);
        QCOMPARE(CPageLayout::DisplayedSize(QSize(200, 300), perspective), displayed);
    }
};

// No application object is created, so a test added here cannot use widgets or an event loop.
QTEST_APPLESS_MAIN(TestPageLayout)
#include "tst_pagelayout.moc"
