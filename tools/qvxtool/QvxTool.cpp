/*
 * Runs one qvxtool command. RunQvxTool installs the prompt and the read-only default, takes the
 * online options out of the argument list, and picks the command by its first word; the value it
 * returns is the exit code. Info, walk, extract and the rendering of pages outside PDF-kind books
 * are done here, the rest goes to the Run functions of the other command files. The online
 * settings live in g_online, which is filled before dispatch and then read by the login prompt,
 * the functions that open books and the traffic line at exit. Results go to standard output and
 * messages to standard error, so output can be piped.
 */
#include "tools/qvxtool/QvxTool.h"
#include "tools/qvxtool/JournalCommands.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <cstdio>

#include "book/BookFactory.h"
#include "service/CServiceLoan.h"
#include "book/CBook.h"
#include "book/COnlineBook.h"
#include "book/CPackageWriter.h"
#include "book/PageDelivery.h"
#include "book/platform/CAnnContainer.h"
#include "book/platform/CPageLoader.h"
#include "book/platform/CPagewrightImage.h"
#include "book/platform/CZipArchive.h"
#include "base/CUserPrompt.h"
#include "store/CBookMarkStore.h"
#include "tools/qvxtool/PackCommand.h"
#include "tools/qvxtool/PdfCommands.h"
#include "tools/qvxtool/ServiceCommands.h"

namespace
{
// PdfCommands.cpp defines the same three values for itself, and RunQvxTool returns its results
// unchanged, so the two sets must stay equal and must match the exit codes in the usage text.
constexpr int kDone = 0, kFailed = 1, kUsage = 2;

void Out(const QString& text)
{
    // Kept in a named variable because constData() points into it. Writing by size instead of as a
    // C string also keeps a zero character inside the text from cutting the line short.
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fputc('\n', stdout);
}

void Err(const QString& text)
{
    // The text is an argument and not the format string, so a percent sign in a file name or a
    // service's message prints as it stands.
    std::fprintf(stderr, "%s\n", text.toUtf8().constData());
}

// An online book given by --online, --rid and --kind in place of PACKAGE.
struct OnlineSource
{
    // Set as soon as --online is seen. It decides between the placeholder and a real path wherever
    // a book or an entry is opened.
    bool active = false;
    QString url, rid, user, password;
    int kind = 0;
    // Shared with the book, so the counters can still be read at exit, when the command's book has
    // already been destroyed. Null until an online book has been made.
    std::shared_ptr<COnlineTraffic> traffic;
};
// One per process. RunQvxTool resets it at the start of each call, so a later call does not
// inherit an earlier login or service.
OnlineSource g_online;
// Stands at the PACKAGE position of an online command. The leading control character keeps it
// apart from a path that someone would type.
const QString kOnlinePlaceholder = QStringLiteral("\x01online");

// Messages the book shows go to standard error; questions are declined; a login the service asks
// for is answered once with --user and --password.
class CStderrPrompt final : public CUserPrompt
{
public:
    bool Login(LoginForm& form) override
    {
        Err("login: " + form.notice);
        // Without --user there is nothing to answer with. A second request is declined as well, so
        // the same name and password are not offered over and over.
        if (g_online.user.isEmpty() || m_loginUsed)
            return false;
        m_loginUsed = true;
        form.user = g_online.user;
        form.password = g_online.password;
        form.save = false;
        return true;
    }
    // Lasts as long as the prompt object, which is one RunQvxTool call: one answer per command,
    // not per book or request.
    bool m_loginUsed = false;

    void Message(const QString& text) override { Err(text); }
    bool YesNo(const QString& text) override
    {
        Err(text);
        return false;
    }
    bool OkCancel(const QString& text) override
    {
        Err(text);
        return false;
    }
};

const char* kUsageText = R"(qvxtool: the book model of 澄页阅读器 from the command line

usage:
  qvxtool info PACKAGE                 metadata, section counts, contents and bookmarks as JSON
  qvxtool walk PACKAGE OP...           navigate; one output line per OP
      OPs: first last next prev | A B C T Y Z X (section jumps)
           goto=ENTRY (13-character page entry, e.g. T00005_00.WQP) | pos=N (zero-based index)
  qvxtool render PACKAGE ENTRY -o FILE.png   decode a page (with its annotations) to PNG
  qvxtool render BOOK.kvx ENTRY [--scale S] -o FILE.png   render a PDF page at S x 96 dpi
  qvxtool text BOOK.kvx ENTRY [--rect LEFT,TOP,RIGHT,BOTTOM] [--scale S]
                                       the text of the page, or of the rectangle in render
                                       pixels at that scale, as UTF-8
  qvxtool chars BOOK.kvx ENTRY [--scale S]   one line per character: LEFT TOP RIGHT BOTTOM CHAR
  qvxtool search BOOK.kvx [--threads N] WORDS...   one line per hit in reading order:
                                       ENTRY<TAB>LABEL<TAB>snippet (pages on N threads, 2 by default); exit 1 without hits
  qvxtool extract PACKAGE ENTRY [-o FILE]    copy an entry's bytes (standard output by default)
  qvxtool pack OUTPUT [options] PAGE...      build a package; see "qvxtool pack --help"
  qvxtool commit PACKAGE               write the changes a reader journaled (notes, bookmarks)
                                       into the package
  qvxtool journal list                 journaled changes not yet written, one JSON line each
  qvxtool descriptor FILE.qvz|URL      a book descriptor (fetched first for a URL) as JSON
  qvxtool download --service URL --rid ID --kind qvx|hvx|kvx [--user NAME
          [--password-file FILE|-]] [--save-password] [--dir FOLDER]
                                       borrow and download a package as the reader does;
                                       prints "message: TEXT" for each text shown; with
                                       --user alone the password is asked on the terminal
                                       (--password TEXT works too, but shows it in ps)
  qvxtool passwords list|delete [--yes]
                                       saved logins (server and user; never the password);
                                       delete asks and reads the answer unless --yes

In place of PACKAGE, info, walk, render, extract, text, chars and search take an online book:
  --online SERVICE_URL --rid ID --kind 400|500|800 [--user NAME --password TEXT]
and then print "requests: N bytes: M" on standard error at exit (the book's HTTP traffic).
The login is used when the service asks for one.

Only pack and commit write a package. The other commands read it with the changes that a
reader journaled but did not write yet (after a crash, or while it is still open) applied in
memory; "pending" in the output of info counts them.

exit codes: 0 done, 1 the book did not open or the command failed, 2 usage error
)";

// Returns the usage exit code, so that a caller can print the problem and leave in one statement.
// The text goes to standard error here; only --help sends it to standard output.
int Usage(const QString& problem = {})
{
    if (!problem.isEmpty())
        Err("qvxtool: " + problem);
    std::fputs(kUsageText, stderr);
    return kUsage;
}

// The kind is kept beside the book because it is known even when no book could be made; info
// prints it and WhyNotOpen uses it to choose its reason.
struct OpenedBook
{
    std::unique_ptr<CBook> book;
    int kind = 0;
};

// The result itself is never null, but its book is null for an unknown file name or when making
// the online book throws. A book that is there may still not be open, so callers test both the
// pointer and IsOpen().
std::unique_ptr<OpenedBook> OpenBook(const QString& path)
{
    auto opened = std::make_unique<OpenedBook>();
    if (g_online.active && path == kOnlinePlaceholder)
    {
        opened->kind = g_online.kind;
        try
        {
            opened->book = MakeOnlineBook(g_online.kind, g_online.rid, g_online.url);
        }
        catch (const std::exception& e)
        {
            Err(QString("qvxtool: ") + QString::fromLocal8Bit(e.what()));
            return opened;
        }
        // Taken as soon as the book exists, so the line printed at exit has its counters even if
        // the command fails later.
        g_online.traffic = OnlineTrafficOf(opened->book.get());
        return opened;
    }
    opened->kind = LocalKindFromPath(path);
    if (opened->kind != 0)
        opened->book = MakeLocalBook(opened->kind, path);
    return opened;
}


// Why a book did not open, in a few words.
QString WhyNotOpen(const QString& path, int kind, const CBook* book)
{
    // The order matters: each test rules out a cause that would make the next answer misleading.
    // The online case comes first because the path is then the placeholder, for which the file
    // test would report a missing file.
    if (g_online.active)
        return "the online book could not be opened";
    if (!QFileInfo(path).isFile())
        return "no such file";
    if (kind == 0)
        return "not a package file name (.qvx, .hvx or .kvx)";
    // Opened a second time just to find the cause, read-only so that the diagnosis cannot change
    // the package.
    CZipArchive archive;
    if (!archive.Open(path, CZipArchive::OpenMode::ReadOnly))
        return "not a readable package: " + archive.LastError();
    QByteArray descriptor;
    // ExtractFile gives 1 for an entry that was read, 0 for one that does not exist and a negative
    // number for one that cannot be read.
    const int found = archive.ExtractFile("DOB.XML", descriptor);
    if (found == 0)
        return "the package has no DOB.XML";
    if (found < 0)
        return "DOB.XML cannot be read: " + archive.LastError();
    // A readable package the book refused (a PDF-kind book without its module): the book's words.
    if (book && !book->OpenError().isEmpty())
        return book->OpenError();
    return "the book could not be opened";
}

// Keys are written in a fixed order, so the output reads the same for every book.
int Info(const QString& path)
{
    // A book that does not open still gives a full JSON object with the same keys, holding empty
    // strings and zeros, plus a reason and exit code 1. Scripts can therefore parse the output in
    // both cases.
    const auto opened = OpenBook(path);
    const CBook* book = opened->book.get();
    const bool open = book && book->IsOpen();
    QStringList fields;
    const auto text = [&](const char* key, const QString& value) {
        fields.append(QString("\"%1\":%2").arg(key, JsonString(open ? value : QString())));
    };
    const auto number = [&](const char* key, int value) {
        fields.append(QString("\"%1\":%2").arg(key).arg(open ? value : 0));
    };
    fields.append(QString("\"open\":%1").arg(open ? "true" : "false"));
    fields.append(QString("\"kind\":%1").arg(opened->kind));
    // The test of open is needed at the call too: arguments are evaluated before the lambda runs,
    // so a null book would be dereferenced before the lambda's own test could help.
    text("title", open ? book->GetTitle() : QString());
    text("creator", open ? book->GetCreator() : QString());
    text("publisher", open ? book->GetPublisher() : QString());
    text("identifier", open ? book->GetIdentifier() : QString());
    number("pageCount", open ? book->GetPageCount() : 0);
    number("foreCover", open ? book->GetForeCoverCount() : 0);
    number("preface", open ? book->GetPrefaceCount() : 0);
    number("catalog", open ? book->GetCatalogCount() : 0);
    number("textStart", open ? book->GetTextStartPage() : 0);
    number("textEnd", open ? book->GetTextEndPage() : 0);
    number("appendix", open ? book->GetPostPageCount() : 0);
    number("backCover", open ? book->GetBkCoverCount() : 0);
    number("colorPages", open ? book->GetColorPageCount() : 0);
    number("totalPages", open ? book->GetTotalPageCount() : 0);
    text("contents", open ? book->GetContent() : QString());
    QStringList marks;
    if (open && book->BookMarks())
    {
        for (const CBookMarkItem& item : book->BookMarks()->Items())
            marks.append(QString("{\"name\":%1,\"page\":%2,\"createTime\":%3}")
                             .arg(JsonString(item.name), JsonString(item.page), JsonString(item.createTime)));
    }
    fields.append("\"bookmarks\":[" + marks.join(',') + "]");
    CZipArchive* archive = opened->book ? opened->book->PackageArchive() : nullptr;
    // Not every book has a package archive, so a missing one counts as zero pending changes.
    fields.append(QString("\"pending\":%1").arg(open && archive ? archive->PendingChangeCount() : 0));
    // Present only on failure, and last, so the keys before it keep their places.
    if (!open)
        fields.append("\"reason\":" + JsonString(WhyNotOpen(path, opened->kind, book)));
    Out("{" + fields.join(',') + "}");
    return open ? kDone : kFailed;
}

QString PositionText(const CBook& book)
{
    // Gives text such as "3/120 LABEL": the position, the total and the page's label, as they
    // stand after the last move.
    int current = 0, total = 0;
    book.GetPosition(current, total);
    return QString("%1/%2 %3").arg(current).arg(total).arg(book.GetPageLabel());
}

int Walk(const QString& path, const QStringList& ops)
{
    // Check every OP before opening, so a usage error changes nothing.
    for (const QString& op : ops)
    {
        // For pos= the comma expression first converts the digits, then yields the success flag:
        // "pos=12" converts "12" and passes, "pos=x" leaves the flag false and is refused. A goto=
        // is checked by its length, 5 characters of prefix plus one entry name, which makes 18
        // with the 13-character names of the usage text.
        static const QStringList plain = {"first", "last", "next", "prev", "A", "B", "C", "T", "Y", "Z", "X"};
        bool number = false;
        if (plain.contains(op) || (op.startsWith("goto=") && op.size() == 5 + kEntryNameLength) ||
            (op.startsWith("pos=") && (op.mid(4).toInt(&number), number)))
            continue;
        return Usage("unknown walk operation: " + op);
    }
    const auto opened = OpenBook(path);
    CBook* book = opened->book.get();
    if (!book || !book->IsOpen())
    {
        Err("qvxtool: the book could not be opened: " + path);
        return kFailed;
    }
    // The book decides each page; the loader brings it, as in the reader's window.
    CPageLoader loader(1);
    // A step that fails prints a line starting with 0 and the walk goes on with the next one. Once
    // the book is open the exit code is 0, so a script has to look at the lines to see which steps
    // worked.
    for (const QString& op : ops)
    {
        if (op.startsWith("pos="))
        {
            // Moves the position without deciding or loading a page, hence the "=" in place of 1
            // or 0 and no image entry in the line.
            book->SetPosition(op.mid(4).toInt());
            Out(QString("= %1 %2 %3").arg(book->GetSection()).arg(book->GetPageNo()).arg(PositionText(*book)));
            continue;
        }
        int r = 0;
        if (op == "first") r = book->GetFirstPage();
        else if (op == "last") r = book->GetLastPage();
        else if (op == "next") r = book->GetNextPage();
        else if (op == "prev") r = book->GetPrePage();
        else if (op == "A") r = book->GetForeCoverPage();
        else if (op == "B") r = book->GetPrefacePage();
        else if (op == "C") r = book->GetCatalogPage();
        else if (op == "T") r = book->GetTextPage();
        else if (op == "Y") r = book->GetPostPage();
        else if (op == "Z") r = book->GetBkCoverPage();
        else if (op == "X") r = book->GetColorPage();
        else
        {
            const QString entry = op.mid(5);
            // Read before SetSection and SetPageNo change the book, because GetPage is given the
            // annotation entry from before the move together with the new page entry.
            const QString current = book->CurrentAnnotationEntry();
            int section = 0;
            const int page = SectionAndPageFromEntryName(entry, section);
            book->SetSection(section);
            book->SetPageNo(page);
            r = book->GetPage(current, entry);
        }
        // A return of 1 means that the book has decided on a page. The step counts as done only if
        // the image then loads too; nothing is loaded when the book found no page.
        if (r == 1 && !LoadDecidedPage(*book, loader).IsLoaded())
            r = 0;
        if (r == 1)
            Out(QString("1 %1 %2").arg(book->CurrentImageEntry(), PositionText(*book)));
        else
            Out(QString("0 %1 %2").arg(book->GetSection()).arg(book->GetPageNo()));
    }
    return kDone;
}

// Parses "ENTRY -o FILE" style arguments.
bool EntryAndOutput(const QStringList& args, QString& entry, QString& output)
{
    // For "T00005_00.WQP -o p.png" the first word becomes the entry, then -o takes the next word
    // and skips over it. A second plain word, an unknown option or a trailing -o without a value
    // is refused. The output may stay empty; the caller decides whether that is allowed.
    for (int i = 0; i < args.size(); ++i)
    {
        if (args[i] == "-o" && i + 1 < args.size())
            output = args[++i];
        else if (entry.isEmpty() && !args[i].startsWith('-'))
            entry = args[i];
        else
            return false;
    }
    return !entry.isEmpty();
}

// Opens the package and reads one entry, saying on standard error why it could not.
bool ReadEntry(CZipArchive& archive, const QString& path, const QString& entry, QByteArray& data)
{
    // The archive belongs to the caller and is still open on return, whether or not the entry was
    // found.
    if (!archive.Open(path))
    {
        Err("qvxtool: cannot open " + path + ": " + archive.LastError());
        return false;
    }
    const int found = archive.ExtractFile(entry, data);
    if (found != 1)
        Err(found == 0 ? "qvxtool: no such entry: " + entry : "qvxtool: cannot read " + entry);
    return found == 1;
}

} // namespace

// A Qt JSON document holds an array or object at its top level, so the text is wrapped in an array
// of one and the brackets are cut off again. For a"b the document is ["a\"b"], 8 characters, and
// the middle 6 are the quoted and escaped string.
QString JsonString(const QString& text)
{
    const QString array = QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact));
    return array.mid(1, array.size() - 2);
}

// The counterpart of OpenBook for the PDF commands, which hold the book directly. The kind is set
// on every path, even when the result is null because the file name is unknown or the online book
// threw. A returned book may still not be open, which OpenPdf::Open checks.
std::unique_ptr<CBook> OpenToolBook(const QString& package, int& kind)
{
    if (g_online.active && package == kOnlinePlaceholder)
    {
        kind = g_online.kind;
        std::unique_ptr<CBook> book;
        try
        {
            book = MakeOnlineBook(g_online.kind, g_online.rid, g_online.url);
        }
        catch (const std::exception& e)
        {
            Err(QString("qvxtool: ") + QString::fromLocal8Bit(e.what()));
            return nullptr;
        }
        g_online.traffic = OnlineTrafficOf(book.get());
        return book;
    }
    kind = LocalKindFromPath(package);
    return kind != 0 ? MakeLocalBook(kind, package) : nullptr;
}

// Returns the book's own code, where 1 means that the bytes were read. No error text is asked for,
// as the PDF commands word their messages from the code alone.
int ReadToolEntry(CBook& book, const QString& name, QByteArray& out)
{
    return book.ReadArchiveEntry(name, out, nullptr);
}

namespace
{
// Reads an entry's bytes from the package or the online book.
bool ReadPage(const QString& path, const QString& entry, QByteArray& data)
{
    if (!g_online.active)
    {
        // Notes as the reader shows them: those of a read-only package are in its annotation
        // cache, ahead of the package's own.
        const bool note = entry.endsWith(".ANN", Qt::CaseInsensitive) ||
                          (entry.endsWith(".XML", Qt::CaseInsensitive) && entry != QLatin1String("DOB.XML"));
        CZipArchive archive;
        // A note skips this read and is looked up through the opened book below. DOB.XML ends in
        // .XML but is not a note, so it comes straight from the package.
        if (!note && !ReadEntry(archive, path, entry, data))
            return false;
        const auto opened = note ? OpenBook(path) : nullptr;
        const CBook* local = opened && opened->book && opened->book->IsOpen() && opened->book->PackageArchive()
                                 ? opened->book.get()
                                 : nullptr;
        if (!note)
            return true;
        // When the book cannot be opened or has no package archive, the note is still tried in the
        // package file itself.
        if (!local)
            return ReadEntry(archive, path, entry, data);
        const int found = local->ExtractNote(entry, data);
        if (found != 1)
            Err(found == 0 ? "qvxtool: no such entry: " + entry : "qvxtool: cannot read " + entry);
        return found == 1;
    }
    const auto opened = OpenBook(path);
    // Only an online book (the one that counts traffic) reads from the remote archive here.
    CBook* remote = opened->book && opened->book->IsOpen() && opened->book->OnlineTraffic() ? opened->book.get() : nullptr;
    if (!remote)
    {
        Err("qvxtool: the online book could not be opened");
        return false;
    }
    QString error;
    const int found = remote->ReadArchiveEntry(entry, data, &error);
    if (found != 1)
    {
        Err(found == 0 ? "qvxtool: no such entry: " + entry : "qvxtool: cannot read " + entry + ": " + error);
        return false;
    }
    return true;
}

int Render(const QString& path, const QStringList& args)
{
    QString entry, output;
    if (!EntryAndOutput(args, entry, output) || output.isEmpty())
        return Usage("render needs ENTRY and -o FILE.png");
    // The page comes through the reader's own page loader, waited for here: from the package
    // file, or fetched from the online book's remote archive on the loader's worker.
    CPageLoader loader(1);
    PageRequest request;
    request.entry = entry;
    // Zero means that the name gives no page code. Such an entry is rendered without looking for
    // an annotation layer.
    const int code = PageCodeFromEntryName(entry);
    CZipArchive archive;
    // Must live until the end of the function: the request uses its page source, and its
    // annotations are read after the page has loaded.
    std::unique_ptr<OpenedBook> online;
    if (g_online.active)
    {
        online = OpenBook(path);
        if (!online->book || !online->book->IsOpen())
        {
            Err("qvxtool: the online book could not be opened");
            return kFailed;
        }
        request.book = online->book->PageSource();
    }
    else
    {
        // Opened here and not by the loader, so that a bad package is reported with the archive's
        // own reason. The loader is then attached to this archive.
        if (!archive.Open(path))
        {
            Err("qvxtool: cannot open " + path + ": " + archive.LastError());
            return kFailed;
        }
        loader.SetAttacher(CPageLoader::FromArchive(archive));
        request.book = path;
        // For a local package the layer is requested with the page and comes back in page.layer.
        // The online branch leaves this empty and fills the layer after loading.
        if (code)
            request.layerEntry = AnnotationEntryName(code);
    }
    const LoadedPage page = loader.LoadNow(request);
    if (page.status == LoadedPage::Missing || page.status == LoadedPage::Unreadable)
    {
        Err(page.status == LoadedPage::Missing ? "qvxtool: no such entry: " + entry : "qvxtool: cannot read " + entry);
        return kFailed;
    }
    if (page.status != LoadedPage::Loaded)
    {
        Err(QString::asprintf("%d", page.loaderCode));
        return kFailed;
    }
    QImage image = page.image;
    QByteArray layer = page.layer;
    // An online book's layers are in its annotation cache.
    if (online && code)
        if (const auto loaded = online->book->ExtractAnnotation(AnnotationEntryName(code)))
            loaded->SaveToBuffer(layer);
    if (!layer.isEmpty())
    {
        // A layer that cannot be parsed is left out, and the page is still written without its
        // annotations.
        if (const auto annotation = CAnnContainer::LoadFromMemory(layer))
        {
            // QPainter cannot draw on an image with a colour table, and a black and white page
            // could not hold coloured notes, so the page becomes 32-bit first. The painter's scope
            // ends before the image is saved.
            image = image.convertToFormat(QImage::Format_RGB32);
            QPainter painter(&image);
            annotation->Paint(painter, image.rect());
        }
    }
    if (!image.save(output, "PNG"))
    {
        Err("qvxtool: cannot write " + output);
        return kFailed;
    }
    return kDone;
}

int Extract(const QString& path, const QStringList& args)
{
    QString entry, output;
    if (!EntryAndOutput(args, entry, output))
        return Usage("extract needs ENTRY");
    QByteArray data;
    // The entry is read in full before the output file is opened, so a wrong entry name does not
    // truncate an existing file.
    if (!ReadPage(path, entry, data))
        return kFailed;
    if (output.isEmpty())
    {
        // Raw bytes without the newline that Out adds, since the output must equal the entry byte
        // for byte.
        std::fwrite(data.constData(), 1, static_cast<size_t>(data.size()), stdout);
        return kDone;
    }
    QFile file(output);
    // A write that stores fewer bytes than the entry holds, as on a full disk, counts as a
    // failure.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size())
    {
        Err("qvxtool: cannot write " + output);
        return kFailed;
    }
    return kDone;
}
} // namespace

int RunQvxTool(const QStringList& arguments)
{
    CStderrPrompt prompt;
    CUserPrompt::Install(&prompt);
    // Declared after the prompt, so it is destroyed first on every return, and the installed
    // pointer never outlives the local object it points to.
    struct Uninstall
    {
        ~Uninstall() { CUserPrompt::Install(nullptr); }
    } uninstall;

    // Reading commands apply a journal in memory and never write a package; commit opens its
    // package for writing explicitly.
    CZipArchive::SetDefaultOpenMode(CZipArchive::OpenMode::ReadOnly);
    // The default mode is shared by the whole process, so each return, usage errors included, sets
    // it to ReadWrite for whatever runs afterwards.
    struct RestoreMode
    {
        ~RestoreMode() { CZipArchive::SetDefaultOpenMode(CZipArchive::OpenMode::ReadWrite); }
    } restoreMode;

    // The first argument is the program's name, so from here args[0] is the command.
    QStringList args = arguments.mid(1);
    g_online = OnlineSource();
    if (const int at = args.indexOf("--online"); at >= 0)
    {
        // Removes an option together with its value, so that the plain arguments close up. It
        // returns false, leaving the list alone, if the option is missing or is the last word.
        // "info --online U --rid 7 --kind 500" shrinks to "info"; the placeholder then goes in at
        // index 1, and info sees exactly the two arguments it expects.
        const auto take = [&args](const QString& name, QString& value) {
            const qsizetype i = args.indexOf(name);
            if (i < 0 || i + 1 >= args.size())
                return false;
            value = args[i + 1];
            args.remove(i, 2);
            return true;
        };
        QString kind;
        g_online.active = true;
        if (!take("--online", g_online.url) || !take("--rid", g_online.rid) || !take("--kind", kind))
            return Usage("--online needs SERVICE_URL, --rid ID and --kind 400|500|800");
        // Both are optional, so the results are ignored. Without a user the prompt declines the
        // login.
        take("--user", g_online.user);
        take("--password", g_online.password);
        // Text that is not a number becomes 0, which the next test refuses with the other
        // unsupported kinds.
        g_online.kind = kind.toInt();
        if (g_online.kind != KindOnlineFirst && g_online.kind != KindOnlinePlain && g_online.kind != KindOnlinePdf)
            return Usage("--kind takes 400, 500 or 800");
        if (args.isEmpty())
            return Usage("--online needs a command");
        args.insert(1, kOnlinePlaceholder);
    }
    // Created after the option checks, so a mistake in the online options prints no traffic line.
    // Its destructor runs once the command has returned and the counts are final; if no online
    // book was made it prints zeros.
    struct ReportTraffic
    {
        ~ReportTraffic()
        {
            if (g_online.active)
                std::fprintf(stderr, "requests: %lld bytes: %lld\n",
                             g_online.traffic ? static_cast<long long>(g_online.traffic->requests.load()) : 0LL,
                             g_online.traffic ? static_cast<long long>(g_online.traffic->bytes.load()) : 0LL);
        }
    } reportTraffic;
    // Asking for help is a success on standard output, while an empty command line is a usage
    // error on standard error.
    if (args.isEmpty() || args[0] == "--help" || args[0] == "-h")
        return args.isEmpty() ? Usage() : (std::fputs(kUsageText, stdout), kDone);
    const QString command = args[0];
    if (command == "pack")
        return RunPack(args.mid(1));
    if (command == "descriptor")
        return RunDescriptor(args.mid(1));
    if (command == "download")
        return RunDownload(args.mid(1));
    if (command == "passwords")
        return RunPasswords(args.mid(1));
    if (command == "journal")
        return args.size() == 2 && args[1] == "list" ? RunJournalList() : Usage("journal takes: list");
    // The commands above take no PACKAGE, so this test must stay below them; those that follow can
    // rely on args[1].
    if (args.size() < 2)
        return Usage(command + " needs a PACKAGE");
    const QString package = args[1];
    if (command == "info")
        return args.size() == 2 ? Info(package) : Usage("info takes one PACKAGE");
    if (command == "walk")
        return Walk(package, args.mid(2));
    if (command == "render")
    {
        // The placeholder has no file extension to judge by, so an online book goes by the --kind
        // value. The choice also decides the options: --scale is understood by the PDF command and
        // refused by the other.
        const bool pdf = g_online.active ? g_online.kind == KindOnlinePdf : LocalKindFromPath(package) == KindLocalPdf;
        return pdf ? RunPdfRender(package, args.mid(2)) : Render(package, args.mid(2));
    }
    if (command == "text")
        return RunPdfText(package, args.mid(2));
    if (command == "chars")
        return RunPdfChars(package, args.mid(2));
    if (command == "search")
        return RunPdfSearch(package, args.mid(2));
    if (command == "extract")
        return Extract(package, args.mid(2));
    if (command == "commit")
        return args.size() == 2 ? RunCommit(package) : Usage("commit takes one PACKAGE");
    return Usage("unknown command: " + command);
}
