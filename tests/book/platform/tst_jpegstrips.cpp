#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QtTest>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <jpeglib.h>

#include "book/platform/CPagewrightImage.h"
#include "book/platform/JpegStrips.h"
#include "book/platform/PageImage.h"
#include "tests/support/MappedImagePlugIns.h"

namespace
{
// A page with structure everywhere (so a strip decoded from the wrong rows shows), in colour or
// grey, of any size.
QImage Page(QSize size, QImage::Format format)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    // Bars 5 rows high every 7 rows, each shifted and in another hue. On a page 640 wide the bar
    // at y = 49 starts at x = 637 and is clipped, and the next starts at 728 % 640 = 88. qMax
    // keeps the modulus from being zero.
    for (int y = 0; y < size.height(); y += 7)
        p.fillRect(QRect((y * 13) % qMax(1, size.width()), y, 9, 5), QColor::fromHsv((y * 5) % 360, 200, 180));
    // The diagonal marks the white rows between the bars too.
    p.drawLine(0, 0, size.width() - 1, size.height() - 1);
    p.end();
    return image.convertToFormat(format);
}

QByteArray Jpeg(const QImage& image, bool progressive = false, int dpi = 0, const QString& comment = {})
{
    QImage copy = image;
    if (dpi > 0)
    {
        // QImage counts dots per metre: 300 dpi becomes 11811. With dpi 0 the image keeps the
        // resolution it had.
        copy.setDotsPerMeterX(qRound(dpi / 0.0254));
        copy.setDotsPerMeterY(qRound(dpi / 0.0254));
    }
    if (!comment.isEmpty())
        copy.setText("Description", comment);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "JPEG");
    writer.setQuality(85);
    writer.setProgressiveScanWrite(progressive);
    writer.write(copy);
    return bytes;
}
// The same page encoded by libjpeg itself: Qt's JPEG writer asks every image plug-in installed
// whether it writes the format, which would load them all.
QByteArray LibjpegEncoded(const QImage& image, bool progressive)
{
    // Three bytes a pixel in R, G, B order, as input_components and JCS_RGB declare below; RGB32
    // has four.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    // Starting from null and zero, libjpeg allocates the output itself and leaves it to the caller
    // to free.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(rgb.width());
    info.image_height = JDIMENSION(rgb.height());
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults follow from in_color_space, so that is set first; they would overwrite quality
    // and progression, so those come after.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 85, TRUE);
    if (progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height)
    {
        // libjpeg takes a non-const row but only reads it. Rows are fetched singly because QImage
        // pads each to a multiple of four bytes.
        JSAMPROW row = const_cast<uchar*>(rgb.constScanLine(int(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    // Finishing flushes the last bytes and settles buffer and size, so the copy is made only
    // afterwards.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    const QByteArray bytes(reinterpret_cast<const char*>(buffer), qsizetype(size));
    std::free(buffer);
    return bytes;
}
} // namespace

class TestJpegStrips : public QObject
{
    Q_OBJECT
private slots:
    void asksNoOtherPlugIn();
    void sameAsQt_data();
    void sameAsQt();
    void resolutionAsQtReadsIt_data();
    void resolutionAsQtReadsIt();
    void leavesToQt_data();
    void leavesToQt();
    void pageLoadGivesQtsPixels();
    void oneThreadScaleGivesQtsPixels();
    void decodedToSizeIsASmoothScale_data();
    void decodedToSizeIsASmoothScale();
    void decodedToSizeRefuses_data();
    void decodedToSizeRefuses();
    void manyPagesAtOnceGiveTheSamePixels();
    void pageImageIsAnOrdinaryImage_data();
    void pageImageIsAnOrdinaryImage();
    void reductionKeepsTheSizeAsked_data();
    void reductionKeepsTheSizeAsked();
};

namespace
{
// The mean and largest difference of any channel between two images of one size and format.
std::pair<double, int> Difference(const QImage& a, const QImage& b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    int largest = 0;
    for (int row = 0; row < x.height(); ++row)
    {
        const QRgb* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const QRgb* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            for (const int shift : {0, 8, 16})
            {
                const int d = std::abs(int((p[col] >> shift) & 0xFF) - int((q[col] >> shift) & 0xFF));
                sum += d;
                largest = std::max(largest, d);
            }
    }
    return {sum / (3.0 * x.width() * x.height()), largest};
}
} // namespace

// Telling a page's format from its content made Qt load every image plug-in installed (with
// their libraries) at the first page. Run first, before any other test here loads one.
void TestJpegStrips::asksNoOtherPlugIn()
{
    const QImage page = Page(QSize(1240, 1754), QImage::Format_RGB32);
    // Decoded by libjpeg, and (progressive) by Qt's reader.
    for (const QByteArray& bytes : {LibjpegEncoded(page, false), LibjpegEncoded(page, true)})
    {
        CPagewrightImage loader;
        QImage out;
        QCOMPARE(loader.LoadMemory(bytes, out, 0, 1), int(CPagewrightImage::LoadOk));
    }
    const QStringList plugIns = MappedImagePlugIns("libqjpeg");
    QVERIFY2(plugIns.isEmpty(), qPrintable(plugIns.join(", ")));
}

void TestJpegStrips::sameAsQt_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("dpi");
    QTest::addColumn<int>("strips");
    QTest::newRow("colour, one strip") << QSize(640, 480) << int(QImage::Format_RGB32) << 0 << 1;
    QTest::newRow("colour, four strips") << QSize(640, 480) << int(QImage::Format_RGB32) << 0 << 4;
    // 333 and 517 are not multiples of 8, so the right and bottom blocks are partly filled, and
    // 517 rows do not divide evenly by three.
    QTest::newRow("colour, odd size, three strips") << QSize(333, 517) << int(QImage::Format_RGB32) << 0 << 3;
    QTest::newRow("grey, four strips") << QSize(500, 701) << int(QImage::Format_Grayscale8) << 0 << 4;
    QTest::newRow("300 dpi, two strips") << QSize(400, 600) << int(QImage::Format_RGB32) << 300 << 2;
    // Three rows cannot give each of four strips a row of its own.
    QTest::newRow("more strips than rows") << QSize(50, 3) << int(QImage::Format_RGB32) << 0 << 4;
    QTest::newRow("A4 at 300 dpi, four strips") << QSize(2480, 3508) << int(QImage::Format_RGB32) << 300 << 4;
}

void TestJpegStrips::sameAsQt()
{
    QFETCH(QSize, size);
    QFETCH(int, format);
    QFETCH(int, dpi);
    QFETCH(int, strips);
    const QByteArray bytes = Jpeg(Page(size, QImage::Format(format)), false, dpi);
    const QImage qt = QImage::fromData(bytes, "JPEG");
    QVERIFY(!qt.isNull());
    JpegLayout layout;
    QVERIFY(ReadJpegLayout(bytes, layout));
    QImage ours;
    QVERIFY(DecodeJpegInStrips(bytes, layout, ours, strips));
    // Resolution is compared separately because QImage's == ignores it.
    QCOMPARE(ours.format(), qt.format());
    QCOMPARE(ours.size(), qt.size());
    QCOMPARE(ours.dotsPerMeterX(), qt.dotsPerMeterX());
    QCOMPARE(ours.dotsPerMeterY(), qt.dotsPerMeterY());
    QVERIFY(ours == qt);
}

void TestJpegStrips::resolutionAsQtReadsIt_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::newRow("dots per inch") << 1 << 300 << 300;
    // 118 per centimetre is 11800 per metre. The axes differ, so swapping them would show.
    QTest::newRow("dots per centimetre") << 2 << 118 << 59;
    QTest::newRow("one axis only") << 1 << 3840 << 0;
    QTest::newRow("aspect ratio only") << 0 << 1 << 1;
}

// The JFIF header's density, patched in: unit at byte 13, then each axis in two bytes.
void TestJpegStrips::resolutionAsQtReadsIt()
{
    QFETCH(int, unit);
    QFETCH(int, x);
    QFETCH(int, y);
    QByteArray bytes = Jpeg(Page(QSize(64, 48), QImage::Format_RGB32));
    // The fixed offsets below hold only if the JFIF segment comes first. The explicit length keeps
    // the closing zero in the comparison.
    QVERIFY(bytes.mid(6, 5) == QByteArray("JFIF\0", 5));
    bytes[13] = char(unit);
    // High byte first: 300 is 0x012C, stored as 0x01 then 0x2C.
    bytes[14] = char(x >> 8);
    bytes[15] = char(x & 0xFF);
    bytes[16] = char(y >> 8);
    bytes[17] = char(y & 0xFF);
    const QImage qt = QImage::fromData(bytes, "JPEG");
    JpegLayout layout;
    QVERIFY(ReadJpegLayout(bytes, layout));
    QImage ours;
    QVERIFY(DecodeJpegInStrips(bytes, layout, ours, 2));
    QCOMPARE(ours.dotsPerMeterX(), qt.dotsPerMeterX());
    QCOMPARE(ours.dotsPerMeterY(), qt.dotsPerMeterY());
}

void TestJpegStrips::leavesToQt_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QImage page = Page(QSize(320, 240), QImage::Format_RGB32);
    const QByteArray whole = Jpeg(page);
    QTest::newRow("progressive") << Jpeg(page, true);
    QTest::newRow("with a comment") << Jpeg(page, false, 0, "扫描页");
    QTest::newRow("truncated") << whole.left(whole.size() / 2);
    // The length and both ends stay intact, so only the data in between can give the damage away.
    QTest::newRow("damaged in the middle") << [&] {
        QByteArray b = whole;
        for (qsizetype i = b.size() / 2; i < b.size() / 2 + 64; ++i)
            b[i] = char(0xFF);
        return b;
    }();
    // Qt's reader reads on to the end of the file and refuses a fault after the last row.
    QTest::newRow("unknown marker after the last row") << whole.chopped(2) + QByteArray("\xff\x49\xff\xd9", 4);
    // Opens like a JPEG, but the "ga" after the marker reads as a segment length of 0x6761, or
    // 26465 bytes, in a file of 11.
    QTest::newRow("not a JPEG") << QByteArray("\xff\xd8\xff\xe0garbage", 11);
    QTest::newRow("empty") << QByteArray();
}

void TestJpegStrips::leavesToQt()
{
    QFETCH(QByteArray, bytes);
    // Red and 7 × 7, unlike any page in the table, so a partial write or a resize would show.
    QImage out(7, 7, QImage::Format_RGB32);
    out.fill(Qt::red);
    const QImage before = out;
    JpegLayout layout;
    // Either step may refuse; && keeps the decoder from running on a layout that was not read.
    QVERIFY(!(ReadJpegLayout(bytes, layout) && DecodeJpegInStrips(bytes, layout, out, 4)));
    QVERIFY(out == before); // left as it was
}

// Through the page loader, every kind of JPEG gives what Qt's reader gives, damaged ones
// included (the strips leave those to Qt).
void TestJpegStrips::pageLoadGivesQtsPixels()
{
    const QImage page = Page(QSize(1240, 1754), QImage::Format_RGB32);
    const QByteArray whole = Jpeg(page);
    QByteArray damaged = whole;
    for (qsizetype i = damaged.size() / 2; i < damaged.size() / 2 + 64; ++i)
        damaged[i] = char(0xFF);
    const QByteArray truncated = whole.left(whole.size() * 3 / 4); // Qt fills the rest in grey
    for (const QByteArray& bytes :
         {whole, Jpeg(page, true), damaged, truncated, Jpeg(page.convertToFormat(QImage::Format_Grayscale8))})
    {
        CPagewrightImage loader;
        QImage out;
        // If Qt refuses the bytes, qt is null: the loader must then report ErrorDecodeFailed, and
        // the comparisons below require out to be null as well.
        const QImage qt = QImage::fromData(bytes, "JPEG");
        QCOMPARE(loader.LoadMemory(bytes, out, 0, 1),
                 int(qt.isNull() ? CPagewrightImage::ErrorDecodeFailed : CPagewrightImage::LoadOk));
        QCOMPARE(out.format(), qt.format());
        QVERIFY(out == qt);
    }
}

// The scale reading ahead makes on one thread is Qt's own, pixel for pixel, whether it is asked on
// a thread of Qt's pool (a loader's work handed there) or on any other, and whatever the mode.
void TestJpegStrips::oneThreadScaleGivesQtsPixels()
{
    const QImage page = Page(QSize(1240, 1754), QImage::Format_RGB32);
    for (const QSize size : {QSize(953, 1348), QSize(1348, 953), QSize(2000, 2829)})
        for (const Qt::TransformationMode mode : {Qt::SmoothTransformation, Qt::FastTransformation})
        {
            const QImage qt = page.scaled(size, Qt::IgnoreAspectRatio, mode);
            QImage here, pooled;
            std::thread([&] { here = ScaledOnOneThread(page, size, mode); }).join();
            QThreadPool::globalInstance()->start([&] { pooled = ScaledOnOneThread(page, size, mode); });
            QThreadPool::globalInstance()->waitForDone();
            QCOMPARE(here.size(), size);
            QVERIFY(here == qt);
            QVERIFY(pooled == qt);
        }
}

// A page decoded straight to a smaller size (the page shown) is what Qt's decode and smooth
// scale give, within the rounding of an area average (and of the DCT's own reduction where the
// size allows one); at the page's own size it is the page's pixels exactly.
void TestJpegStrips::decodedToSizeIsASmoothScale_data()
{
    QTest::addColumn<QSize>("page");
    QTest::addColumn<int>("format");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<double>("meanBound");
    const int colour = QImage::Format_RGB32, grey = QImage::Format_Grayscale8;
    QTest::newRow("fit width, whole decode") << QSize(1240, 1754) << colour << QSize(953, 1348) << 0.5;
    QTest::newRow("half and a little") << QSize(1240, 1754) << colour << QSize(600, 849) << 1.0;
    QTest::newRow("an eighth") << QSize(1240, 1754) << colour << QSize(150, 212) << 2.0;
    QTest::newRow("grey") << QSize(801, 1101) << grey << QSize(611, 840) << 0.5;
    QTest::newRow("one row less, odd sizes") << QSize(1001, 1333) << colour << QSize(1001, 1332) << 0.5;
    QTest::newRow("its own size") << QSize(640, 480) << colour << QSize(640, 480) << 0.0;
}

void TestJpegStrips::decodedToSizeIsASmoothScale()
{
    QFETCH(QSize, page);
    QFETCH(int, format);
    QFETCH(QSize, size);
    QFETCH(double, meanBound);
    const QByteArray bytes = Jpeg(Page(page, QImage::Format(format)));
    JpegLayout layout;
    QVERIFY(ReadJpegLayout(bytes, layout));
    QImage out;
    QVERIFY(DecodeJpegScaledTo(bytes, layout, size, out));
    QCOMPARE(out.size(), size);
    QCOMPARE(out.format(), QImage::Format(format));
    // The averaging on a thread of its own beside the decoding gives the same pixels.
    QImage pipelined;
    QVERIFY(DecodeJpegScaledTo(bytes, layout, size, pipelined, true));
    QVERIFY(pipelined == out);
    const QImage qt = QImage::fromData(bytes, "JPEG").scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const auto [mean, largest] = Difference(out, qt);
    QVERIFY2(mean <= meanBound, qPrintable(QString("mean %1, largest %2").arg(mean).arg(largest)));
    if (size == page)
        QCOMPARE(largest, 0);
    // A plain page stays plain to the edges and across the bands it is read in.
    QImage plain(page, QImage::Format_RGB32);
    plain.fill(qRgb(200, 120, 40));
    const QByteArray flat = Jpeg(plain.convertToFormat(QImage::Format(format)));
    QVERIFY(ReadJpegLayout(flat, layout));
    QVERIFY(DecodeJpegScaledTo(flat, layout, size, out));
    const QImage reference = QImage::fromData(flat, "JPEG");
    const QRgb expected = reference.pixel(reference.width() / 2, reference.height() / 2);
    const QImage rgb = out.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            if (const QRgb p = rgb.pixel(x, y); std::abs(qRed(p) - qRed(expected)) > 2 ||
                                                std::abs(qGreen(p) - qGreen(expected)) > 2 ||
                                                std::abs(qBlue(p) - qBlue(expected)) > 2 || qAlpha(p) != 255)
                QFAIL(qPrintable(QString("(%1, %2) is %3").arg(x).arg(y).arg(p, 8, 16)));
}

// Larger than the page, damaged or cut short: refused, the image left as it was (the caller
// decodes whole), on one thread or two.
void TestJpegStrips::decodedToSizeRefuses_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("size");
    const QByteArray whole = Jpeg(Page(QSize(400, 300), QImage::Format_RGB32));
    QByteArray damaged = whole;
    for (qsizetype i = damaged.size() / 2; i < damaged.size() / 2 + 64; ++i)
        damaged[i] = char(0xFF);
    QTest::newRow("wider than the page") << whole << QSize(401, 300);
    QTest::newRow("taller than the page") << whole << QSize(400, 301);
    QTest::newRow("no size") << whole << QSize();
    QTest::newRow("damaged") << damaged << QSize(200, 150);
    QTest::newRow("cut short") << whole.left(whole.size() * 3 / 4) << QSize(200, 150);
}

void TestJpegStrips::decodedToSizeRefuses()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, size);
    JpegLayout layout;
    QVERIFY(ReadJpegLayout(bytes, layout));
    QImage out(7, 7, QImage::Format_RGB32);
    out.fill(Qt::red);
    const QImage before = out;
    for (const bool twoThreads : {false, true})
    {
        QVERIFY(!DecodeJpegScaledTo(bytes, layout, size, out, twoThreads));
        QVERIFY(out == before);
    }
}

// More pages decoded at once than there are helpers: those that find none average on their own
// thread, and every page, helped or not, damaged or whole, comes out as one thread makes it.
void TestJpegStrips::manyPagesAtOnceGiveTheSamePixels()
{
    const QByteArray bytes = Jpeg(Page(QSize(1240, 1754), QImage::Format_RGB32));
    QByteArray damaged = bytes;
    for (qsizetype i = damaged.size() / 2; i < damaged.size() / 2 + 64; ++i)
        damaged[i] = char(0xFF);
    JpegLayout layout;
    QVERIFY(ReadJpegLayout(bytes, layout));
    const QSize size(953, 1348);
    QImage alone;
    QVERIFY(DecodeJpegScaledTo(bytes, layout, size, alone));
    constexpr int kPages = 12;
    std::vector<QImage> out(kPages);
    std::vector<int> ok(kPages, -1);
    std::vector<std::thread> threads;
    for (int i = 0; i < kPages; ++i)
        threads.emplace_back([&, i] {
            ok[size_t(i)] = DecodeJpegScaledTo(i % 4 == 3 ? damaged : bytes, layout, size, out[size_t(i)], true);
        });
    for (std::thread& t : threads)
        t.join();
    for (int i = 0; i < kPages; ++i)
    {
        QCOMPARE(ok[size_t(i)], i % 4 == 3 ? 0 : 1);
        if (i % 4 != 3)
            QVERIFY(out[size_t(i)] == alone);
    }
}

// An image made for a page to be decoded into behaves as any QImage of that size and format: rows
// as Qt pads them, its pixels its own and kept while a copy lives, a copy changed apart from it.
void TestJpegStrips::pageImageIsAnOrdinaryImage_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("format");
    QTest::newRow("a page shown, colour") << QSize(1905, 2694) << int(QImage::Format_RGB32);
    QTest::newRow("a page shown, grey, odd width") << QSize(3001, 4001) << int(QImage::Format_Grayscale8);
    QTest::newRow("small") << QSize(30, 40) << int(QImage::Format_RGB32);
}

void TestJpegStrips::pageImageIsAnOrdinaryImage()
{
    QFETCH(QSize, size);
    QFETCH(int, format);
    const QImage plain(size, QImage::Format(format));
    const int right = size.width() - 1, bottom = size.height() - 1;
    const int step = plain.depth() / 8;
    const auto byteAt = [step](const QImage& image, int x, int y) { return image.constScanLine(y)[x * step]; };
    QImage copy;
    {
        QImage image = NewPageImage(size, QImage::Format(format));
        QCOMPARE(image.size(), size);
        QCOMPARE(image.format(), QImage::Format(format));
        QCOMPARE(image.bytesPerLine(), plain.bytesPerLine());
        for (int y = 0; y < size.height(); ++y)
            std::memset(image.scanLine(y), 0x40, size_t(image.bytesPerLine()));
        image.scanLine(bottom)[right * step] = 0x80;
        copy = image;
        image.scanLine(0)[0] = 0x10; // its own pixels only: the copy keeps what was shared
        QCOMPARE(byteAt(image, 0, 0), uchar(0x10));
        QCOMPARE(byteAt(copy, 0, 0), uchar(0x40));
    }
    // The first image gone, the copy still holds its pixels.
    QCOMPARE(byteAt(copy, right, bottom), uchar(0x80));
    QCOMPARE(byteAt(copy, right / 2, bottom / 2), uchar(0x40));
}

// The smallest DCT reduction that keeps the size asked on both sides, and the page decoded at it
// is libjpeg's reduced size with as many fewer dots per inch.
void TestJpegStrips::reductionKeepsTheSizeAsked_data()
{
    QTest::addColumn<QSize>("atLeast");
    QTest::addColumn<int>("reduction");
    QTest::newRow("nothing asked") << QSize() << 1;
    QTest::newRow("more than half") << QSize(621, 10) << 1;
    QTest::newRow("half, rounded up") << QSize(620, 877) << 2;
    QTest::newRow("taller than half") << QSize(300, 878) << 1;
    QTest::newRow("a quarter") << QSize(310, 400) << 4;
    QTest::newRow("an eighth") << QSize(155, 220) << 8;
    QTest::newRow("less than an eighth") << QSize(10, 10) << 8;
}

void TestJpegStrips::reductionKeepsTheSizeAsked()
{
    QFETCH(QSize, atLeast);
    QFETCH(int, reduction);
    const QByteArray bytes = Jpeg(Page(QSize(1240, 1754), QImage::Format_RGB32), false, 300);
    JpegLayout layout;
    QVERIFY(ReadJpegLayout(bytes, layout));
    QCOMPARE(JpegReductionFor(layout, atLeast), reduction);
    QImage out;
    QVERIFY(DecodeJpegInStrips(bytes, layout, out, 0, reduction));
    QCOMPARE(out.size(), QSize((1240 + reduction - 1) / reduction, (1754 + reduction - 1) / reduction));
    QCOMPARE(qRound(out.dotsPerMeterX() * 0.0254 * reduction), 300);
    if (reduction == 1)
        QVERIFY(out == QImage::fromData(bytes, "JPEG"));
}

// A QCoreApplication is enough for QImage and for painting plain shapes, so no display is needed.
QTEST_GUILESS_MAIN(TestJpegStrips)
#include "tst_jpegstrips.moc"
