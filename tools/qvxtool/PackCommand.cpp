/*
 * Turns a command line of options and SECTION:FILE arguments into a book package. RunPack first
 * parses all arguments, then reads the files section by section, numbering pages and collecting
 * entries and section counts, then adds the table of contents, and hands everything to
 * CPackageWriter at the end. SplitPdf turns one PDF into several pages, and EntryFromReference
 * gives --skip and the contents file the same entry names the numbering produces. Page data is
 * held in memory until the final write, so an error before it returns without the writer having
 * been called.
 */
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
#include <QElapsedTimer>
#include <cstdio>
#include <unistd.h>

#include "book/CPackageWriter.h"
#include "base/PageAddress.h"
#include "base/TextNumber.h"

namespace
{
const char* kPackHelp = R"(usage: qvxtool pack OUTPUT [options] SECTION:IMAGE...

Builds a book package OUTPUT (.qvx first kind, .hvx plain kind) from image files (PNG, JPEG,
TIFF, BMP or GIF, detected from their content), or a PDF-kind package (.kvx) from PDF files:
a PDF of several pages gives one page entry per page, in order (split with the qpdf program,
which keeps the PDF's encryption and permissions on every page).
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

// Exit code 2 marks a wrong command line and comes with the help text, while Fail returns 1 for
// work that could not be done.
int UsageError(const QString& text)
{
    std::fprintf(stderr, "qvxtool pack: %s\n%s", text.toUtf8().constData(), kPackHelp);
    return 2;
}

// The pages of a PDF file as one-page PDFs, in order, split by one qpdf run into a scratch
// folder; empty with error set when it cannot be split. An encrypted file's encryption and
// permissions are copied onto every page (a page that forbids copying still does); qpdf reads
// them again for each page, so only where there are any. On a terminal a progress line counts
// the pages written.
QList<QByteArray> SplitPdf(const QString& file, bool encrypted, QString& error)
{
    QTemporaryDir scratch;
    if (!scratch.isValid())
    {
        error = "cannot make a scratch folder";
        return {};
    }
    const QDir folder(scratch.path());
    QProcess split;
    split.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // An absolute path, so a file named like an option is read as a file.
    const QString path = QFileInfo(file).absoluteFilePath();
    QStringList args = {"--split-pages", path};
    if (encrypted)
        args << "--copy-encryption=" + path << "--encryption-file-password=";
    // The %d is left for qpdf, which puts the page number there and so writes one file per page.
    split.start("qpdf", args << folder.filePath("page-%d.pdf"));
    const bool terminal = isatty(fileno(stderr)) != 0;
    QElapsedTimer clock;
    clock.start();
    const QString name = QFileInfo(file).fileName();
    int shown = -1;
    // Waits in slices of 100 ms so the progress line can be refreshed in between. The state test
    // ends the loop when the process is not running at all, and the clock gives up after 600000
    // ms, which is ten minutes.
    while (!split.waitForFinished(100) && split.state() != QProcess::NotRunning && clock.elapsed() < 600000)
    {
        if (!terminal)
            continue;
        const int written = static_cast<int>(folder.entryList({"page-*.pdf"}, QDir::Files).size());
        // Prints only when the count has changed, and records it in the same call. Since shown
        // starts at -1, even a count of 0 is printed once, and shown >= 0 later tells that a line
        // needs ending.
        if (written != shown)
            std::fprintf(stderr, "\r拆分 %s：已写 %d 页", name.toUtf8().constData(), shown = written);
    }
    if (terminal && shown >= 0)
        std::fputs("\n", stderr);
    // qpdf's exit code 3 means it wrote the pages with warnings.
    if (split.state() != QProcess::NotRunning || split.exitStatus() != QProcess::NormalExit ||
        (split.exitCode() != 0 && split.exitCode() != 3))
    {
        // Matters for a run that hit the time limit: the process is stopped and waited for before
        // the scratch folder is removed on return.
        split.kill();
        split.waitForFinished();
        error = file + " is not a PDF qpdf can split";
        return {};
    }
    // The page numbers in the names are zero-padded to one width: by name is in page order.
    QList<QByteArray> out;
    for (const QString& page : folder.entryList({"page-*.pdf"}, QDir::Files, QDir::Name))
    {
        QFile in(folder.filePath(page));
        if (!in.open(QIODevice::ReadOnly))
        {
            error = "cannot read page " + page + " split from " + file;
            return {};
        }
        // The bytes are read now because the scratch folder and its files vanish when this
        // function returns.
        out.append(in.readAll());
    }
    if (out.isEmpty())
        error = file + " has no pages";
    return out;
}

// "T:3" or "T00003_00.WQP" to an entry name; empty when neither.
QString EntryFromReference(const QString& reference)
{
    // A full entry name is accepted in either case and returned in upper case, so it compares
    // equal to generated names. Otherwise the colon must be the second character: "T:3" gives
    // section T and page 3, hence T00003_00.WQP. "T:", "T:x" and "T:100000" all give an empty
    // string.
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
    // Looked for among all arguments before anything else is checked, so help works without an
    // OUTPUT.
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
        // Takes the argument after the option and moves i past it, so the loop does not read it
        // again as a page. When the option is the last argument it returns false, the remaining
        // branches do not match either, and the option is reported as an unknown argument.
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
            // Converted to an entry name at once, since the page loop compares names: "T:2" and
            // "T00002_00.WQP" skip the same page.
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

    // The extension of OUTPUT, in any case, decides the kind for the whole package: PDF pages and
    // image pages cannot be mixed in one.
    const bool pdfKind = output.right(4).compare(".kvx", Qt::CaseInsensitive) == 0;
    QList<CPackageWriter::Entry> entries;
    int total = 0;
    // The map goes by ascending section key, whatever order the sections had on the command line.
    // Within a section the files keep the order given.
    for (auto it = pages.cbegin(); it != pages.cend(); ++it)
    {
        const int section = it.key();
        // Only text pages follow --text-start; the other sections are numbered from 1.
        const int first = section == SectionText ? m.textStart : 1;
        int count = 0;
        for (const QString& file : it.value())
        {
            QFile in(file);
            if (!in.open(QIODevice::ReadOnly))
                return Fail("cannot read " + file);
            const QByteArray data = in.readAll();
            QList<QByteArray> pageData;
            // The content decides, not the file name: a PDF is known by its first bytes and an
            // image by what QImageReader detects.
            if (data.startsWith("%PDF-"))
            {
                if (!pdfKind)
                    return Fail(file + " is a PDF: PDF pages go into a PDF-kind package (.kvx)");
                QString error;
                // The trailer of an encrypted PDF names its /Encrypt dictionary in the clear.
                pageData = SplitPdf(file, data.contains("/Encrypt"), error);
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
                // The file's own bytes become the page; the reader above only tests them and
                // nothing is encoded again.
                pageData.append(data);
            }
            for (const QByteArray& page : pageData)
            {
                // The count runs across all files of the section, so pages of a second PDF
                // continue after the first. With --text-start 5 the first three text pages become
                // T00005_00, T00006_00 and T00007_00.
                const QString entry = PageImageEntryName(MakePageCode(section, first + count));
                ++count;
                ++total;
                // The counters have already moved on, so a skipped page leaves a gap: three text
                // pages with --skip T:2 store pages 1 and 3, yet the section count stays 3.
                if (!skipped.contains(entry))
                    entries.append({entry, page});
            }
        }
        switch (section)
        {
        case SectionForeCover: m.foreCover = count; break;
        case SectionPreface: m.preface = count; break;
        case SectionCatalog: m.catalog = count; break;
        // The end is inclusive: starting at 5 with 3 pages gives 5 + 3 - 1 = 7.
        case SectionText: m.textEnd = m.textStart + count - 1; break;
        case SectionAppendix: m.appendix = count; break;
        case SectionBackCover: m.backCover = count; break;
        case SectionColorPage: m.colorPages = count; break;
        default: break;
        }
    }
    // Without text pages the default start of 1 would claim a page that does not exist, so both
    // ends become 0.
    if (!pages.contains(SectionText))
        m.textStart = m.textEnd = 0;
    // The initial -1 stands for an option not given, and the total then used includes skipped
    // pages.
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
            // Counted before blank lines are passed over, so the number in an error message
            // matches the line in the file.
            ++lineNumber;
            if (line.trimmed().isEmpty())
                continue;
            const QStringList parts = line.split('\t');
            // Exactly three fields are required. A heading that contains a tab makes four, which
            // leaves the entry empty and the line refused.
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
