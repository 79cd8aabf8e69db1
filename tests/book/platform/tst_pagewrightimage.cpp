#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QtEndian>
#include <QtTest>

#include "book/platform/CPagewrightImage.h"

namespace
{
// A small page with a few distinct pixels, so a decode can be checked, not only its size.
QImage SamplePage()
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(qRgb(255, 255, 255));
    image.setPixel(0, 0, qRgb(255, 0, 0));
    image.setPixel(39, 29, qRgb(0, 0, 255));
    image.setPixel(20, 15, qRgb(0, 0, 0));
    return image;
}

QByteArray Encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(image))
        return QByteArray();
    return bytes;
}

quint32 Crc32(const QByteArray& data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (char c : data)
    {
        crc ^= static_cast<quint8>(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray PngChunk(const QByteArray& type, const QByteArray& body)
{
    QByteArray length(4, '\0'), crc(4, '\0');
    qToBigEndian<quint32>(static_cast<quint32>(body.size()), length.data());
    qToBigEndian<quint32>(Crc32(type + body), crc.data());
    return length + type + body + crc;
}

// A well-formed PNG header declaring an RGBA image of the given size, followed by a few bytes of
// pixel data that cannot fill it.
QByteArray PngHeader(quint32 width, quint32 height)
{
    QByteArray ihdr(13, '\0');
    qToBigEndian<quint32>(width, ihdr.data());
    qToBigEndian<quint32>(height, ihdr.data() + 4);
    ihdr[8] = 8; // bits per channel
    ihdr[9] = 6; // RGBA
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", ihdr) +
           PngChunk("IDAT", QByteArray("\x78\x9c\x63\x00\x00", 5)) + PngChunk("IEND", {});
}

// Qt reads GIF but cannot write it: a GIF of an image in the four colours of SamplePage, coded
// with a clear code after every two pixels so that every code stays 3 bits wide.
QByteArray Gif(const QImage& image)
{
    const QList<QRgb> palette{qRgb(255, 255, 255), qRgb(255, 0, 0), qRgb(0, 0, 255), qRgb(0, 0, 0)};
    auto le16 = [](int v) { return QByteArray(1, char(v & 0xFF)) + QByteArray(1, char(v >> 8)); };
    QByteArray gif = "GIF89a" + le16(image.width()) + le16(image.height());
    gif += QByteArray("\x91\x00\x00", 3); // 4-entry global colour table
    for (QRgb c : palette)
        gif += QByteArray(1, char(qRed(c))) + char(qGreen(c)) + char(qBlue(c));
    gif += ',' + le16(0) + le16(0) + le16(image.width()) + le16(image.height()) + '\0';
    gif += '\x02'; // minimum code size: codes are 3 bits, clear = 4, end = 5

    QByteArray lzw;
    quint32 bits = 0;
    int count = 0;
    auto put = [&](int code)
    {
        bits |= quint32(code) << count;
        count += 3;
        while (count >= 8)
        {
            lzw += char(bits & 0xFF);
            bits >>= 8;
            count -= 8;
        }
    };
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x, ++n)
        {
            if (n % 2 == 0)
                put(4);
            put(int(palette.indexOf(image.pixel(x, y) | 0xFF000000u)));
        }
    put(5);
    if (count > 0)
        lzw += char(bits & 0xFF);
    for (qsizetype at = 0; at < lzw.size(); at += 255)
    {
        const QByteArray block = lzw.mid(at, 255);
        gif += char(block.size()) + block;
    }
    return gif + '\0' + ';';
}

// Restores the application-wide allocation limit whatever a test does to it.
struct CLimitGuard
{
    int saved = QImageReader::allocationLimit();
    ~CLimitGuard() { QImageReader::setAllocationLimit(saved); }
};
} // namespace

class TestPagewrightImage : public QObject
{
    Q_OBJECT

private slots:
    void decodesByContent_data();
    void decodesByContent();
    void recordsResolution_data();
    void recordsResolution();
    void refusesWhatIsNoPage_data();
    void refusesWhatIsNoPage();
    void refusesImagesOverTheLimit();
    void failureLeavesNullImage();
};

void TestPagewrightImage::decodesByContent_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<bool>("lossless");
    QTest::newRow("png") << QByteArray("png") << true;
    QTest::newRow("jpeg") << QByteArray("jpeg") << false;
    QTest::newRow("tiff") << QByteArray("tiff") << true;
    QTest::newRow("bmp") << QByteArray("bmp") << true;
    QTest::newRow("gif") << QByteArray("gif") << true;
}

void TestPagewrightImage::decodesByContent()
{
    QFETCH(QByteArray, format);
    QFETCH(bool, lossless);
    const QImage page = SamplePage();
    const QByteArray data = format == "gif" ? Gif(page) : Encoded(page, format.constData());
    QVERIFY2(!data.isEmpty(), "Qt cannot write this format here");

    // Only the bytes reach the loader: the entry's name (".WQP") says nothing of the format.
    CPagewrightImage loader;
    QImage out;
    QCOMPARE(loader.LoadMemory(data, out, 96, 1), int(CPagewrightImage::LoadOk));
    QCOMPARE(out.size(), page.size());
    if (lossless)
    {
        QCOMPARE(out.pixel(0, 0), qRgb(255, 0, 0));
        QCOMPARE(out.pixel(39, 29), qRgb(0, 0, 255));
        QCOMPARE(out.pixel(20, 15), qRgb(0, 0, 0));
        QCOMPARE(out.pixel(10, 10), qRgb(255, 255, 255));
    }
    else
        QVERIFY(qGray(out.pixel(10, 10)) > 200);
}

void TestPagewrightImage::recordsResolution_data()
{
    QTest::addColumn<int>("resolution");
    QTest::addColumn<int>("dotsPerMetre");
    // The file says 5000 dots per metre (127 dpi).
    QTest::newRow("book's 96 dpi") << 96 << 3780;
    QTest::newRow("zoomed 192 dpi") << 192 << 7559;
    QTest::newRow("0 keeps the file's") << 0 << 5000;
}

void TestPagewrightImage::recordsResolution()
{
    QFETCH(int, resolution);
    QFETCH(int, dotsPerMetre);
    QImage page = SamplePage();
    page.setDotsPerMeterX(5000);
    page.setDotsPerMeterY(5000);
    CPagewrightImage loader;
    QImage out;
    QCOMPARE(loader.LoadMemory(Encoded(page, "png"), out, resolution, 1),
             int(CPagewrightImage::LoadOk));
    QCOMPARE(out.dotsPerMeterX(), dotsPerMetre);
    QCOMPARE(out.dotsPerMeterY(), dotsPerMetre);
}

void TestPagewrightImage::refusesWhatIsNoPage_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("code");
    const QByteArray png = Encoded(SamplePage(), "png");
    QTest::newRow("empty") << QByteArray() << int(CPagewrightImage::ErrorUnknownFormat);
    QTest::newRow("text") << QByteArray("<?xml version='1.0'?><DOB/>")
                          << int(CPagewrightImage::ErrorUnknownFormat);
    QTest::newRow("zeros") << QByteArray(64, '\0') << int(CPagewrightImage::ErrorUnknownFormat);
    // Formats Qt reads but pages never are.
    QTest::newRow("ppm") << Encoded(SamplePage(), "ppm")
                         << int(CPagewrightImage::ErrorUnknownFormat);
    QTest::newRow("xpm") << Encoded(SamplePage(), "xpm")
                         << int(CPagewrightImage::ErrorUnknownFormat);
    QTest::newRow("webp") << Encoded(SamplePage(), "webp")
                          << int(CPagewrightImage::ErrorUnknownFormat);
    QTest::newRow("pdf") << QByteArray("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n")
                         << int(CPagewrightImage::ErrorPdfDamaged);
    QTest::newRow("truncated png")
        << png.left(png.size() / 2) << int(CPagewrightImage::ErrorDecodeFailed);
    QTest::newRow("png header only")
        << PngHeader(40, 30) << int(CPagewrightImage::ErrorDecodeFailed);
}

void TestPagewrightImage::refusesWhatIsNoPage()
{
    QFETCH(QByteArray, data);
    QFETCH(int, code);
    CPagewrightImage loader;
    QImage out;
    QCOMPARE(loader.LoadMemory(data, out, 96, 1), code);
    QVERIFY(out.isNull());
}

void TestPagewrightImage::refusesImagesOverTheLimit()
{
    CLimitGuard guard;
    CPagewrightImage loader;
    QImage out;
    // 100000 × 100000 RGBA would be 40 GB: refused from the header, before any decoding.
    QCOMPARE(loader.LoadMemory(PngHeader(100000, 100000), out, 96, 1),
             int(CPagewrightImage::ErrorTooLarge));

    // A real page of 4 MB decodes under the default limit and is refused under a 1 MB limit.
    QImage big(1024, 1024, QImage::Format_ARGB32);
    big.fill(qRgba(10, 20, 30, 128));
    const QByteArray data = Encoded(big, "png");
    QCOMPARE(loader.LoadMemory(data, out, 96, 1), int(CPagewrightImage::LoadOk));
    QImageReader::setAllocationLimit(1);
    QCOMPARE(loader.LoadMemory(data, out, 96, 1), int(CPagewrightImage::ErrorTooLarge));
    QVERIFY(out.isNull());
    // No limit at all: Qt's own decoding alone decides.
    QImageReader::setAllocationLimit(0);
    QCOMPARE(loader.LoadMemory(data, out, 96, 1), int(CPagewrightImage::LoadOk));

    // A JPEG page, which libjpeg decodes without Qt's reader, is held to the same limit.
    const QByteArray jpeg = Encoded(big.convertToFormat(QImage::Format_RGB32), "jpeg");
    QImageReader::setAllocationLimit(1);
    QCOMPARE(loader.LoadMemory(jpeg, out, 96, 1), int(CPagewrightImage::ErrorTooLarge));
    QVERIFY(out.isNull());
    QImageReader::setAllocationLimit(4);
    QCOMPARE(loader.LoadMemory(jpeg, out, 96, 1), int(CPagewrightImage::LoadOk));
}

void TestPagewrightImage::failureLeavesNullImage()
{
    CPagewrightImage loader;
    QImage out = SamplePage();
    QCOMPARE(loader.LoadMemory(QByteArray("garbage"), out, 96, 1),
             int(CPagewrightImage::ErrorUnknownFormat));
    QVERIFY(out.isNull());
    // A page decoded over an earlier one replaces it entirely.
    QImage wide(300, 10, QImage::Format_RGB32);
    wide.fill(Qt::white);
    out = SamplePage();
    QCOMPARE(loader.LoadMemory(Encoded(wide, "png"), out, 96, 1), int(CPagewrightImage::LoadOk));
    QCOMPARE(out.size(), QSize(300, 10));
}

QTEST_MAIN(TestPagewrightImage)
#include "tst_pagewrightimage.moc"
