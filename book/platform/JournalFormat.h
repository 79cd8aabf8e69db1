#pragma once
#include <QByteArray>
#include <QString>
#include <vector>

#include "book/platform/CPackageJournal.h"

// The bytes of a journal file (layout in CPackageJournal.h), written and read back. Reading is
// tolerant: every record whose magic, lengths and CRC hold is found, wherever it sits, so bytes
// damaged in the middle cost only the records they overwrote and a damaged header costs none.
namespace JournalFormat
{
constexpr quint32 kVersion = 2;

void PutU32(QByteArray& out, quint32 v);
void PutU64(QByteArray& out, quint64 v);
quint32 Crc(const char* data, qsizetype size);

QByteArray Header(const PackageFingerprint& fingerprint, const QString& packagePath);
QByteArray EncodeRecord(const CPackageJournal::Record& record);

struct Parsed
{
    bool headerValid = false;
    PackageFingerprint fingerprint; // from the header, when it is valid
    QString packagePath;
    std::vector<CPackageJournal::Record> records;
    // The end of the last whole record (of the header when there is none); what follows it is a
    // torn tail or damage.
    qsizetype validLength = 0;
    // Changes found damaged: one for each run of bytes between whole records that holds no
    // whole record, or one for each record start (magic) inside such a run.
    int damagedChanges = 0;
    // The file ends in the beginning of a record cut short (a crash's append); it is no damage.
    bool tornTail = false;
    // The file holds nothing that was ever written whole: empty, or a header cut short.
    bool tornHeader = false;
};

// A whole journal file of the current format.
Parsed Parse(const QByteArray& bytes);
// The records from offset start on (the earlier format's records follow its own header).
void ParseRecords(const QByteArray& bytes, qsizetype start, Parsed& parsed);
} // namespace JournalFormat
