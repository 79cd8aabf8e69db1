#include "tools/qvxtool/PackCommand.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QDir>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <cstdio>

#include "book/CPackageWriter.h"
#include "base/PageAddress.h"
#include "base/TextNumber.h"

namespace
{
const char* kPackHelp = R"(usage: qvxtool pack OUTPUT [options] SECTION:IMAGE...

Builds a book package OUTPUT (.qvx first kind, .hvx plain kind) from image files (PNG, JPEG,
TIFF, BMP or GIF, detected from their content), or a PDF-kind package (.kvx) from PDF files:
a PDF of several pages gives one page entry per page, in order (split with the qpdf program).
Each page is given as SECTION:FILE, where
SECTION is one of
  A fore cover   B preface   C catalog   T text   Y appendix   Z back cover   X colour plates
Pages of a section are numbered in the order given; text pages from --text-start on.
"DOB.XML" is written in GBK (GB18030 when a text needs it) with the section counts of the
pages given.

options:
  --title TEXT          book title            --creator TEXT     author
  --publisher TEXT      publisher             --identifier TEXT  book identifier
  --text-start N        number of the first text page (default 1)
  --page-number N       page count the descriptor states (default: the pages given)
  --contents FILE       table of contents, UTF-8, one entry per line:
                        LEVEL<TAB>PAGE<TAB>HEADING, PAGE being a page entry name
                        (T00003_00.WQP) or SECTION:N (T:3)
  --skip SECTION:N      leave that page out while keeping the count (a missing page)

example:
  qvxtool pack 三国演义.hvx --title 三国演义 --creator 罗贯中 \
      A:cover.jpg T:p1.jpg T:p2.jpg T:p3.jpg Z:back.jpg --contents toc.txt
)";

int Fail(const QString& text)
{
    std::fprintf(stderr, "qvxtool pack: %s\n", text.toUtf8().constData());
    return 1;
}

int UsageError(const QString& text)
{
    std::fprintf(stderr, "qvxtool pack: %s\n%s", text.toUtf8().constData(), kPackHelp);
    return 2;
}

// The pages of a PDF file as one-page PDFs, in order, split with qpdf; empty with error set when
// it cannot be split.
QList<QByteArray> SplitPdf(const QString& file, QString& error)
{
    QProcess count;
    count.start("qpdf", {"--show-npages", file});
    if (!count.waitForFinished(60000) || count.exitCode() != 0)
    {
        error = file + " is not a PDF qpdf can read";
        return {};
    }
    const int pages = QString::fromLatin1(count.readAllStandardOutput()).trimmed().toInt();
    QTemporaryDir scratch;
    QList<QByteArray> out;
    for (int i = 1; i <= pages; ++i)
    {
        const QString page = QDir(scratch.path()).filePath(QString("page%1.pdf").arg(i));
        QProcess split;
        split.start("qpdf", {"--empty", "--pages", file, QString::number(i), "--", page});
        QFile in(page);
        // qpdf's exit code 3 means it wrote the page with warnings.
        if (!split.waitForFinished(60000) || (split.exitCode() != 0 && split.exitCode() != 3) ||
            !in.open(QIODevice::ReadOnly))
        {
            error = QString("cannot split page %1 of %2").arg(i).arg(file);
            return {};
        }
        out.append(in.readAll());
    }
    if (out.isEmpty())
        error = file + " has no pages";
    return out;
}

// "T:3" or "T00003_00.WQP" to an entry name; empty when neither.
QString EntryFromReference(const QString& reference)
{
    if (reference.size() == kEntryNameLength && PageCodeFromEntryName(reference))
        return reference.toUpper();
    const qsizetype colon = reference.indexOf(':');
    if (colon != 1)
        return {};
    const int section = SectionFromLetter(reference.at(0));
    bool ok = false;
    const int page = reference.mid(2).toInt(&ok);
    if (!section || !ok || page < 0 || page > 99999)
        return {};
    return PageImageEntryName(MakePageCode(section, page));
}
} // namespace

int RunPack(const QStringList& args)
{
    if (args.contains("--help") || args.contains("-h"))
    {
        std::fputs(kPackHelp, stdout);
        return 0;
    }
    if (args.isEmpty())
        return UsageError("OUTPUT is missing");
    const QString output = args[0];
    if (output.startsWith('-'))
        return UsageError("OUTPUT must come first");
    PackageMetadata m;
    m.textStart = 1;
    int pageNumber = -1;
    QString contentsFile;
    QStringList skipped;
    QMap<int, QStringList> pages; // section -> files in order
    for (int i = 1; i < args.size(); ++i)
    {
        const QString& a = args[i];
        const auto value = [&](QString& into) {
            if (i + 1 >= args.size())
                return false;
            into = args[++i];
            return true;
        };
        QString v;
        if (a == "--title" && value(v)) m.title = v;
        else if (a == "--creator" && value(v)) m.creator = v;
        else if (a == "--publisher" && value(v)) m.publisher = v;
        else if (a == "--identifier" && value(v)) m.identifier = v;
        else if (a == "--text-start" && value(v)) m.textStart = ReadDecimal(v);
        else if (a == "--page-number" && value(v)) pageNumber = ReadDecimal(v);
        else if (a == "--contents" && value(v)) contentsFile = v;
        else if (a == "--skip" && value(v))
        {
            const QString entry = EntryFromReference(v);
            if (entry.isEmpty())
                return UsageError("bad --skip page: " + v);
            skipped.append(entry);
        }
        else if (a.size() > 2 && a.at(1) == ':' && SectionFromLetter(a.at(0)))
            pages[SectionFromLetter(a.at(0))].append(a.mid(2));
        else
            return UsageError("unknown argument: " + a);
    }
    if (pages.isEmpty())
        return UsageError("no pages given");
    if (m.textStart < 1)
        return UsageError("--text-start must be 1 or more");

    const bool pdfKind = output.right(4).compare(".kvx", Qt::CaseInsensitive) == 0;
    QList<CPackageWriter::Entry> entries;
    int total = 0;
    for (auto it = pages.cbegin(); it != pages.cend(); ++it)
    {
        const int section = it.key();
        const int first = section == SectionText ? m.textStart : 1;
        int count = 0;
        for (const QString& file : it.value())
        {
            QFile in(file);
            if (!in.open(QIODevice::ReadOnly))
                return Fail("cannot read " + file);
            const QByteArray data = in.readAll();
            QList<QByteArray> pageData;
            if (data.startsWith("%PDF-"))
            {
                if (!pdfKind)
                    return Fail(file + " is a PDF: PDF pages go into a PDF-kind package (.kvx)");
                QString error;
                pageData = SplitPdf(file, error);
                if (pageData.isEmpty())
                    return Fail(error);
            }
            else
            {
                if (pdfKind)
                    return Fail(file + " is not a PDF: a PDF-kind package (.kvx) holds PDF pages");
                QBuffer buffer;
                buffer.setData(data);
                QImageReader reader(&buffer);
                if (!reader.canRead())
                    return Fail(file + " is not an image this reader can show");
                pageData.append(data);
            }
            for (const QByteArray& page : pageData)
            {
                const QString entry = PageImageEntryName(MakePageCode(section, first + count));
                ++count;
                ++total;
                if (!skipped.contains(entry))
                    entries.append({entry, page});
            }
        }
        switch (section)
        {
        case SectionForeCover: m.foreCover = count; break;
        case SectionPreface: m.preface = count; break;
        case SectionCatalog: m.catalog = count; break;
        case SectionText: m.textEnd = m.textStart + count - 1; break;
        case SectionAppendix: m.appendix = count; break;
        case SectionBackCover: m.backCover = count; break;
        case SectionColorPage: m.colorPages = count; break;
        default: break;
        }
    }
    if (!pages.contains(SectionText))
        m.textStart = m.textEnd = 0;
    m.pageNumber = pageNumber >= 0 ? pageNumber : total;

    if (!contentsFile.isEmpty())
    {
        QFile in(contentsFile);
        if (!in.open(QIODevice::ReadOnly | QIODevice::Text))
            return Fail("cannot read " + contentsFile);
        QTextStream stream(&in);
        int lineNumber = 0;
        while (!stream.atEnd())
        {
            const QString line = stream.readLine();
            ++lineNumber;
            if (line.trimmed().isEmpty())
                continue;
            const QStringList parts = line.split('\t');
            const QString entry = parts.size() == 3 ? EntryFromReference(parts[1].trimmed()) : QString();
            bool ok = false;
            const int level = parts.isEmpty() ? 0 : parts[0].trimmed().toInt(&ok);
            if (!ok || entry.isEmpty())
                return Fail(QString("contents line %1 is not LEVEL<TAB>PAGE<TAB>HEADING").arg(lineNumber));
            m.contents.append({level, entry, parts[2]});
        }
    }
    QString error;
    if (!CPackageWriter::Write(output, m, entries, &error))
        return Fail("cannot write " + output + ": " + error);
    std::fprintf(stdout, "%s: %d pages\n", output.toUtf8().constData(), total);
    return 0;
}
