/*
 * Draws lists of text lines into PDFs held in memory. Page is Document with a single page;
 * MakePackage calls Page once for each text page, so each of those entries is a PDF of its own,
 * and hands the entries to CPackageWriter.
 */
#include "tests/support/PdfPages.h"

#include <QBuffer>
#include <QFont>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include "base/PageAddress.h"
#include "tests/support/TestPackages.h"

namespace PdfPages
{
QByteArray Document(const QList<QStringList>& pages, QSizeF sizePt)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // Writer and painter live in this inner block so that both are destroyed, painter first,
        // before bytes is returned; that finishes the PDF.
        QPdfWriter writer(&buffer);
        writer.setResolution(72); // painter units are points
        writer.setPageSize(QPageSize(sizePt, QPageSize::Point));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter(&writer);
        QFont font(QStringLiteral("WenQuanYi Zen Hei"));
        // At 72 dpi a pixel is a point, so the pixel size equals kFontPt.
        font.setPixelSize(static_cast<int>(kFontPt));
        painter.setFont(font);
        for (qsizetype p = 0; p < pages.size(); ++p)
        {
            if (p > 0)
                writer.newPage();
            for (qsizetype i = 0; i < pages[p].size(); ++i)
                painter.drawText(QPointF(kLeftPt, kTopPt + i * kLinePt), pages[p][i]);
        }
    }
    return bytes;
}

QByteArray Page(const QStringList& lines, QSizeF sizePt)
{
    return Document({lines}, sizePt);
}

bool MakePackage(const QString& path, const QList<QStringList>& pages, const QList<CPackageWriter::Entry>& extra)
{
    const int count = static_cast<int>(pages.size());
    PackageMetadata metadata = TestPackages::Metadata(0, 0, 0, 1, count, 0, 0, 0);
    QList<CPackageWriter::Entry> entries;
    for (int i = 0; i < count; ++i)
        entries.append({PageImageEntryName(MakePageCode(SectionText, i + 1)), Page(pages[i])});
    entries.append(extra);
    return CPackageWriter::Write(path, metadata, entries);
}
} // namespace PdfPages
