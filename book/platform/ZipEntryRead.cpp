/*
 * Reads whole zip entries into memory and finds entries by name, on a zip handle the caller owns.
 * An entry is gathered in a local buffer and handed out only once it has proved complete. Lookups
 * try libzip first and fall back on an index the caller keeps between calls.
 */
#include "book/platform/ZipEntryRead.h"

ZipEntryRead ReadZipEntry(zip_t* zip, zip_uint64_t index, zip_uint64_t size, QByteArray& out)
{
    zip_file_t* file = zip_fopen_index(zip, index, 0);
    if (!file)
        return ZipEntryRead::NotOpened;
    QByteArray data(static_cast<qsizetype>(size), Qt::Uninitialized);
    zip_uint64_t done = 0;
    while (done < size)
    {
        const zip_int64_t n = zip_fread(file, data.data() + done, size - done);
        if (n <= 0)
            break;
        done += static_cast<zip_uint64_t>(n);
    }
    char extra = 0;
    // The extra read must give 0: 1 means the entry is longer than declared, a negative result
    // that libzip found an error.
    const bool clean = done == size && zip_fread(file, &extra, 1) == 0;
    zip_fclose(file);
    if (!clean)
        return ZipEntryRead::Damaged;
    out = std::move(data);
    return ZipEntryRead::Done;
}

qint64 LocateZipEntry(zip_t* zip, const QString& name, QHash<QString, qint64>& folded, bool& built)
{
    const QByteArray raw = name.toUtf8();
    const zip_int64_t index = zip_name_locate(zip, raw.constData(), 0);
    if (index >= 0)
        return index;
    if (!built)
    {
        built = true;
        const zip_int64_t count = zip_get_num_entries(zip, 0);
        folded.reserve(static_cast<qsizetype>(count));
        for (zip_int64_t i = 0; i < count; ++i)
            if (const char* entry = zip_get_name(zip, static_cast<zip_uint64_t>(i), 0))
            {
                const QString upper = QString::fromUtf8(entry).toUpper();
                // With a.jpg at 3 and A.JPG at 7, looking up A.jpg gives 3.
                if (!folded.contains(upper))
                    folded.insert(upper, i);
            }
    }
    return folded.value(name.toUpper(), -1);
}
