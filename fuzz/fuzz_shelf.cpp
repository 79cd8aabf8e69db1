// Shelf files live in the user's book folder and may hold anything. The input is written to a
// shelf file in a private folder, loaded, saved back and loaded again; an unchanged shelf must
// come back the same (less the characters XML cannot hold), and an empty one must leave no file.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

#include "base/XmlEncoding.h"
#include "store/CBookShelfStore.h"

namespace
{
QString FolderPath()
{
    static QTemporaryDir folder;
    static const bool ready = []
    {
        if (!folder.isValid())
            abort();
        // The shelf lock goes to the runtime folder; keep it private to this run.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder.path()));
        return true;
    }();
    Q_UNUSED(ready);
    return folder.path();
}

// The entries as the file holds them once written.
QList<CBookShelfItem> AsWritten(QList<CBookShelfItem> items)
{
    for (CBookShelfItem& item : items)
        for (QString* text : {&item.bookName, &item.author, &item.publishHouse, &item.borrowTime,
                              &item.deadLine, &item.bookId, &item.path, &item.type, &item.title})
            *text = XmlAllowedText(*text);
    return items;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = QDir(FolderPath()).filePath(QStringLiteral("local_bookshelf.xml"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            abort();
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }

    QList<CBookShelfItem> loaded;
    {
        CBookShelfStore store(path);
        loaded = store.Items();
        const int written = store.SaveToFile();
        if (store.Items() != loaded)
            abort(); // the file held nothing this store did not have
        if ((written == 1) == loaded.isEmpty() || QFile::exists(path) == loaded.isEmpty())
            abort();

        const CBookShelfStore reread(path);
        if (reread.Items() != AsWritten(loaded))
            abort();

        if (!loaded.isEmpty())
        {
            store.RemoveByBookId(loaded.first().bookId);
            store.AddOrUpdate(loaded.first());
        }
    }
    QFile::remove(path);
    return 0;
}
