// qvx_fuzz_seeds FOLDER: writes a small corpus of valid documents for every fuzz target into
// FOLDER/<target>/, made with the writers the reader itself uses.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QStandardPaths>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <cstdio>
#include <utility>

#include "book/CPackageWriter.h"
#include "base/PageAddress.h"
#include "book/platform/CAnnContainer.h"
#include "log/CLog.h"
#include "store/CBookMarkStore.h"
#include "store/CBookShelfStore.h"
#include "store/CPdfMarkStore.h"

namespace
{
// Set once in main from the command line; Seed resolves each path against it, so no seed can be
// written before that.
QDir g_root;
// Counts seeds that could not be written; main turns a nonzero count into exit code 1.
int g_failures = 0;

// Writes one seed, replacing a file of the same name. A failure is reported and counted but does
// not stop the run, so the remaining seeds are still made.
void Seed(const char* target, const QString& name, const QByteArray& bytes)
{
    // QFile does not create folders, so the target's own folder has to exist before the open.
    g_root.mkpath(target);
    QFile file(g_root.filePath(QString::fromUtf8(target) + "/" + name));
    // Empty bytes count as a failure because the builders below return an empty array when their
    // file cannot be written or read back.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || bytes.isEmpty())
    {
        std::fprintf(stderr, "cannot write seed %s/%s\n", target, qPrintable(name));
        ++g_failures;
    }
}

QByteArray Image(const char* format, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The inner scope ends the painter before the image is saved; an image should not be used
        // elsewhere while a painter is active on it.
        QPainter p(&image);
        p.setPen(Qt::red);
        p.drawLine(0, 0, width - 1, height - 1);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

PackageMetadata Metadata(int textEnd)
{
    PackageMetadata m;
    m.title = QString::fromUtf8("测试图书");
    m.creator = QString::fromUtf8("张三");
    m.publisher = QString::fromUtf8("澄页出版社");
    m.identifier = QStringLiteral("0000000001");
    m.foreCover = 1;
    m.textStart = 1;
    m.textEnd = textEnd;
    m.backCover = 1;
    // Front cover and back cover add one page each to the text pages: textEnd 2 gives 4, textEnd 3
    // gives 5.
    m.pageNumber = textEnd + 2;
    // Both items point at text pages 1 and 2, so textEnd must be at least 2 for the contents to
    // stay within the book.
    m.contents = {{1, QStringLiteral("T00001_00.WQP"), QString::fromUtf8("第一章")},
                  {2, QStringLiteral("T00002_00.WQP"), QString::fromUtf8("第一节")}};
    return m;
}

QByteArray Layer()
{
    CAnnContainer layer;
    // The fractional coordinates, 30.5 here and 4.25 below, have exact binary forms, and the note
    // holds a line break and non-ASCII text.
    layer.AddLine({1, 2}, {30.5, 2}, qRgb(0, 255, 0), 2);
    layer.AddFreeLine({{1, 2}, {3, 4.25}, {5, 6}}, qRgb(255, 0, 0), 1);
    layer.AddRectangle({0, 0}, {50, 40}, qRgb(0, 0, 255), 3);
    layer.AddNote({5, 5}, {205, 65}, QString::fromUtf8("批注\n第二行"), qRgb(255, 255, 0), 1);
    QByteArray bytes;
    layer.SaveToBuffer(bytes);
    return bytes;
}

QByteArray BookMarks()
{
    CBookMarkStore store;
    store.Add({QString::fromUtf8("第一章"), QStringLiteral("T00001_00.WQP"), QStringLiteral("2024-05-01")});
    store.Add({QStringLiteral("cover"), QStringLiteral("A00001_00.WQP"), QStringLiteral("2024-05-02")});
    QByteArray bytes;
    store.SaveToBuffer(bytes);
    return bytes;
}

QByteArray Marks()
{
    CPdfMarkStore store;
    store.AddMark({10, 20, 100, 12, 2, 0x0000FF, 1000000, 0});
    store.AddMark({10, 40, 80, 12, 1, 0x00FF00, 1500000, 0});
    for (qsizetype i = 0; i < store.Items().size(); ++i)
        store.SetCoversText(i, 1);
    QByteArray bytes;
    store.SaveToBuffer(bytes);
    return bytes;
}

QByteArray Shelf(const QString& folder)
{
    const QString path = QDir(folder).filePath("shelf.xml");
    {
        // The store lives in its own block, so it is destroyed before the file is read back below.
        // No explicit save is made here.
        CBookShelfStore store(path);
        CBookShelfItem item;
        item.bookName = QString::fromUtf8("测试图书");
        item.author = QString::fromUtf8("张三");
        item.publishHouse = QString::fromUtf8("澄页出版社");
        item.totalPage = 12;
        item.bookId = "T0000000001";
        item.path = "/books/a.hvx";
        item.type = "OffLine";
        item.bookType = 200;
        item.title = "/books/a.hvx";
        store.AddOrUpdate(item);
        // The item is reused: name, author, publisher, page count, path and title carry over,
        // while a new bookId makes this a different book.
        item.bookId = "T0000000002";
        item.type = "OnLine";
        item.bookType = 500;
        item.borrowTime = "2024-05-01";
        item.deadLine = "2024-06-01";
        store.AddOrUpdate(item);
    }
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Goes through a real file because the writer takes a path. A failed write or an unreadable file
// both give an empty array.
QByteArray Package(const QString& folder, const QString& name, const PackageMetadata& m,
                   const QList<CPackageWriter::Entry>& entries)
{
    const QString path = QDir(folder).filePath(name);
    if (!CPackageWriter::Write(path, m, entries))
        return {};
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

QByteArray PdfPage(const QStringList& lines)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // At 72 dots per inch one painter unit is one point, so the coordinates below are directly
    // those of the 120 by 90 point page.
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QSizeF(120, 90), QPageSize::Point));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter p(&writer);
    QFont font(QStringLiteral("WenQuanYi Zen Hei"));
    font.setPixelSize(10);
    p.setFont(font);
    // Baselines fall at 20, 34, 48 and so on. A fifth line would sit at 76, just above the rule at
    // 80, and a sixth on the page edge at 90. An empty list leaves only the rule.
    for (qsizetype i = 0; i < lines.size(); ++i)
        p.drawText(QPointF(8, 20 + 14 * i), lines[i]);
    p.drawLine(QPointF(4, 80), QPointF(110, 80));
    // Ending the painter completes the PDF in the buffer; without it the returned bytes would be
    // an unfinished document.
    p.end();
    return bytes;
}

int main(int argc, char** argv)
{
    // Must precede the QGuiApplication, which picks its platform plug-in on construction;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QGuiApplication app(argc, argv);
    CLog::Instance().SetThreshold(-1);
    // Tested after the application object is built, since that removes the Qt options it
    // recognises from argc and argv.
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: qvx_fuzz_seeds FOLDER\n");
        return 2;
    }
    g_root = QDir(QString::fromLocal8Bit(argv[1]));
    // Holds the shelf and package files made on the way, and is deleted with them when main
    // returns. The seeds themselves go under g_root.
    QTemporaryDir scratch;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(scratch.path())); // the shelf lock

    const PackageMetadata m = Metadata(2);
    const QByteArray descriptor = CPackageWriter::DescriptorXml(m);
    Seed("fuzz_descriptor", "gb2312.xml", descriptor);
    // The value ' +3x' has a leading space, a sign and a trailing letter, and the second section
    // has no type attribute, so number reading meets more than plain digits.
    Seed("fuzz_descriptor", "utf8.xml",
         QString::fromUtf8("<?xml version='1.0' encoding='UTF-8'?><dob><metadata><title>书</title>"
                           "<identifier>0123456789</identifier></metadata><manifest>"
                           "<section name='text_start_page' value=' +3x' type='int'/>"
                           "<section name='page_number' value='7'/></manifest>"
                           "<content><item level='1' pageno='T00003_00.WQP'>一</item></content></dob>")
             .toUtf8());

    // Declared encodings other than UTF-8.
    QStringEncoder gb("GB18030");
    // The declaration says only UTF-16, not the byte order, so the byte order mark has to supply
    // it. The encoder writes the mark at the start of its output only, which suits its single use
    // here.
    QStringEncoder utf16(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    Seed("fuzz_descriptor", "utf16.xml",
         utf16(QString::fromUtf8("<?xml version='1.0' encoding='UTF-16'?><dob><metadata><title>"
                                 "朱镕基</title></metadata><content><item level='1' "
                                 "pageno='T00001_00.WQP'>一</item></content></dob>")));
    // These characters are all in GB2312, where GB18030 uses the same bytes, so the declared
    // encoding holds.
    Seed("fuzz_bookmarks", "gb2312.xml",
         gb(QString::fromUtf8("<?xml version='1.0' encoding='GB2312'?><BookMark Version='1.0'>"
                              "<Marks><Mark Name='第一章' Pageno='T00001_00.WQP' "
                              "CreateTime='2024-03-01'/></Marks></BookMark>")));
    // The book name has a character that GBK holds and GB2312 lacks; GB18030 encodes it with the
    // same two bytes as GBK.
    Seed("fuzz_shelf", "gbk.xml",
         gb(QString::fromUtf8("<?xml version='1.0' encoding='GBK'?><BookShelf><BookList><Book "
                              "BookId='A' BookName='朱镕基' Author='作者' PublishHouse='社' "
                              "TotalPage='3' BookType='200' BorrowTime='' DeadLine='' Title='t' "
                              "Path='/b/a.hvx' Type='OffLine'/></BookList></BookShelf>")));

    Seed("fuzz_serviceresult", "refused.xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><result><head>206</head><body>quota</body><verb>103</verb></result>");
    // Without a verb node the target accepts only a failed parse with exactly one message shown.
    Seed("fuzz_serviceresult", "noverb.xml", "<result><head>208</head><body/></result>");
    Seed("fuzz_replyheaders", "package.txt",
         "HTTP/1.1 200 OK\r\nContent-Length: 2500\r\nQVX_LENGTH: 2500;\r\n"
         "Set-Cookie: QVXSESSION=ab12; Path=/; HttpOnly\r\n\r\n");
    Seed("fuzz_replyheaders", "refused.txt",
         "HTTP/1.1 200 OK\r\nQVX_RESPONSE: error\r\nContent-Disposition: attachment; filename=b1.qvz\r\n\r\n");

    const QByteArray layer = Layer();
    Seed("fuzz_annotation", "layer.ann", layer);
    Seed("fuzz_bookmarks", "bookmarks.xml", BookMarks());
    Seed("fuzz_pdfmarks", "marks.xml", Marks());
    // PDF pages without the "%PDF-" the target puts in front: text in two scripts, and a page
    // of drawn lines only.
    for (const auto& [name, lines] : {std::pair<const char*, QStringList>{"text.pdf", {QString::fromUtf8("中文 text"), "Line two"}},
                                      std::pair<const char*, QStringList>{"empty.pdf", {}}})
        Seed("fuzz_pdfpage", name, PdfPage(lines).mid(5));
    Seed("fuzz_shelf", "shelf.xml", Shelf(scratch.path()));
    // A height of 37 is no multiple of 8 or 16, so the last row of JPEG blocks is only partly
    // filled: 37 = 2 * 16 + 5.
    Seed("fuzz_jpegstrips", "colour.jpg", Image("JPEG", 40, 37));

    // Packages: pages of every image kind, a missing text page, a layer, bookmarks, a page that
    // is not an image.
    Seed("fuzz_package", "plain.hvx",
         Package(scratch.path(), "plain.hvx", m,
                 {{"A00001_00.WQP", Image("PNG", 8, 8)},
                  {"T00001_00.WQP", Image("JPEG", 8, 8)},
                  {"T00001_00.ANN", layer},
                  {"Z00001_00.WQP", Image("GIF", 4, 4)},
                  {"BookMark.XML", BookMarks()}}));
    // Metadata(3) declares five pages, but no back cover entry is supplied.
    Seed("fuzz_package", "kinds.hvx",
         Package(scratch.path(), "kinds.hvx", Metadata(3),
                 {{"A00001_00.WQP", Image("BMP", 4, 4)},
                  {"T00001_00.WQP", Image("TIFF", 4, 4)},
                  {"T00002_00.WQP", QByteArray("not an image")},
                  {"T00003_00.WQP", Image("PNG", 2, 2)}}));
    // The remote archive: an honest script (8 bytes) before each package.
    const QByteArray honest(8, '\0');
    // A zero script byte takes the default branch of the scripted transport: status 206, with
    // range, total and body left unbent.
    Seed("fuzz_onlinearchive", "plain.hvx",
         honest + Package(scratch.path(), "online.hvx", m,
                          {{"T00001_00.WQP", Image("PNG", 8, 8)}, {"T00001_00.ANN", layer}}));
    // Each byte is 3, and 3 & 7 selects the branch that answers 200 with the requested slice and
    // the package size as wholeLength. The script repeats, so every request gets this reply.
    Seed("fuzz_onlinearchive", "norange.hvx",
         QByteArray(8, '\x03') + Package(scratch.path(), "online2.hvx", Metadata(2),
                                          {{"T00001_00.WQP", Image("PNG", 2, 2)},
                                           {"T00002_00.WQP", Image("JPEG", 4, 4)}}));
    return g_failures == 0 ? 0 : 1;
}
