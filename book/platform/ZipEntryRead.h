#pragma once
#include <QByteArray>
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
