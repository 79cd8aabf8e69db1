#pragma once
#include <QByteArray>
#include <QHash>
#include <QString>
#include <zip.h>

enum class ZipEntryRead
{
    Done,
    NotOpened, // zip_strerror tells why
    Damaged,   // ended early or failed libzip's CRC check (made on the read that finds the end)
};

// Reads the whole entry at index, of the size its directory declares, into out (left as it was
// unless Done). Used by the archive and by the workers' own readers, each on its own zip handle.
ZipEntryRead ReadZipEntry(zip_t* zip, zip_uint64_t index, zip_uint64_t size, QByteArray& out);

// The index of the entry named name: by its exact name, else ignoring case, where the first of
// several names that differ only in case wins, as in the archive. folded is the caller's index of
// the names in upper case, built at the first lookup that needs it (built then says so); -1 when
// the archive has no such entry.
qint64 LocateZipEntry(zip_t* zip, const QString& name, QHash<QString, qint64>& folded, bool& built);
