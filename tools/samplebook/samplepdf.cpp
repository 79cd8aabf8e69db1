// Draws the bundled PDF-kind sample book: a cover, a preface, a contents page, six text pages and
// a back cover, each page a one-page A5 PDF written with QPdfWriter (the CJK font embedded) with
// Chinese and English text, and a two-level contents. Run at build time: samplepdf OUTPUT.kvx.
#include <QBuffer>
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <cstdio>
#include <cstring>

#include "book/CPackageWriter.h"
#include "base/PageAddress.h"

namespace
{
// Each string is drawn at a point as a single line without wrapping, so a longer one would run off
// the right edge of the page.
const char* kText[] = {
    "天下大势，分久必合，合久必分。周末七国分争，并入于秦。",
    "及秦灭之后，楚、汉分争，又并入于汉。汉朝自高祖斩白蛇而起义，",
    "一统天下，后来光武中兴，传至献帝，遂分为三国。",
    "The empire, long divided, must unite; long united, must divide.",
    "Thus it has ever been. Reading is to the mind what exercise is",
    "to the body. 读书之于精神，犹运动之于身体。",
    "滚滚长江东逝水，浪花淘尽英雄。是非成败转头空，青山依旧在，",
    "几度夕阳红。白发渔樵江渚上，惯看秋月春风。",
};

// Returns a complete PDF document of one page, which becomes one package entry. On covers the
// heading serves only as the document title and extra is ignored; elsewhere the extra lines come
// first and the sample text fills in below them.
QByteArray DrawPage(int section, int page, const QString& heading, const QStringList& extra)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // At 72 dots per inch one painter unit is one point, so A5 measures about 420 by 595, the
    // numbers used for area and the text boxes.
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QPageSize::A5));
    // With margins the origin would move inwards and the cover colour would not reach the paper's
    // edge. Size and margins are set before the painter starts, because that opens the page.
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setTitle(heading);
    QPainter p(&writer);
    const QRect area(0, 0, 420, 595);
    const bool cover = section == SectionForeCover || section == SectionBackCover;
    QFont font("WenQuanYi Zen Hei");
    if (cover)
    {
        p.fillRect(area, QColor(0x2f, 0x4f, 0x6f));
        p.setPen(QColor(0xf0, 0xe6, 0xc8));
        font.setPixelSize(40);
        p.setFont(font);
        p.drawText(QRect(0, 180, 420, 60), Qt::AlignCenter,
                   section == SectionForeCover ? QString::fromUtf8("澄页PDF样书") : QString::fromUtf8("封底"));
        font.setPixelSize(16);
        p.setFont(font);
        p.drawText(QRect(0, 260, 420, 30), Qt::AlignCenter, "A PDF-kind Sample Book for qvx-reader");
        p.drawText(QRect(0, 300, 420, 30), Qt::AlignCenter, QString::fromUtf8("澄页书馆 编"));
        // The PDF is completed when the painter ends, so bytes must not be returned before this
        // call.
        p.end();
        return bytes;
    }
    p.setPen(QColor(0x22, 0x22, 0x22));
    font.setPixelSize(22);
    font.setBold(true);
    p.setFont(font);
    p.drawText(QPointF(40, 70), heading);
    font.setBold(false);
    font.setPixelSize(13);
    p.setFont(font);
    qreal y = 110;
    for (const QString& line : extra)
    {
        p.drawText(QPointF(40, y), line);
        y += 24;
    }
    // At most 12 lines, and none from y 540 on, clear of the label at 560. With no extra lines the
    // last one stands at 110 + 11 * 24 = 374; six contents lines move it to 518; seven would leave
    // room for 11 lines.
    for (int i = 0; i < 12 && y < 540; ++i, y += 24)
        p.drawText(QPointF(40, y), QString::fromUtf8(kText[(i + page) % std::size(kText)]));
    p.drawText(QRect(0, 560, 420, 20), Qt::AlignCenter, SectionPageLabel(section, page));
    p.end();
    return bytes;
}
} // namespace

int main(int argc, char** argv)
{
    // Inside this block argc == 2 can only mean --help, which prints to standard output and
    // returns 0; a wrong count prints to standard error and returns 2.
    if (argc != 2 || std::strcmp(argv[1], "--help") == 0)
    {
        std::fprintf(argc == 2 ? stdout : stderr, "usage: samplepdf OUTPUT.kvx\n");
        return argc == 2 ? 0 : 2;
    }
    // Has to precede QGuiApplication, which picks its platform plugin when constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    PackageMetadata m;
    m.title = QString::fromUtf8("澄页PDF样书：三国演义选读");
    m.creator = QString::fromUtf8("罗贯中");
    m.publisher = QString::fromUtf8("澄页书馆出版社");
    m.identifier = "7500000002";
    // The counts must match the pages added below: 1 + 1 + 1 + 6 + 1 = 10. Appendix and colour
    // pages are not set, as this book has none.
    m.foreCover = 1;
    m.preface = 1;
    m.catalog = 1;
    m.textStart = 1;
    m.textEnd = 6;
    m.backCover = 1;
    m.pageNumber = 10;
    m.contents = {
        {1, "B00001_00.WQP", QString::fromUtf8("前言")},
        {1, "T00001_00.WQP", QString::fromUtf8("第一回 宴桃园豪杰三结义")},
        {2, "T00002_00.WQP", QString::fromUtf8("一、桃园")},
        {2, "T00003_00.WQP", QString::fromUtf8("二、结义")},
        {1, "T00004_00.WQP", QString::fromUtf8("第二回 张翼德怒鞭督邮")},
        {2, "T00006_00.WQP", QString::fromUtf8("一、督邮")},
    };
    QList<CPackageWriter::Entry> entries;
    // Derives the entry name and the drawing from the same section and page and appends them, so
    // the calls below fix the order of entries in the package.
    const auto add = [&](int section, int page, const QString& heading, const QStringList& extra = {})
    { entries.append({PageImageEntryName(MakePageCode(section, page)), DrawPage(section, page, heading, extra)}); };
    add(SectionForeCover, 1, QString());
    add(SectionPreface, 1, QString::fromUtf8("前言"), {QString::fromUtf8("本书是澄页阅读器的PDF样书，可以选择文字、复制、加下划线。"),
                                                      "Select text, copy it, underline it, and search the book."});
    QStringList contents;
    // The printed contents page is built from the metadata, so both show the same headings;
    // second-level items are indented by four spaces.
    for (const auto& item : m.contents)
        contents.append(QString(item.level == 2 ? "    " : "") + item.heading);
    add(SectionCatalog, 1, QString::fromUtf8("目录"), contents);
    for (int page = 1; page <= 6; ++page)
    {
        // The change after page 3 must agree with the contents list, where the second chapter
        // begins at text page 4.
        QString heading = QString::fromUtf8(page <= 3 ? "第一回 宴桃园豪杰三结义" : "第二回 张翼德怒鞭督邮");
        add(SectionText, page, heading, page == 6 ? QStringList{QString::fromUtf8("督邮一词只在此页出现。")} : QStringList{});
    }
    add(SectionBackCover, 1, QString());
    QString error;
    // A failed write prints the writer's message and gives exit code 1.
    if (!CPackageWriter::Write(QString::fromLocal8Bit(argv[1]), m, entries, &error))
    {
        std::fprintf(stderr, "samplepdf: %s\n", error.toUtf8().constData());
        return 1;
    }
    return 0;
}
