#pragma once
#include <QByteArray>
#include <QSizeF>
#include <QString>
#include <QStringList>

// PDF pages from producers other than the project's own sample (QPdfWriter), made in the test:
// a hand-written content stream, groff's man macros and enscript through ghostscript, cairo
// with a CJK font, and qpdf to turn and lock them. Each answers an empty array, with error
// set, when its program is missing or fails (scripts/deps.sh installs them all).
namespace ForeignPdfs
{
// One page of Courier text written by hand: every word placed on its own (no space
// characters between them), lines leadingPt apart from the first baseline 72 pt from the top.
QByteArray HandWritten(const QList<QStringList>& lines, double fontPt, double leadingPt,
                       QSizeF pagePt = QSizeF(612, 792));
// A man page typeset by groff and turned into PDF by ghostscript.
QByteArray ManPage(const QString& source, QString& error);
// Plain text laid out by enscript, through ghostscript.
QByteArray Enscript(const QString& text, QString& error);
// Lines of text drawn by cairo in WenQuanYi Zen Hei at sizePt, leadingPt apart.
QByteArray Cairo(const QStringList& lines, double sizePt, double leadingPt, QString& error);
// pdf run through qpdf with args between the input and the output (--rotate=+90, --encrypt ...).
QByteArray Qpdf(const QByteArray& pdf, const QStringList& args, QString& error);
} // namespace ForeignPdfs
