/*
 * Makes page images, metadata and whole packages for tests. Make draws an image for each page
 * name, adds the extra entries as they are and hands all to CPackageWriter; the metadata is the
 * caller's and is not checked against the entries, so a test can declare pages it leaves out.
 */
#include "tests/support/TestPackages.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

namespace TestPackages
{
QByteArray PageImage(const QString& label, int width, int height, const char* format)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.drawText(image.rect(), Qt::AlignCenter, label);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

bool Make(const QString& path, const PackageMetadata& metadata, const QStringList& pageEntries,
          const QList<CPackageWriter::Entry>& extra)
{
    QList<CPackageWriter::Entry> entries;
    // The first six characters are the label: "T00003_00.WQP" shows "T00003".
    for (const QString& name : pageEntries)
        entries.append({name, PageImage(name.left(6))});
    entries.append(extra);
    return CPackageWriter::Write(path, metadata, entries);
}

PackageMetadata Metadata(int foreCover, int preface, int catalog, int textStart, int textEnd,
                         int appendix, int backCover, int colorPages)
{
    PackageMetadata m;
    m.title = QString::fromUtf8("测试图书");
    m.creator = QString::fromUtf8("张三");
    m.publisher = QString::fromUtf8("澄页出版社");
    m.identifier = "ID-0001";
    m.foreCover = foreCover;
    m.preface = preface;
    m.catalog = catalog;
    m.textStart = textStart;
    m.textEnd = textEnd;
    m.appendix = appendix;
    m.backCover = backCover;
    m.colorPages = colorPages;
    // The text range includes both ends: with 1, 0, 1, 3, 6, 1, 1, 0 the sum is 1 + 1 + 4 + 1 + 1
    // = 8.
    m.pageNumber = foreCover + preface + catalog + (textEnd - textStart + 1) + appendix + backCover + colorPages;
    return m;
}
} // namespace TestPackages
