// Packages come from anywhere: the bytes are written to a package file in a private folder, a
// plain book is opened on it and walked a few pages each way. Beyond not crashing, a book that
// is only opened and read must leave the package file as it was.
//
// A change confined to the bookmark document or to annotation layers is a known fault class
// (the book stores them back at page turns and at close). With QVX_FUZZ_FINDINGS naming a
// folder, such inputs are kept there (up to 10 per class in the folder, "rewrote-bookmarks-*",
// "rewrote-layers-*") and fuzzing goes on; without it, or for any other change, the target
// aborts.
#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <zip.h>

#include "book/CLocalHvxBook.h"
#include "book/PageDelivery.h"
#include "book/platform/CPageLoader.h"
#include "log/CLog.h"

namespace
{
QTemporaryDir* g_folder = nullptr;

QByteArray FileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Entry name to (size, CRC); empty when libzip cannot read the archive.
std::map<QByteArray, std::pair<quint64, quint32>> Entries(const QByteArray& bytes)
{
    std::map<QByteArray, std::pair<quint64, quint32>> entries;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.constData(), static_cast<zip_uint64_t>(bytes.size()), 0, &error);
    zip_t* zip = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    if (!zip)
    {
        if (source)
            zip_source_free(source);
        zip_error_fini(&error);
        return entries;
    }
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; i < count; ++i)
    {
        zip_stat_t st;
        if (zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &st) == 0 && (st.valid & ZIP_STAT_NAME))
            entries[QByteArray(st.name)] = {st.size, st.crc};
    }
    zip_discard(zip);
    zip_error_fini(&error);
    return entries;
}

// "bookmarks" or "layers" when every changed entry is of that class, else empty.
QString ChangeClass(const QByteArray& before, const QByteArray& after)
{
    const auto a = Entries(before), b = Entries(after);
    if (a.empty() || b.empty())
        return {};
    QString found;
    auto note = [&](const QByteArray& name) {
        // Entries are found ignoring case, like the book finds them.
        const QByteArray upper = name.toUpper();
        const QString kind = upper == "BOOKMARK.XML"   ? QStringLiteral("bookmarks")
                             : upper.endsWith(".ANN") ? QStringLiteral("layers")
                                                      : QStringLiteral("other");
        found = found.isEmpty() || found == kind ? kind : QStringLiteral("other");
    };
    for (const auto& [name, value] : a)
        if (const auto it = b.find(name); it == b.end() || it->second != value)
            note(name);
    for (const auto& [name, value] : b)
        if (!a.count(name))
            note(name);
    return found == "other" ? QString() : found;
}

void KeepFinding(const QString& kind, const QByteArray& input)
{
    static std::map<QString, bool> full;
    if (full[kind])
        return;
    const QDir folder(qEnvironmentVariable("QVX_FUZZ_FINDINGS"));
    folder.mkpath(".");
    const QString prefix = "rewrote-" + kind + "-";
    if (folder.entryList({prefix + "*"}, QDir::Files).size() >= 10)
    {
        full[kind] = true;
        return;
    }
    QFile file(folder.filePath(prefix + QCryptographicHash::hash(input, QCryptographicHash::Sha1).toHex()));
    if (file.open(QIODevice::WriteOnly))
        file.write(input);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Journals, locks and the log go to Qt's test locations, never the user's state folder.
    QStandardPaths::setTestModeEnabled(true);
    static int argc = 1;
    static char name[] = "fuzz_package";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv); // image plug-ins
    CLog::Instance().SetThreshold(-1);      // a log line per rejected input would be all it does
    g_folder = new QTemporaryDir();
    if (!g_folder->isValid())
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = QDir(g_folder->path()).filePath(QStringLiteral("book.hvx"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            abort();
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    const QByteArray before(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    {
        CLocalHvxBook book(path);
        if (book.IsOpen())
        {
            // Each page decided is loaded as the reader loads it, through the page loader.
            static CPageLoader loader(1);
            const auto turn = [&](int (CBook::*op)()) {
                if ((book.*op)() == 1)
                    LoadDecidedPage(book, loader);
            };
            int current = 0, total = 0;
            turn(&CBook::GetFirstPage);
            for (int i = 0; i < 3; ++i)
                turn(&CBook::GetNextPage);
            book.GetPosition(current, total);
            book.GetPageLabel();
            turn(&CBook::GetLastPage);
            turn(&CBook::GetPrePage);
            turn(&CBook::GetTextPage);
            loader.ForgetBook(book.PageSource());
        }
    }
    const QByteArray after = FileBytes(path);
    if (after != before)
    {
        // Nothing was changed, so nothing may have been written.
        const QString kind = ChangeClass(before, after);
        if (kind.isEmpty() || qEnvironmentVariableIsEmpty("QVX_FUZZ_FINDINGS"))
            abort();
        KeepFinding(kind, before);
    }
    // Whatever a commit may have left (it never should here) goes before the next input.
    for (const QString& name : QDir(g_folder->path()).entryList(QDir::Files | QDir::Hidden))
        QFile::remove(QDir(g_folder->path()).filePath(name));
    return 0;
}
