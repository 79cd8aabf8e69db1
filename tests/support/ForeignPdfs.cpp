/*
 * Produces PDF bytes either directly in memory or by way of external programs. Run is the shared
 * path for programs that read standard input and write standard output; ManPage and Enscript chain
 * two of them, PostScript first and then PsToPdf, while Cairo needs one. Qpdf exchanges files in a
 * temporary folder instead, so it starts its process itself. HandWritten starts no program and has
 * no error to report.
 */
#include "tests/support/ForeignPdfs.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace ForeignPdfs
{
namespace
{
// Runs a program with input on its standard input; its standard output, or empty with error set.
QByteArray Run(const QString& program, const QStringList& args, const QByteArray& input, QString& error)
{
    QProcess process;
    process.start(program, args);
    if (!process.waitForStarted(10000))
    {
        error = program + " is not installed";
        return {};
    }
    process.write(input);
    // The program sees end of input only once this channel closes; without it a reader of standard
    // input would wait until the 60-second timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
    {
        error = program + " failed: " + QString::fromLocal8Bit(process.readAllStandardError());
        return {};
    }
    return process.readAllStandardOutput();
}

QByteArray Escaped(const QString& word)
{
    QByteArray out;
    for (char c : word.toLatin1())
    {
        if (c == '(' || c == ')' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

// Through ghostscript's ps2pdf, from PostScript on its standard input.
QByteArray PsToPdf(const QByteArray& ps, QString& error)
{
    // No PostScript means the first program gave nothing; returning here keeps its message in
    // error instead of overwriting it with one from ps2pdf.
    if (ps.isEmpty())
        return {};
    return Run("ps2pdf", {"-", "-"}, ps, error);
}
} // namespace

QByteArray HandWritten(const QList<QStringList>& lines, double fontPt, double leadingPt, QSizeF pagePt)
{
    QByteArray content = "BT /F1 " + QByteArray::number(fontPt) + " Tf\n";
    // PDF measures y upward from the bottom edge: on a 792 pt page the first baseline is at 720,
    // and later lines subtract leadingPt.
    double y = pagePt.height() - 72.0;
    for (const QStringList& line : lines)
    {
        double x = 72.0;
        for (const QString& word : line)
        {
            // Tm replaces the text matrix rather than adding to it, so x and y are absolute page
            // positions. At 10 pt a four-letter word moves x on by 30.
            content += "1 0 0 1 " + QByteArray::number(x) + ' ' + QByteArray::number(y) + " Tm (" + Escaped(word) +
                       ") Tj\n";
            // Courier's letters are 0.6 em wide; one letter's width between words.
            x += (word.size() + 1) * 0.6 * fontPt;
        }
        y -= leadingPt;
    }
    content += "ET";
    const QByteArray size = QByteArray::number(pagePt.width()) + ' ' + QByteArray::number(pagePt.height());
    // Object numbers are list positions plus one, and references such as 4 0 R are written out by
    // hand, so reordering the list means renumbering them.
    const QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + size +
            "] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>",
    };
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i)
    {
        offsets.append(pdf.size());
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    // An xref entry must be exactly 20 bytes: ten digits, then the ten characters of this suffix,
    // trailing space and newline included.
    for (qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

QByteArray ManPage(const QString& source, QString& error)
{
    return PsToPdf(Run("groff", {"-Tps", "-man"}, source.toUtf8(), error), error);
}

QByteArray Enscript(const QString& text, QString& error)
{
    return PsToPdf(Run("enscript", {"-q", "-B", "-f", "Courier10", "-o", "-"}, text.toLatin1(), error), error);
}

QByteArray Cairo(const QStringList& lines, double sizePt, double leadingPt, QString& error)
{
    // Debian's python3-cairo, whatever python a user put first on the path.
    const QString script = QStringLiteral(R"(import cairo, sys
lines = sys.stdin.read().split("\n")
s = cairo.PDFSurface(sys.stdout.buffer, 360, 240)
c = cairo.Context(s)
c.select_font_face("WenQuanYi Zen Hei")
c.set_font_size(%1)
for i, line in enumerate(lines):
    c.move_to(24, 48 + i * %2)
    c.show_text(line)
s.finish()
)")
                               .arg(sizePt)
                               .arg(leadingPt);
    return Run("/usr/bin/python3", {"-c", script}, lines.join('\n').toUtf8(), error);
}

QByteArray Qpdf(const QByteArray& pdf, const QStringList& args, QString& error)
{
    QTemporaryDir dir;
    const QString in = dir.filePath("in.pdf"), out = dir.filePath("out.pdf");
    QFile file(in);
    if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size())
    {
        error = "cannot write " + in;
        return {};
    }
    // Closing flushes the data, so qpdf reads the whole file.
    file.close();
    QProcess qpdf;
    qpdf.start("qpdf", QStringList{in} + args + QStringList{out});
    // Exit code 3: written, with warnings.
    if (!qpdf.waitForFinished(60000) || (qpdf.exitCode() != 0 && qpdf.exitCode() != 3))
    {
        error = "qpdf failed: " + QString::fromLocal8Bit(qpdf.readAllStandardError());
        return {};
    }
    QFile result(out);
    return result.open(QIODevice::ReadOnly) ? result.readAll() : QByteArray();
}
} // namespace ForeignPdfs
