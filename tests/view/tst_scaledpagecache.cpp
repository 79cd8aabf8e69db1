/*
 * Checks a page cache and two pixel operations on small images of one colour, so the expected
 * results can be worked out by hand. Cache behaviour is observed through a running count of
 * scalings, while the blending and darkening cases read single pixels back. Each case builds its
 * own images, so none depends on what another left behind.
 */
#include <QtTest>

#include "view/CScaledPageCache.h"

// The page as painted: scaled once per (page, size, rotation, mode, background), blended with
// the paper.
class TestScaledPageCache : public QObject
{
    Q_OBJECT

    static QImage Filled(QSize size, QRgb colour)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        return image;
    }

private Q_SLOTS:
    void scalesOncePerKey()
    {
        CScaledPageCache cache;
        QImage page = Filled(QSize(400, 600), qRgb(255, 255, 255));
        const QImage paper = Filled(QSize(200, 300), qRgb(240, 230, 200));
        QCOMPARE(cache.Get(page, QSize(200, 300), 0, false, QImage()).size(), QSize(200, 300));
        cache.Get(page, QSize(200, 300), 0, false, QImage());
        QCOMPARE(cache.ScaleCount(), 1);
        // Each of the next four calls changes one more part of the key and keeps the earlier
        // changes, which takes the count from 1 to 5.
        cache.Get(page, QSize(200, 300), 1, false, QImage()); // rotation
        cache.Get(page, QSize(200, 300), 1, true, QImage());  // display mode
        cache.Get(page, QSize(200, 300), 1, true, paper);     // background
        cache.Get(page, QSize(201, 300), 1, true, paper);     // size
        QCOMPARE(cache.ScaleCount(), 5);
        page.setPixel(0, 0, qRgb(0, 0, 0)); // a modified page is another page
        cache.Get(page, QSize(201, 300), 1, true, paper);
        QCOMPARE(cache.ScaleCount(), 6);
        QVERIFY(cache.Get(page, QSize(8000, 8000), 0, false, QImage()).isNull()); // too large to cache
    }

    void multiply_data()
    {
        QTest::addColumn<QRgb>("page");
        QTest::addColumn<QRgb>("paper");
        QTest::addColumn<QRgb>("result");
        QTest::newRow("white shows the paper") << qRgb(255, 255, 255) << qRgb(240, 230, 200) << qRgb(240, 230, 200);
        QTest::newRow("black stays black") << qRgb(0, 0, 0) << qRgb(240, 230, 200) << qRgb(0, 0, 0);
        QTest::newRow("white paper changes nothing") << qRgb(12, 128, 200) << qRgb(255, 255, 255)
                                                     << qRgb(12, 128, 200);
        // Each channel is the product divided by 255: red 128 * 128 / 255 gives 64, green 128 *
        // 255 / 255 stays 128, blue 128 * 0 gives 0.
        QTest::newRow("halves") << qRgb(128, 128, 128) << qRgb(128, 255, 0) << qRgb(64, 128, 0);
    }
    void multiply()
    {
        QFETCH(QRgb, page);
        QFETCH(QRgb, paper);
        QFETCH(QRgb, result);
        QImage target = Filled(QSize(7, 3), page);
        CScaledPageCache::Multiply(target, Filled(QSize(7, 3), paper));
        // The target is changed in place. Checking the last pixel as well as the first shows up a
        // loop that ends before the seventh column or the third row.
        QCOMPARE(target.pixel(6, 2), result);
        QCOMPARE(target.pixel(0, 0), result);
    }

    void favourBlackDarkensMiddleTones()
    {
        // Red is a middle tone that must darken but stay above 40; green and blue are the two ends
        // of the range and must not move.
        QImage image = Filled(QSize(2, 2), qRgb(128, 0, 255));
        CScaledPageCache::FavourBlack(image);
        const QRgb p = image.pixel(1, 1);
        QVERIFY(qRed(p) < 128 && qRed(p) > 40);
        QCOMPARE(qGreen(p), 0);
        QCOMPARE(qBlue(p), 255);
    }
};

QTEST_APPLESS_MAIN(TestScaledPageCache)
#include "tst_scaledpagecache.moc"
