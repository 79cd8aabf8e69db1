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
        QPdfWriter writer(&buffer);
        writer.setResolution(72); // painter units are points
        writer.setPageSize(QPageSize(sizePt, QPageSize::Point));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter(&writer);
        QFont font(QStringLiteral("WenQuanYi Zen Hei"));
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

QByteArray DeclaredSize(double widthPt, double heightPt)
{
    QByteArray body = "%PDF-1.4\n";
    QList<int> offsets;
    const auto object = [&](const QByteArray& text)
    {
        offsets.append(body.size());
        body += QByteArray::number(offsets.size()) + " 0 obj\n" + text + "\nendobj\n";
    };
    object("<< /Type /Catalog /Pages 2 0 R >>");
    object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + QByteArray::number(widthPt, 'f', 0) + " " +
           QByteArray::number(heightPt, 'f', 0) + "] >>");
    const int xref = body.size();
    body += "xref\n0 " + QByteArray::number(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (int offset : offsets)
        body += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    body += "trailer\n<< /Size " + QByteArray::number(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
            QByteArray::number(xref) + "\n%%EOF\n";
    return body;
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
