#include "tools/qvxtool/PdfCommands.h"
#include "tools/qvxtool/QvxTool.h"

#include <QImage>
#include <QThread>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <memory>

#include "book/BookFactory.h"
#include "book/CBookSearch.h"
#include "book/CLocalBook.h"
#include "base/PageAddress.h"
#include "book/platform/CPageLoader.h"
#include "book/platform/CPagewrightImage.h"
#include "book/platform/CZipEntryReader.h"
#include "book/platform/PdfModule.h"

namespace
{
constexpr int kDone = 0, kFailed = 1, kUsage = 2;

void Out(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fputc('\n', stdout);
}

// Hands back the code it was given, so a command can report a problem and leave in one statement.
int Err(const QString& text, int code)
{
    std::fprintf(stderr, "qvxtool: %s\n", text.toUtf8().constData());
    return code;
}

struct Args
{
    QString entry, output;
    double scale = 1.0;
    bool hasRect = false;
    int rect[4] = {0, 0, 0, 0};
};

// ENTRY [--scale S] [--rect L,T,R,B] [-o FILE]; false on anything else.
bool Parse(const QStringList& args, Args& out, bool rectAllowed, bool outputAllowed)
{
    // Options may come in any order and a repeated one overwrites the earlier value. An option
    // without its value, or one the command does not allow, falls through to the last branch and
    // fails, as does a second bare word once the entry is set.
    for (int i = 0; i < args.size(); ++i)
    {
        const QString& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--scale" && hasValue)
        {
            bool ok = false;
            out.scale = args[++i].toDouble(&ok);
            if (!ok || !(out.scale > 0.0) || out.scale > 64.0)
                return false;
        }
        else if (a == "--rect" && hasValue && rectAllowed)
        {
            const QStringList parts = args[++i].split(',');
            if (parts.size() != 4)
                return false;
            for (int k = 0; k < 4; ++k)
            {
                bool ok = false;
                out.rect[k] = parts[k].trimmed().toInt(&ok);
                if (!ok)
                    return false;
            }
            out.hasRect = true;
        }
        else if (a == "-o" && hasValue && outputAllowed)
            out.output = args[++i];
        else if (out.entry.isEmpty() && !a.startsWith('-'))
            out.entry = a;
        else
            return false;
    }
    return !out.entry.isEmpty();
}

struct OpenPdf
{
    std::unique_ptr<CBook> book;
    bool Open(const QString& package)
    {
        int kind = 0;
        book = OpenToolBook(package, kind);
        return book && book->IsOpen() && (kind == KindLocalPdf || kind == KindOnlinePdf);
    }
    int Read(const QString& entry, QByteArray& data) { return ReadToolEntry(*book, entry, data); }
};

// The page entry's bytes; the exit code on failure, else -1.
int ReadPage(OpenPdf& pdf, const QString& package, const Args& a, QByteArray& data)
{
    // A page of a PDF-kind package on disk is read straight from the file, as the page loader
    // reads pages: a reader never changes a page entry, so neither the book (descriptor, notes,
    // bookmarks) nor its journal has anything to add, and opening them cost a twentieth of the
    // text of one page.
    if (LocalKindFromPath(package) == KindLocalPdf)
    {
        if (const QString problem = PdfModuleProblem(); !problem.isEmpty())
            return Err(problem, kFailed);
        CZipEntryReader reader;
        if (!reader.Open(package))
            return Err("not an openable PDF-kind book (.kvx or --kind 800): " + package, kFailed);
        const int found = reader.Read(a.entry, data);
        if (found != 1)
            return Err(found == 0 ? "no such entry: " + a.entry : "cannot read " + a.entry, kFailed);
        return -1;
    }
    if (!pdf.Open(package))
        return Err("not an openable PDF-kind book (.kvx or --kind 800): " + package, kFailed);
    const int found = pdf.Read(a.entry, data);
    if (found != 1)
        return Err(found == 0 ? "no such entry: " + a.entry : "cannot read " + a.entry, kFailed);
    return -1;
}

// The page's characters at the scale, taken without rendering it; the exit code on failure,
// else -1.
int LoadChars(OpenPdf& pdf, const QString& package, const Args& a, QVector<PDFCHAR>& chars)
{
    QByteArray data;
    if (const int r = ReadPage(pdf, package, a, data); r >= 0)
        return r;
    int code = CPagewrightImage::ErrorUnknownFormat;
    const std::shared_ptr<CPdfPageDocument> page =
        data.startsWith("%PDF-") ? CPdfPageDocument::Parse(data, code) : nullptr;
    if (!page)
        return Err(QString::asprintf("%d", code), kFailed);
    const double dpi = a.scale * 96.0;
    chars = page->CharsAt(dpi, dpi);
    return -1;
}
} // namespace

int RunPdfRender(const QString& package, const QStringList& args)
{
    Args a;
    if (!Parse(args, a, false, true) || a.output.isEmpty())
        return Err("render needs ENTRY [--scale S] -o FILE.png", kUsage);
    OpenPdf pdf;
    if (!pdf.Open(package))
        return Err("not an openable PDF-kind book (.kvx or --kind 800): " + package, kFailed);
    // Through the reader's page loader, waited for: the rendering only at the resolution (no
    // display size), its characters never asked for.
    CPageLoader loader(1);
    PageRequest request;
    request.book = pdf.book->PageSource();
    request.entry = a.entry;
    request.resolution = qRound(a.scale * 96.0);
    const LoadedPage page = loader.LoadNow(request);
    if (page.status == LoadedPage::Missing || page.status == LoadedPage::Unreadable)
        return Err(page.status == LoadedPage::Missing ? "no such entry: " + a.entry : "cannot read " + a.entry, kFailed);
    if (!page.IsLoaded())
        return Err(QString::asprintf("%d", page.loaderCode), kFailed);
    return page.image.save(a.output, "PNG") ? kDone : Err("cannot write " + a.output, kFailed);
}

int RunPdfText(const QString& package, const QStringList& args)
{
    Args a;
    if (!Parse(args, a, true, false))
        return Err("text needs ENTRY [--rect LEFT,TOP,RIGHT,BOTTOM] [--scale S]", kUsage);
    OpenPdf pdf;
    QVector<PDFCHAR> chars;
    if (const int r = LoadChars(pdf, package, a, chars); r >= 0)
        return r;
    CPageCharList list;
    list.Load(chars);
    Out(a.hasRect ? list.TextIn(a.rect[0], a.rect[1], a.rect[2], a.rect[3]) : list.TextIn(0, 0, INT_MAX, INT_MAX));
    return kDone;
}

int RunPdfChars(const QString& package, const QStringList& args)
{
    Args a;
    if (!Parse(args, a, false, false))
        return Err("chars needs ENTRY [--scale S]", kUsage);
    OpenPdf pdf;
    QVector<PDFCHAR> chars;
    if (const int r = LoadChars(pdf, package, a, chars); r >= 0)
        return r;
    for (const PDFCHAR& c : chars)
    {
        const char32_t code = static_cast<char32_t>(c.code);
        Out(QString("%1 %2 %3 %4 %5").arg(c.left).arg(c.top).arg(c.right).arg(c.bottom).arg(QString::fromUcs4(&code, 1)));
    }
    return kDone;
}

int RunPdfSearch(const QString& package, const QStringList& args)
{
    // [--threads N] WORDS...: pages are matched on N threads, two by default (one on a machine of
    // one processor): a second one nearly halves the time for a seventh more CPU, more threads
    // cost more CPU than they save time.
    QStringList words = args;
    int threads = std::min(2, std::max(1, QThread::idealThreadCount()));
    if (words.size() >= 2 && words[0] == "--threads")
    {
        bool ok = false;
        threads = words[1].toInt(&ok);
        if (!ok || threads < 1 || threads > 64)
            return Err("--threads takes a number from 1 to 64", kUsage);
        words = words.mid(2);
    }
    if (words.isEmpty() || BookSearch::Normalised(words.join(' ')).isEmpty())
        return Err("search needs WORDS", kUsage);
    OpenPdf pdf;
    if (!pdf.Open(package))
        return Err("not an openable PDF-kind book (.kvx or --kind 800): " + package, kFailed);
    const int hits = BookSearch::Search(
        BookSearch::PagesInReadingOrder(*pdf.book), words.join(' '),
        [&](const QString& entry, QByteArray& data) { return pdf.Read(entry, data) == 1; },
        [&](const CSearchHit& hit)
        {
            Out(hit.entry + '\t' + SectionPageLabel(hit.section, hit.page) + '\t' + hit.snippet);
            return true;
        },
        {}, threads);
    return hits > 0 ? kDone : kFailed;
}
