/*
 * Draws pages in memory and writes them out as four packages and one loose JPEG. MakeAll drives
 * the work: BookMetadata plans the sections, PageEntries turns the plan into entry names,
 * MakePages renders one image for each name on several threads, and WritePackage stores them. A
 * name's position in the list is the index given to the drawing function, which is what keeps
 * names and images matched. Drawing depends on that index alone, so the order in which threads run
 * does not change a page.
 */
#include "bench/BenchFixtures.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

#include "book/CPackageWriter.h"
#include "base/PageAddress.h"
#include "store/CBookMarkStore.h"

namespace
{
QByteArray Encode(const QImage& image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", quality);
    return bytes;
}

const QString kChineseLine = QString::fromUtf8(
    "澄页书馆收藏的古籍经过扫描与整理，每一页都保留了原书的版式、批注与印章，供读者在阅读器中翻阅。");
const QString kEnglishLine = QStringLiteral(
    "The quick brown fox jumps over the lazy dog; scanned pages keep their layout and notes.");

// Ten sections of the book, 10,000 pages in all.
PackageMetadata BookMetadata(int pages)
{
    PackageMetadata m;
    m.title = QString::fromUtf8("基准测试图书");
    m.creator = QString::fromUtf8("澄页书馆");
    m.publisher = QString::fromUtf8("澄页出版社");
    m.identifier = QStringLiteral("BENCH-0001");
    m.foreCover = 1;
    m.preface = 2;
    m.catalog = 4;
    m.appendix = 2;
    m.backCover = 1;
    m.textStart = 1;
    // The text gets what the other sections leave: they take 1 + 2 + 4 + 2 + 1 = 10 pages, so
    // 10,000 pages give textEnd 9990 and 64 give 54.
    m.textEnd = pages - (m.foreCover + m.preface + m.catalog + m.appendix + m.backCover);
    m.pageNumber = pages;
    // Each chapter lists two pages, hence at most half as many chapters as text pages: 9990 gives
    // 100, 54 gives 27. With fewer than two text pages there are no chapters, and the division in
    // the loop is never reached.
    const int chapters = std::min(100, m.textEnd / 2);
    for (int chapter = 0; chapter < chapters; ++chapter)
    {
        // Whole-number spacing keeps the last chapter inside the text: 9990 / 100 is 99, so
        // chapters start at 1, 100, 199 and so on up to 9802.
        const int page = 1 + chapter * (m.textEnd / chapters);
        m.contents.append({1, PageImageEntryName(MakePageCode(SectionText, page)),
                           QString::fromUtf8("第%1章").arg(chapter + 1)});
        m.contents.append({2, PageImageEntryName(MakePageCode(SectionText, page + 1)),
                           QString::fromUtf8("第%1节").arg(chapter + 1)});
    }
    return m;
}

// Every page entry of the book in reading order.
QStringList PageEntries(const PackageMetadata& m)
{
    QStringList names;
    // Both ends are included, and a section with a count of 0 adds nothing.
    const auto add = [&](int section, int from, int to) {
        for (int page = from; page <= to; ++page)
            names.append(PageImageEntryName(MakePageCode(section, page)));
    };
    add(SectionForeCover, 1, m.foreCover);
    add(SectionPreface, 1, m.preface);
    add(SectionCatalog, 1, m.catalog);
    add(SectionText, m.textStart, m.textEnd);
    add(SectionAppendix, 1, m.appendix);
    add(SectionBackCover, 1, m.backCover);
    add(SectionColorPage, 1, m.colorPages);
    return names;
}

// Makes the page bytes for every entry, spread over the machine's cores.
QList<CPackageWriter::Entry> MakePages(const QStringList& names,
                                       const std::function<QByteArray(int)>& page)
{
    // Sized before the threads start, so each one assigns to existing slots and the list never
    // reallocates under them.
    QList<CPackageWriter::Entry> entries(names.size());
    // hardware_concurrency may return 0 when the count is unknown; one worker then does it all.
    const int workers = static_cast<int>(std::max(1u, std::min(16u, std::thread::hardware_concurrency())));
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w)
        threads.emplace_back([&, w] {
            // Workers stride through the list: with 8 of them, worker 3 takes 3, 11, 19. No index
            // is shared, so no lock is needed, but page must be callable from several threads at
            // once.
            for (qsizetype i = w; i < names.size(); i += workers)
                entries[i] = {names[i], page(static_cast<int>(i))};
        });
    // The threads hold references to this function's locals, so all must finish before it returns.
    for (std::thread& t : threads)
        t.join();
    return entries;
}

bool WritePackage(const QString& path, const PackageMetadata& metadata,
                  const QList<CPackageWriter::Entry>& entries)
{
    QString error;
    if (!CPackageWriter::Write(path, metadata, entries, &error))
    {
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(path), qPrintable(error));
        return false;
    }
    std::printf("  %-20s %6lld entries  %8.1f MB\n", qPrintable(QFileInfo(path).fileName()),
                static_cast<long long>(entries.size() + 1), QFileInfo(path).size() / 1e6);
    return true;
}

QByteArray BookMarkDocument(const QStringList& pages)
{
    CBookMarkStore store;
    // Bookmarks are 497 entries apart, the last at 19 * 497 = 9443; the remainder wraps them in a
    // shorter book. pages must not be empty. Day numbers are padded to two digits, 01 to 20.
    for (int i = 0; i < 20; ++i)
        store.Add({QString::fromUtf8("书签%1").arg(i + 1), pages[(i * 497) % pages.size()],
                   QStringLiteral("2024-05-%1").arg(i + 1, 2, 10, QLatin1Char('0'))});
    QByteArray bytes;
    store.SaveToBuffer(bytes);
    return bytes;
}
} // namespace

namespace BenchFixtures
{
QByteArray A4PageJpeg()
{
    QImage page(2480, 3508, QImage::Format_RGB32);
    page.fill(QColor(250, 248, 240));
    QPainter p(&page);
    p.setRenderHint(QPainter::Antialiasing);
    QFont heading(QStringLiteral("WenQuanYi Zen Hei"));
    heading.setPixelSize(110);
    QFont body(QStringLiteral("WenQuanYi Zen Hei"));
    body.setPixelSize(44); // 10.5 pt at 300 dpi
    p.setPen(Qt::black);
    p.setFont(heading);
    p.drawText(QRect(200, 180, 2080, 160), Qt::AlignCenter, QString::fromUtf8("第三章　澄页书馆藏书概述"));
    p.setFont(body);
    // y is a text baseline. The 33 text lines advance 62 each and the figure 800, so the last
    // baseline is 3204, clear of the footer rule at 3300.
    int y = 420;
    for (int line = 0; line < 34; ++line)
    {
        if (line == 16)
        {
            // A figure: framed shapes with a caption, and a table of boxes.
            p.setPen(QPen(Qt::black, 4));
            p.drawRect(260, y, 900, 620);
            p.setBrush(QColor(200, 60, 40));
            p.drawEllipse(360, y + 80, 300, 300);
            p.setBrush(QColor(40, 90, 180));
            p.drawRect(720, y + 160, 340, 360);
            p.setBrush(Qt::NoBrush);
            // Six rows of four cells reach x = 2260 and a height of 600, beside the 620-high frame
            // and within the right margin at 2280.
            for (int row = 0; row < 6; ++row)
                for (int col = 0; col < 4; ++col)
                    p.drawRect(1300 + col * 240, y + row * 100, 240, 100);
            p.drawText(QRect(260, y + 640, 2000, 60), Qt::AlignLeft, QString::fromUtf8("图3-1　馆藏分布与分类表"));
            p.setPen(Qt::black);
            y += 800;
            continue;
        }
        // Every third line is English, and the cut varies from 48 down to 42 characters, which
        // leaves a ragged right edge.
        const QString text = (line % 3 == 2 ? kEnglishLine : kChineseLine).left(48 - line % 7);
        p.drawText(QPoint(line % 9 == 0 ? 300 : 200, y), text);
        y += 62;
    }
    p.setPen(QPen(QColor(120, 120, 120), 3));
    p.drawLine(200, 3300, 2280, 3300);
    p.drawText(QRect(200, 3320, 2080, 80), Qt::AlignCenter, QStringLiteral("- 57 -"));
    // Painting has to end before the image is encoded, as the painter is still in scope here.
    p.end();
    return Encode(page, 85);
}

QByteArray NoisyPageJpeg(int index)
{
    QImage page(496, 702, QImage::Format_RGB32); // A4 at 60 dpi
    page.fill(Qt::white);
    // The seed comes from the index alone, with unsigned wrap-around, so a page is the same on
    // each run of the generator whichever thread draws it.
    QRandomGenerator random(static_cast<quint32>(index) * 2654435761u + 1);
    {
        // The inner block destroys the painter before setPixel writes to the same image.
        QPainter p(&page);
        QFont font(QStringLiteral("WenQuanYi Zen Hei"));
        font.setPixelSize(12);
        p.setFont(font);
        p.setPen(QColor(30, 30, 30));
        // The start is 0 to 9, and 9 + 34 = 43 stays inside the 47-character sentence, so each
        // line has its full 34 characters.
        for (int line = 0; line < 3; ++line)
            p.drawText(QPoint(40, 60 + line * 20), kChineseLine.mid(random.bounded(10), 34));
        p.drawText(QPoint(236, 680), QString::number(index + 1));
    }
    // Speckles like paper grain make every page different and hard to compress.
    for (int i = 0; i < 500; ++i)
    {
        const int x = random.bounded(page.width());
        const int y = random.bounded(page.height());
        // Grey runs from 120 to 239 and blue is lowered by up to 39, so no channel drops below 81.
        const int shade = 120 + random.bounded(120);
        page.setPixel(x, y, qRgb(shade, shade, shade - random.bounded(40)));
    }
    return Encode(page, 50);
}

QByteArray TinyPageJpeg(int index)
{
    QImage page(60, 80, QImage::Format_RGB32);
    page.fill(Qt::white);
    {
        QPainter p(&page);
        p.drawText(page.rect(), Qt::AlignCenter, QString::number(index + 1));
    }
    return Encode(page, 75);
}

bool MakeAll(const QString& folder)
{
    QDir().mkpath(folder);
    const QDir dir(folder);

    // Opening: 10,000 small pages, a contents list and bookmarks.
    {
        const PackageMetadata m = BookMetadata(10000);
        const QStringList names = PageEntries(m);
        QList<CPackageWriter::Entry> entries = MakePages(names, TinyPageJpeg);
        // Added after the pages are made, so it takes no page index. Its bookmarks point at names
        // from the same list, hence at entries this package holds.
        entries.append({QStringLiteral("BookMark.XML"), BookMarkDocument(names)});
        if (!WritePackage(dir.filePath(kOpenPackage), m, entries))
            return false;
    }
    // Storing and walking: 10,000 pages of ~15 KB (about 150 MB), and a 1 MB package of the
    // same pages.
    for (const auto& [file, pages] : {std::pair{kLargePackage, 10000}, std::pair{kSmallPackage, 64}})
    {
        const PackageMetadata m = BookMetadata(pages);
        // Both packages draw from index 0, so the small one's 64 images repeat the first 64 of the
        // large one. The whole set stays in memory until it is written.
        const QList<CPackageWriter::Entry> entries =
            MakePages(PageEntries(m), NoisyPageJpeg);
        if (!WritePackage(dir.filePath(file), m, entries))
            return false;
    }
    // Loading: one A4 300-dpi page.
    {
        const QByteArray a4 = A4PageJpeg();
        QFile file(dir.filePath(kA4Jpeg));
        if (!file.open(QIODevice::WriteOnly) || file.write(a4) != a4.size())
            return false;
        file.close();
        PackageMetadata m;
        m.title = QString::fromUtf8("单页图书");
        m.identifier = QStringLiteral("BENCH-A4");
        m.textStart = 1;
        m.textEnd = 1;
        m.pageNumber = 1;
        const QList<CPackageWriter::Entry> entries{
            {PageImageEntryName(MakePageCode(SectionText, 1)), a4}};
        if (!WritePackage(dir.filePath(kA4Package), m, entries))
            return false;
        std::printf("  A4 page: 2480 x 3508, %.0f KB of JPEG\n", a4.size() / 1024.0);
    }
    return true;
}
} // namespace BenchFixtures
