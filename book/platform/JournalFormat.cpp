#include "book/platform/JournalFormat.h"

#include <algorithm>
#include <zlib.h>

namespace JournalFormat
{
namespace
{
constexpr quint32 kRecordMagic = 0x44434552; // "RECD"
constexpr quint32 kMaxNameLength = 4096;
constexpr quint32 kMaxDataLength = 512u * 1024 * 1024;
// magic, op, name length, data length; then name, data and the CRC.
constexpr qsizetype kRecordHead = 4 + 1 + 4 + 4;
const QByteArray kMagicBytes("RECD");

quint32 U32At(const QByteArray& bytes, qsizetype at)
{
    quint32 v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<quint32>(static_cast<quint8>(bytes[at + i])) << (8 * i);
    return v;
}

enum class Outcome
{
    Whole,
    Torn,    // a record start whose declared bytes run past the end of the file
    Damaged, // anything else that is not a whole record
};

// The record at offset at: its end and contents when it is whole.
Outcome RecordAt(const QByteArray& bytes, qsizetype at, CPackageJournal::Record& record, qsizetype& end)
{
    const qsizetype left = bytes.size() - at;
    if (left < kRecordHead)
        return kMagicBytes.startsWith(bytes.mid(at, 4)) ? Outcome::Torn : Outcome::Damaged;
    if (U32At(bytes, at) != kRecordMagic)
        return Outcome::Damaged;
    const quint8 op = static_cast<quint8>(bytes[at + 4]);
    const quint32 nameLength = U32At(bytes, at + 5), dataLength = U32At(bytes, at + 9);
    if ((op != 1 && op != 2) || nameLength > kMaxNameLength || dataLength > kMaxDataLength)
        return Outcome::Damaged;
    const qsizetype total = kRecordHead + nameLength + dataLength + 4;
    if (total > left)
        return Outcome::Torn;
    const qsizetype body = at + 4;
    if (Crc(bytes.constData() + body, total - 8) != U32At(bytes, at + total - 4))
        return Outcome::Damaged;
    const qsizetype nameAt = at + kRecordHead;
    record.name = QString::fromUtf8(bytes.mid(nameAt, nameLength));
    record.data.reset();
    if (op == 1)
        record.data = bytes.mid(nameAt + nameLength, dataLength);
    end = at + total;
    return Outcome::Whole;
}
} // namespace

void PutU32(QByteArray& out, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        out.append(static_cast<char>((v >> (8 * i)) & 0xff));
}

void PutU64(QByteArray& out, quint64 v)
{
    for (int i = 0; i < 8; ++i)
        out.append(static_cast<char>((v >> (8 * i)) & 0xff));
}

quint32 Crc(const char* data, qsizetype size)
{
    return static_cast<quint32>(crc32(0L, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(size)));
}

QByteArray Header(const PackageFingerprint& fingerprint, const QString& packagePath)
{
    QByteArray out("QVXJ");
    PutU32(out, kVersion);
    out.append(fingerprint.digest);
    const QByteArray path = packagePath.toUtf8();
    PutU32(out, static_cast<quint32>(path.size()));
    out.append(path);
    PutU32(out, Crc(out.constData(), out.size()));
    return out;
}

QByteArray EncodeRecord(const CPackageJournal::Record& record)
{
    QByteArray body;
    body.append(static_cast<char>(record.data ? 1 : 2));
    const QByteArray name = record.name.toUtf8();
    const QByteArray data = record.data.value_or(QByteArray());
    PutU32(body, static_cast<quint32>(name.size()));
    PutU32(body, static_cast<quint32>(data.size()));
    body.append(name);
    body.append(data);
    QByteArray out;
    PutU32(out, kRecordMagic);
    out.append(body);
    PutU32(out, Crc(body.constData(), body.size()));
    return out;
}

void ParseRecords(const QByteArray& bytes, qsizetype start, Parsed& parsed)
{
    parsed.validLength = start;
    qsizetype at = start;
    while (at < bytes.size())
    {
        CPackageJournal::Record record;
        qsizetype end = 0;
        const Outcome outcome = RecordAt(bytes, at, record, end);
        if (outcome == Outcome::Whole)
        {
            parsed.records.push_back(std::move(record));
            parsed.validLength = at = end;
            continue;
        }
        // Not a whole record: find the next one. Each record start in between is a change lost,
        // except one cut short by the end of the file: an append a crash interrupted.
        std::vector<Outcome> starts;
        if (bytes.mid(at, 4) == kMagicBytes || outcome == Outcome::Torn)
            starts.push_back(outcome);
        qsizetype next = at;
        bool found = false;
        while (!found && (next = bytes.indexOf(kMagicBytes, next + 1)) >= 0)
        {
            CPackageJournal::Record probe;
            qsizetype probeEnd = 0;
            const Outcome o = RecordAt(bytes, next, probe, probeEnd);
            found = o == Outcome::Whole;
            if (!found)
                starts.push_back(o);
        }
        if (found)
        {
            parsed.damagedChanges += std::max<int>(1, static_cast<int>(starts.size()));
            at = next;
            continue;
        }
        const bool tornLast = !starts.empty() && starts.back() == Outcome::Torn;
        if (tornLast && starts.size() == 1 && outcome == Outcome::Torn)
            parsed.tornTail = true;
        else
            parsed.damagedChanges += std::max<int>(1, static_cast<int>(starts.size()) - (tornLast ? 1 : 0));
        return;
    }
}

Parsed Parse(const QByteArray& bytes)
{
    Parsed parsed;
    const QByteArray magic("QVXJ");
    // The fixed part: magic, version, fingerprint, path length.
    constexpr qsizetype kFixed = 4 + 4 + 20 + 4;
    if (bytes.size() >= kFixed && bytes.startsWith(magic) && U32At(bytes, 4) == kVersion)
    {
        const quint32 pathLength = U32At(bytes, 28);
        const qsizetype headerLength = kFixed + pathLength;
        if (pathLength <= kMaxNameLength && bytes.size() >= headerLength + 4 &&
            Crc(bytes.constData(), headerLength) == U32At(bytes, headerLength))
        {
            parsed.headerValid = true;
            parsed.fingerprint.digest = bytes.mid(8, 20);
            parsed.packagePath = QString::fromUtf8(bytes.mid(kFixed, pathLength));
            ParseRecords(bytes, headerLength + 4, parsed);
            return parsed;
        }
    }
    // A header cut short by a crash while the journal was created holds nothing.
    const bool versionFits = bytes.size() < 8 || U32At(bytes, 4) == kVersion;
    const bool shortOfHeader =
        bytes.size() < kFixed || bytes.size() < kFixed + static_cast<qsizetype>(U32At(bytes, 28)) + 4;
    if (!bytes.contains(kMagicBytes) && magic.startsWith(bytes.left(4)) && versionFits && shortOfHeader)
    {
        parsed.tornHeader = true;
        return parsed;
    }
    // A damaged header: every whole record after it still counts.
    const qsizetype first = bytes.indexOf(kMagicBytes);
    if (first < 0)
    {
        parsed.damagedChanges = 1; // nothing of it can be read; at least one change is lost
        return parsed;
    }
    ParseRecords(bytes, first, parsed);
    parsed.validLength = std::max(parsed.validLength, first);
    return parsed;
}
} // namespace JournalFormat
