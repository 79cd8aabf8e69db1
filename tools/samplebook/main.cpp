// Draws the bundled sample book: every section with a few pages, text page 4 missing on purpose,
// pages at 150 dpi A4 with Chinese and English text and their own label, and a two-level
// contents. Run at build time: samplebook OUTPUT.hvx; "samplebook --help" tells how.
#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>

#include "book/CPackageWriter.h"
#include "base/PageAddress.h"

namespace
{
// 210 mm / 25.4 * 150 gives 1240.2 and 297 mm / 25.4 * 150 gives 1753.9, rounded to whole pixels.
constexpr int kWidth = 1240;  // A4 at 150 dpi
constexpr int kHeight = 1754;

const char* kText[] = {
    "天下大势，分久必合，合久必分。周末七国分争，并入于秦。及秦灭之后，楚、汉分争，又并入于汉。",
    "滚滚长江东逝水，浪花淘尽英雄。是非成败转头空，青山依旧在，几度夕阳红。",
    "白发渔樵江渚上，惯看秋月春风。一壶浊酒喜相逢，古今多少事，都付笑谈中。",
    "The empire, long divided, must unite; long united, must divide. Thus it has ever been.",
    "Reading is to the mind what exercise is to the body. 读书之于精神，犹运动之于身体。",
};

// Paints one page in memory and returns it as JPEG bytes. Covers get a dark ground, fixed titles
// and a frame, and ignore heading; other sections get the heading, a rule and running text. Both
// end with the page label and entry name at the foot, so a picture shows which page it is. Drawing
// text needs the QGuiApplication that main creates first.
QByteArray DrawPage(int section, int page, const QString& heading)
{
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    // Qt wants dots per metre: 150 / 0.0254 is 5905.5, rounded up.
    image.setDotsPerMeterX(5906);
    image.setDotsPerMeterY(5906);
    const bool cover = section == SectionForeCover || section == SectionBackCover;
    image.fill(cover ? QColor(0x2f, 0x4f, 0x6f) : QColor(0xfd, 0xfb, 0xf5));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QString label = SectionPageLabel(section, page);
    QFont font("WenQuanYi Zen Hei");
    if (cover)
    {
        p.setPen(QColor(0xf0, 0xe6, 0xc8));
        font.setPixelSize(110);
        p.setFont(font);
        p.drawText(QRect(0, 420, kWidth, 200), Qt::AlignCenter,
                   section == SectionForeCover ? QString::fromUtf8("澄页样书") : QString::fromUtf8("封底"));
        font.setPixelSize(46);
        p.setFont(font);
        p.drawText(QRect(0, 680, kWidth, 80), Qt::AlignCenter, "A Sample Book for qvx-reader");
        p.drawText(QRect(0, 780, kWidth, 80), Qt::AlignCenter, QString::fromUtf8("澄页书馆 编"));
        p.setPen(QPen(QColor(0xf0, 0xe6, 0xc8), 6));
        // Leaves 80 pixels on each side: the frame ends at 80 + 1594 = 1674, below the foot line,
        // which takes 1594 to 1654.
        p.drawRect(80, 80, kWidth - 160, kHeight - 160);
    }
    else
    {
        p.setPen(QColor(0x22, 0x22, 0x22));
        font.setPixelSize(56);
        font.setBold(true);
        p.setFont(font);
        p.drawText(QRect(120, 140, kWidth - 240, 90), Qt::AlignLeft | Qt::AlignVCenter, heading);
        p.setPen(QPen(QColor(0x99, 0x66, 0x33), 3));
        p.drawLine(120, 250, kWidth - 120, 250);
        font.setBold(false);
        font.setPixelSize(34);
        p.setFont(font);
        p.setPen(QColor(0x22, 0x22, 0x22));
        int y = 300;
        // line counts paragraphs, not printed lines. The loop stops once y reaches 1454, which
        // leaves the lower part of the page to the foot line.
        for (int line = 0; y < kHeight - 300; ++line)
        {
            // Adding page and section starts neighbouring pages with different paragraphs. The 5
            // must match the number of strings in kText, and the sum must not be negative, or the
            // index would leave the array.
            const QString text = QString::fromUtf8(kText[(line + page + section) % 5]);
            const QRect box(120, y, kWidth - 240, 200);
            QRect used;
            p.drawText(box, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text, &used);
            // drawText reports in used how much room the wrapped paragraph took, so the next one
            // follows at its real end: a used height of 84 moves y from 300 to 410.
            y += used.height() + 26;
        }
        if (section == SectionColorPage)
        {
            const QColor colours[] = {QColor(220, 60, 50), QColor(60, 160, 80), QColor(50, 90, 200)};
            // Centres lie at x 330, 620 and 910, so the middle circle is at half the page width.
            // The page number turns the order of colours: page 1 starts with the second colour,
            // page 2 with the third.
            for (int i = 0; i < 3; ++i)
            {
                p.setBrush(colours[(i + page) % 3]);
                p.setPen(Qt::NoPen);
                p.drawEllipse(QPoint(330 + i * 290, 1100), 120, 120);
            }
        }
    }
    font.setPixelSize(30);
    font.setBold(false);
    p.setFont(font);
    p.setPen(cover ? QColor(0xf0, 0xe6, 0xc8) : QColor(0x66, 0x66, 0x66));
    p.drawText(QRect(0, kHeight - 160, kWidth, 60), Qt::AlignCenter,
               label + "  ·  " + PageImageEntryName(MakePageCode(section, page)));
    // The painter has to let go of the image before it is saved. The buffer writes straight into
    // bytes, which then holds the finished JPEG.
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

const char kUsage[] = "usage: samplebook OUTPUT.hvx\n"
                      "Writes the sample book, a plain package of 17 pages, to OUTPUT.hvx.\n"
                      "  --help, -h   show this text\n";

// 0 to go on and write the book, else the exit status: the usage was asked for (0, as
// *done), or the arguments are not one output name ending in ".hvx" (2).
int CheckArguments(int argc, char** argv, bool* done)
{
    *done = false;
    // Stays empty unless there is exactly one argument, so the tests below also work for other
    // counts. With two names the usage is printed without an "unknown option" line, and argv[1] is
    // read only where it exists.
    const QString arg = argc == 2 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (arg == "--help" || arg == "-h")
    {
        std::fputs(kUsage, stdout);
        *done = true;
        return 0;
    }
    // The ending is compared without regard to case, so Out.HVX is accepted.
    if (argc != 2 || arg.startsWith('-') || !arg.endsWith(".hvx", Qt::CaseInsensitive))
    {
        if (arg.startsWith('-'))
            std::fprintf(stderr, "samplebook: unknown option %s\n", argv[1]);
        std::fputs(kUsage, stderr);
        return 2;
    }
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    bool done = false;
    // The status alone is not enough: --help gives 0 as well, and done then keeps the book from
    // being written.
    if (const int status = CheckArguments(argc, argv, &done); status != 0 || done)
        return status;
    // Must be set before QGuiApplication is constructed, since the platform plugin is chosen
    // there. This lets a build machine without a display run the program.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    PackageMetadata m;
    m.title = QString::fromUtf8("澄页样书：三国演义选读");
    m.creator = QString::fromUtf8("罗贯中");
    m.publisher = QString::fromUtf8("澄页书馆出版社");
    m.identifier = "7500000001";
    // The counts must agree with the sections table below. They add up to 1 + 2 + 1 + 8 + 2 + 1 +
    // 2 = 17, with the missing text page counted in, though just 16 entries are written.
    m.foreCover = 1;
    m.preface = 2;
    m.catalog = 1;
    m.textStart = 1;
    m.textEnd = 8;
    m.appendix = 2;
    m.backCover = 1;
    m.colorPages = 2;
    m.pageNumber = 17;
    // Each item holds its level, the page entry it leads to and its heading. None leads to text
    // page 4, which gets no entry.
    m.contents = {
        {1, "B00001_00.WQP", QString::fromUtf8("前言")},
        {1, "T00001_00.WQP", QString::fromUtf8("第一回 宴桃园豪杰三结义")},
        {2, "T00001_00.WQP", QString::fromUtf8("一、桃园")},
        {2, "T00003_00.WQP", QString::fromUtf8("二、结义")},
        {1, "T00005_00.WQP", QString::fromUtf8("第二回 张翼德怒鞭督邮")},
        {2, "T00006_00.WQP", QString::fromUtf8("一、督邮")},
        {1, "Y00001_00.WQP", QString::fromUtf8("附录 人物表")},
        {1, "X00001_00.WQP", QString::fromUtf8("彩页")},
    };
    // Section, number of pages and first page number. {SectionText, 8, 1} runs through pages 1 to
    // 8.
    const struct
    {
        int section, count, first;
    } sections[] = {
        {SectionForeCover, 1, 1}, {SectionPreface, 2, 1},   {SectionCatalog, 1, 1},
        {SectionText, 8, 1},      {SectionAppendix, 2, 1},  {SectionBackCover, 1, 1},
        {SectionColorPage, 2, 1},
    };
    QList<CPackageWriter::Entry> entries;
    for (const auto& s : sections)
    {
        for (int page = s.first; page < s.first + s.count; ++page)
        {
            if (s.section == SectionText && page == 4)
                continue; // the missing page readers skip over
            const QString heading = SectionPageLabel(s.section, page);
            // Entry name and drawing come from the same section and page, so the picture and the
            // name it is stored under cannot drift apart.
            entries.append({PageImageEntryName(MakePageCode(s.section, page)), DrawPage(s.section, page, heading)});
        }
    }
    QString error;
    // argv[1] is present here, as CheckArguments lets a run go on only with one argument. A failed
    // write prints the writer's own message and returns 1.
    if (!CPackageWriter::Write(QString::fromLocal8Bit(argv[1]), m, entries, &error))
    {
        std::fprintf(stderr, "samplebook: %s\n", error.toUtf8().constData());
        return 1;
    }
    return 0;
}
