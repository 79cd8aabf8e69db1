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

    // The paper scaled as it goes: the same as multiplying by the paper scaled first (or stretched
    // across first), a smooth stretch (within a step of Qt's smooth scale, a plain paper plain to
    // the edges), and no change at the paper's own size.
    void multiplyScaledStretchesThePaper_data()
    {
        QTest::addColumn<QSize>("paper");
        QTest::addColumn<QSize>("page");
        QTest::addColumn<double>("meanBound");
        // Down, a blend of two pixels is no area average: a fine grain differs more.
        QTest::newRow("up, as a paper behind a page") << QSize(60, 85) << QSize(191, 269) << 1.5;
        QTest::newRow("down") << QSize(300, 200) << QSize(97, 61) << 6.0;
        QTest::newRow("one pixel of paper") << QSize(1, 1) << QSize(5, 9) << 0.0;
        QTest::newRow("its own size") << QSize(40, 30) << QSize(40, 30) << 0.0;
    }
    void multiplyScaledStretchesThePaper()
    {
        QFETCH(QSize, paper);
        QFETCH(QSize, page);
        QFETCH(double, meanBound);
        // A paper with a grain, and a page with a print across it.
        QImage grain(paper, QImage::Format_RGB32);
        for (int y = 0; y < paper.height(); ++y)
            for (int x = 0; x < paper.width(); ++x)
                grain.setPixel(x, y, qRgb(200 + (x * 7 + y * 3) % 50, 190 + (x * y) % 60, 150 + (x + 2 * y) % 90));
        QImage target = Filled(page, qRgb(255, 255, 255));
        for (int y = 0; y < page.height(); y += 3)
            for (int x = 0; x < page.width(); ++x)
                target.setPixel(x, y, qRgb(x % 256, 40, 90));
        QImage expected = target;
        const QImage scaled = CScaledPageCache::PaperScaled(grain, page);
        QCOMPARE(scaled.size(), page);
        CScaledPageCache::Multiply(expected, scaled);
        QImage byStretched = target;
        CScaledPageCache::MultiplyScaled(target, grain);
        QVERIFY(target == expected);
        // Stretched across once for many pages, the same.
        const QImage stretched = CScaledPageCache::PaperStretched(grain, page.width());
        QCOMPARE(stretched.size(), QSize(page.width(), paper.height()));
        CScaledPageCache::MultiplyScaled(byStretched, stretched);
        QVERIFY(byStretched == expected);
        if (paper == page)
            QVERIFY(scaled == grain);
        const QImage qt = grain.scaled(page, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        double sum = 0;
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x)
            {
                const QRgb a = scaled.pixel(x, y), b = qt.pixel(x, y);
                sum += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
            }
        const double mean = sum / (3.0 * page.width() * page.height());
        QVERIFY2(mean <= meanBound, qPrintable(QString::number(mean)));
        const QImage plain = CScaledPageCache::PaperScaled(Filled(paper, qRgb(240, 230, 200)), page);
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x)
                if (plain.pixel(x, y) != qRgb(240, 230, 200))
                    QFAIL(qPrintable(QString("(%1, %2)").arg(x).arg(y)));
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
