#pragma once
#include <QByteArray>
#include <QList>
#include <QSizeF>
#include <QStringList>

#include "book/CPackageWriter.h"

// One-page PDFs for tests, drawn with QPdfWriter (the CJK font embedded): each line of text at
// kFontPt points, the first baseline kTopPt from the top, kLeftPt from the left, kLinePt apart.
namespace PdfPages
{
constexpr double kFontPt = 18.0;
constexpr double kLeftPt = 36.0;
constexpr double kTopPt = 54.0;
constexpr double kLinePt = 36.0;

QByteArray Page(const QStringList& lines, QSizeF sizePt = QSizeF(300, 400));
// A PDF of several pages, one list of lines per page.
QByteArray Document(const QList<QStringList>& pages, QSizeF sizePt = QSizeF(300, 400));
// A PDF-kind package: text pages T00001 .. of the given pages (one list of lines per page) plus
// extra entries.
bool MakePackage(const QString& path, const QList<QStringList>& pages, const QList<CPackageWriter::Entry>& extra = {});
} // namespace PdfPages
