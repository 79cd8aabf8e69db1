#include "book/platform/COnlineZipArchive.h"

#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <zip.h>

#include "log/CLog.h"

namespace
{
// Room for the local header's extra field beyond what the central directory tells.
constexpr qint64 kLocalSlack = 512;
// The fixed part of a zip local header; the name and the extra field follow it, then the data.
constexpr qint64 kLocalHeaderBytes = 30;
// What a read outside every kept piece fetches at least.
constexpr qint64 kMinFetch = 4096;

// Zip fields are little-endian and can start at any byte. There is no bounds check here: the
// caller must know that the field lies inside b, as Open does by starting its scan 22 bytes before
// the end.
quint16 U16(const QByteArray& b, qsizetype at)
{
    return qFromLittleEndian<quint16>(b.constData() + at);
}
quint32 U32(const QByteArray& b, qsizetype at)
{
    return qFromLittleEndian<quint32>(b.constData() + at);
}

// "bytes FIRST-LAST/TOTAL", strictly.
bool ParseContentRange(const QByteArray& value, qint64& first, qint64& last, qint64& total)
{
    const QByteArray v = value.trimmed();
    if (!v.startsWith("bytes "))
        return false;
    const qsizetype dash = v.indexOf('-', 6);
    const qsizetype slash = v.indexOf('/', 6);
    if (dash < 0 || slash < dash)
        return false;
    bool ok1 = false, ok2 = false, ok3 = false;
    first = v.mid(6, dash - 6).toLongLong(&ok1);
    last = v.mid(dash + 1, slash - dash - 1).toLongLong(&ok2);
    total = v.mid(slash + 1).toLongLong(&ok3);
    return ok1 && ok2 && ok3 && first >= 0 && first <= last && last < total;
}

} // namespace

// The directory and the tail, read once at open and shared by every reader of the package.
struct COnlineZipArchive::Shared
{
    qint64 size = 0;
    // The smaller of the directory's offset and the start of the tail, so a package that fits in
    // the tail can have entry data in dirBytes too, and reading those entries takes no request.
    qint64 directoryStart = 0; // dirBytes holds [directoryStart, size)
    QByteArray dirBytes;
};

// libzip's view of the package: reads come from the shared tail, the last fetched piece, or a
// new request.
struct COnlineZipArchive::Source
{
    std::shared_ptr<const Shared> shared;
    COnlineZipArchive* owner = nullptr;
    qint64 pos = 0;
    qint64 pieceStart = 0;
    QByteArray piece;
    qint64 hint = 0; // what the next fetch takes at least (the entry about to be read)
    zip_error_t error;

    Source() { zip_error_init(&error); }
    ~Source() { zip_error_fini(&error); }

    // libzip's single entry point, where the meaning of data and length depends on the command.
    // Failures return -1 with the cause left in error, which libzip collects through
    // ZIP_SOURCE_ERROR.
    static zip_int64_t Callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command)
    {
        auto* self = static_cast<Source*>(state);
        switch (command)
        {
        case ZIP_SOURCE_OPEN: self->pos = 0; return 0;
        case ZIP_SOURCE_CLOSE: return 0;
        case ZIP_SOURCE_READ: return self->Read(static_cast<char*>(data), qint64(length));
        case ZIP_SOURCE_STAT:
        {
            auto* st = static_cast<zip_stat_t*>(data);
            zip_stat_init(st);
            st->size = zip_uint64_t(self->shared->size);
            st->valid |= ZIP_STAT_SIZE;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_SEEK:
        {
            // libzip's helper decodes the seek arguments and refuses a target outside the package,
            // so pos stays between 0 and size.
            const zip_int64_t to = zip_source_seek_compute_offset(zip_uint64_t(self->pos), zip_uint64_t(self->shared->size),
                                                                  data, length, &self->error);
            if (to < 0)
                return -1;
            self->pos = to;
            return 0;
        }
        case ZIP_SOURCE_TELL: return self->pos;
        case ZIP_SOURCE_ERROR: return zip_error_to_data(&self->error, data, length);
        case ZIP_SOURCE_FREE: delete self; return 0;
        case ZIP_SOURCE_SUPPORTS:
        {
            // libzip asks this to learn what the source can do. Seek and tell must be in the mask
            // because a zip is read from its end; with no write commands the source is read-only.
            // A command newly handled in the switch has to be added here too.
            zip_int64_t supported = 0;
            for (zip_source_cmd_t command : {ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                             ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                             ZIP_SOURCE_SUPPORTS})
                supported |= ZIP_SOURCE_MAKE_COMMAND_BITMASK(command);
            return supported;
        }
        default: zip_error_set(&self->error, ZIP_ER_OPNOTSUPP, 0); return -1;
        }
    }

    // Copies what a kept piece holds at pos; the count copied.
    qint64 FromKept(char* out, qint64 length) const
    {
        const Shared& s = *shared;
        // The directory is tried first. The count can be shorter than length when the request runs
        // over the end of a kept range; Read then loops for the rest. 0 means that pos is in
        // neither range.
        if (pos >= s.directoryStart && pos < s.size)
        {
            const qint64 n = std::min(length, s.size - pos);
            std::memcpy(out, s.dirBytes.constData() + (pos - s.directoryStart), size_t(n));
            return n;
        }
        if (pos >= pieceStart && pos < pieceStart + piece.size())
        {
            const qint64 n = std::min(length, pieceStart + qint64(piece.size()) - pos);
            std::memcpy(out, piece.constData() + (pos - pieceStart), size_t(n));
            return n;
        }
        return 0;
    }

    // Fills out up to length, cut at the end of the package, so 0 means end of file. Each turn
    // either copies kept bytes or fetches a piece starting at pos, which the next turn is then
    // certain to find.
    zip_int64_t Read(char* out, qint64 length)
    {
        qint64 done = 0;
        length = std::min(length, shared->size - pos);
        while (done < length)
        {
            qint64 n = FromKept(out + done, length - done);
            if (n == 0)
            {
                // The piece ends where the kept directory begins, so no byte is fetched twice.
                // An entry's fetch takes what the entry needs and no more.
                qint64 want = std::max(length - done, hint > 0 ? hint : kMinFetch);
                // The hint serves one fetch. Were it kept, a later miss in the same entry would
                // ask for the whole entry size again.
                hint = 0;
                // With the directory starting at 10000 and pos at 9000, a wish for 4096 bytes
                // becomes 1000.
                want = std::min(want, (pos < shared->directoryStart ? shared->directoryStart : shared->size) - pos);
                QByteArray bytes;
                if (!owner->FetchExact(pos, want, bytes))
                {
                    zip_error_set(&error, ZIP_ER_READ, EIO);
                    // Bytes already copied are reported as a short read; -1 is for a read that got
                    // nothing.
                    return done > 0 ? done : -1;
                }
                piece = std::move(bytes);
                pieceStart = pos;
                continue;
            }
            done += n;
            pos += n;
        }
        return done;
    }
};

COnlineZipArchive::COnlineZipArchive() : m_traffic(std::make_shared<COnlineTraffic>()) {}

COnlineZipArchive::~COnlineZipArchive()
{
    Close();
}

// Discarding the zip also frees the Source, so m_source must be cleared with it. The folded names
// hold entry indexes of this zip and go too. The directory and the transport stay; Open replaces
// them.
void COnlineZipArchive::Close()
{
    if (m_zip)
        zip_discard(m_zip);
    m_zip = nullptr;
    m_source = nullptr;
    m_folded.clear();
    m_foldedBuilt = false;
}

qint64 COnlineZipArchive::Size() const
{
    return m_shared ? m_shared->size : 0;
}

bool COnlineZipArchive::FetchExact(qint64 from, qint64 length, QByteArray& out)
{
    ++m_traffic->requests;
    COnlineRangeTransport::Reply reply = m_transport->Fetch(from, length);
    m_traffic->bytes += std::max<qint64>(reply.received, reply.body.size());
    if (reply.transportError)
    {
        m_transportFailure = true;
        m_error = reply.errorText;
        return false;
    }
    if (reply.status == 200)
        NoteNoRange();
    else if (reply.status == 206)
    {
        qint64 first = 0, last = 0, total = 0;
        if (!ParseContentRange(reply.contentRange, first, last, total) || first != from || last != from + length - 1 ||
            (m_shared && total != m_shared->size))
        {
            if (m_shared && total > 0 && total != m_shared->size)
                m_traffic->packageChanged = true;
            m_error = QString::fromUtf8("服务器应答的范围不符：%1").arg(QString::fromLatin1(reply.contentRange));
            return false;
        }
    }
    else
    {
        m_error = QString::fromUtf8("服务器返回%1").arg(reply.status);
        return false;
    }
    if (reply.body.size() != length)
    {
        m_transportFailure = true;
        m_error = QString::fromUtf8("服务器返回的数据不完整");
        return false;
    }
    out = std::move(reply.body);
    return true;
}

void COnlineZipArchive::NoteNoRange()
{
    // The flag lives in the traffic record that clones share, and exchange lets only the first
    // caller through, so the message appears once for all of them, on any thread.
    if (!m_traffic->reportedNoRange.exchange(true))
        CFuncLog("COnlineZipArchive:\t\t").LogString(1, "服务器不支持分段读取，每次读取都从头传送图书包");
}

bool COnlineZipArchive::Open(std::unique_ptr<COnlineRangeTransport> transport)
{
    CFuncLog log("COnlineZipArchive::Open:\t\t");
    // The old zip goes first, while the transport its source reads through still exists. m_traffic
    // is not reset, so its counts run on over a second Open.
    Close();
    m_shared.reset();
    m_directoryRead = false;
    m_error.clear();
    m_transportFailure = false;
    m_transport = std::move(transport);
    if (!m_transport)
        return false;

    // First request: the tail, which gives the size and the end record.
    ++m_traffic->requests;
    COnlineRangeTransport::Reply tail = m_transport->Fetch(-kTailBytes, 0);
    m_traffic->bytes += std::max<qint64>(tail.received, tail.body.size());
    if (tail.transportError)
    {
        m_transportFailure = true;
        m_error = tail.errorText;
        return false;
    }
    qint64 size = 0;
    if (tail.status == 206)
    {
        qint64 first = 0, last = 0, total = 0;
        // The reply must end at the last byte of the package and be as long as possible: 66560
        // bytes, or the whole package when it is smaller.
        if (!ParseContentRange(tail.contentRange, first, last, total) || last != total - 1 ||
            last - first + 1 != std::min(kTailBytes, total))
        {
            m_error = QString::fromUtf8("服务器应答的范围不符：%1").arg(QString::fromLatin1(tail.contentRange));
            return false;
        }
        size = total;
        if (tail.body.size() != last - first + 1)
        {
            m_transportFailure = true;
            m_error = QString::fromUtf8("服务器返回的数据不完整");
            return false;
        }
    }
    else if (tail.status == 200)
    {
        NoteNoRange();
        size = tail.wholeLength;
        if (size < 0 || tail.body.size() != std::min(kTailBytes, size))
        {
            m_transportFailure = true;
            m_error = QString::fromUtf8("服务器返回的数据不完整");
            return false;
        }
    }
    else
    {
        m_error = QString::fromUtf8("服务器返回%1").arg(tail.status);
        return false;
    }
    const qint64 tailStart = size - tail.body.size();

    // The end record: the last signature that leaves room for the record and its comment.
    const QByteArray& t = tail.body;
    qsizetype at = -1;
    // Scans backwards from the last place where the 22-byte record fits; a tail below 22 bytes is
    // not scanned at all. The comment length at offset 20 must fit in what follows, which passes
    // over signature bytes that happen to stand inside a comment without room for a record.
    for (qsizetype i = t.size() - 22; i >= 0; --i)
        if (t[i] == 'P' && t[i + 1] == 'K' && t[i + 2] == 5 && t[i + 3] == 6 && i + 22 + U16(t, i + 20) <= t.size())
        {
            at = i;
            break;
        }
    const QString notAPackage = QString::fromUtf8("不是有效的图书包");
    if (at < 0)
    {
        m_error = notAPackage;
        return false;
    }
    const qint64 entries = U16(t, at + 10);
    const qint64 dirSize = U32(t, at + 12);
    const qint64 dirOffset = U32(t, at + 16);
    const qint64 endRecord = tailStart + at;
    // These all-ones values mark a zip64 package, whose real figures stand in another record that
    // is not read here.
    if (entries == 0xFFFF || dirSize == 0xFFFFFFFF || dirOffset == 0xFFFFFFFF)
    {
        m_error = notAPackage + QString::fromUtf8("（过大）");
        return false;
    }
    // The directory must end at or before the end record. The sums are 64-bit, so two 32-bit
    // fields cannot overflow them.
    if (dirOffset + dirSize > endRecord || dirSize > kMaxDirectoryBytes || entries > kMaxEntries)
    {
        m_error = notAPackage;
        return false;
    }
    auto shared = std::make_shared<Shared>();
    shared->size = size;
    // For a package of 1000000 bytes the tail starts at 933440. With the directory at 900000, the
    // second request takes 33440 bytes and dirBytes grows to 100000, reaching from 900000 to the
    // end. A directory at 950000 is already in the tail and needs no request.
    shared->directoryStart = std::min(dirOffset, tailStart);
    shared->dirBytes = t;
    m_shared = shared;
    if (dirOffset < tailStart)
    {
        // Second request: the rest of the central directory.
        QByteArray head;
        if (!FetchExact(dirOffset, tailStart - dirOffset, head))
        {
            m_shared.reset();
            return false;
        }
        // Still writable through the local pointer. This must happen before OpenFromShared: from
        // then on readers on other threads may use the same object without a lock.
        shared->dirBytes.prepend(head);
    }
    if (!OpenFromShared())
    {
        m_shared.reset();
        return false;
    }
    log.LogString(2, QString::fromUtf8("打开在线图书包，%1个条目").arg(zip_get_num_entries(m_zip, 0)));
    return true;
}

bool COnlineZipArchive::OpenFromShared()
{
    auto* source = new Source;
    source->shared = m_shared;
    source->owner = this;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* src = zip_source_function_create(&Source::Callback, source, &error);
    if (!src)
    {
        // libzip has not taken the source over when creating it fails, so it is deleted by hand.
        // After a failed open it is released through zip_source_free, and after a successful one
        // by zip_discard.
        delete source;
        m_error = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        return false;
    }
    m_zip = zip_open_from_source(src, ZIP_RDONLY, &error);
    m_directoryRead = m_zip != nullptr;
    if (!m_zip)
    {
        zip_source_free(src); // frees source
        m_error = QString::fromUtf8("不是有效的图书包");
        zip_error_fini(&error);
        return false;
    }
    zip_error_fini(&error);
    // Borrowed from the zip, so that ExtractFile can set the hint.
    m_source = source;
    return true;
}

std::unique_ptr<COnlineZipArchive> COnlineZipArchive::Clone() const
{
    // Tests m_directoryRead and not m_zip, because a registered prototype has no zip of its own
    // and must still be clonable.
    if (!m_shared || !m_transport || !m_directoryRead)
        return nullptr;
    auto copy = Prototype();
    if (!copy->OpenFromShared())
        return nullptr;
    return copy;
}

std::unique_ptr<COnlineZipArchive> COnlineZipArchive::Prototype() const
{
    auto copy = std::make_unique<COnlineZipArchive>();
    copy->m_shared = m_shared;
    copy->m_traffic = m_traffic;
    copy->m_transport = m_transport->Clone();
    // Set without opening, as the shared directory has already been read by libzip once; Clone on
    // this copy would otherwise give null.
    copy->m_directoryRead = true;
    return copy;
}

qint64 COnlineZipArchive::Index(const QString& name) const
{
    if (!m_zip)
        return -1;
    const QByteArray utf8 = name.toUtf8();
    // The exact name wins. Only when it is missing is the upper-case table built, once per open
    // zip, and searched. Of names that differ only in case, the later entry replaces the earlier
    // one in the table.
    const zip_int64_t exact = zip_name_locate(m_zip, utf8.constData(), ZIP_FL_ENC_GUESS);
    if (exact >= 0)
        return exact;
    if (!m_foldedBuilt)
    {
        m_foldedBuilt = true;
        const zip_int64_t count = zip_get_num_entries(m_zip, 0);
        for (zip_int64_t i = 0; i < count; ++i)
            if (const char* n = zip_get_name(m_zip, zip_uint64_t(i), ZIP_FL_ENC_GUESS))
                m_folded.insert(QString::fromUtf8(n).toUpper(), i);
    }
    return m_folded.value(name.toUpper(), -1);
}

bool COnlineZipArchive::FindFile(const QString& name) const
{
    return Index(name) >= 0;
}

int COnlineZipArchive::ExtractFile(const QString& name, QByteArray& out)
{
    if (!m_zip)
        return -1;
    const qint64 index = Index(name);
    if (index < 0)
        return 0;
    zip_stat_t st;
    if (zip_stat_index(m_zip, zip_uint64_t(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) ||
        !(st.valid & ZIP_STAT_COMP_SIZE))
    {
        m_error = QString::fromUtf8(zip_strerror(m_zip));
        return -1;
    }
    // Bounded by what the entry declares, before a byte is fetched or inflated (reading ahead
    // too): the bounds of a package on disk, and no entry that inflates beyond kMaxInflation.
    const bool document = name.endsWith(".XML", Qt::CaseInsensitive) || name.endsWith(".ANN", Qt::CaseInsensitive);
    const zip_uint64_t bound = zip_uint64_t(document ? kMaxDocumentEntrySize : kMaxPageEntrySize);
    if (st.size > bound || st.comp_size > zip_uint64_t(kMaxEntrySize) ||
        st.size > zip_uint64_t(kMaxInflation) * std::max<zip_uint64_t>(st.comp_size, 1))
    {
        m_error = QString::fromUtf8("条目%1过大（%2字节，压缩后%3字节）").arg(name).arg(st.size).arg(st.comp_size);
        return -1;
    }
    // One request brings the local header, the name, the extra field and the data.
    m_source->hint = kLocalHeaderBytes + qint64(std::strlen(st.name)) + kLocalSlack + qint64(st.comp_size);
    zip_file_t* file = zip_fopen_index(m_zip, zip_uint64_t(index), 0);
    if (!file)
    {
        m_source->hint = 0;
        m_error = QString::fromUtf8(zip_strerror(m_zip));
        return -1;
    }
    QByteArray data(qsizetype(st.size), Qt::Uninitialized);
    const zip_int64_t got = st.size > 0 ? zip_fread(file, data.data(), st.size) : 0;
    // Reading past the end makes libzip check the checksum.
    char extra = 0;
    const zip_int64_t more = got == zip_int64_t(st.size) ? zip_fread(file, &extra, 1) : -1;
    if (got != zip_int64_t(st.size) || more != 0)
    {
        if (m_error.isEmpty() || !m_transportFailure)
            m_error = QString::fromUtf8(zip_file_strerror(file));
        // Bytes that came whole but do not match the directory: the package was replaced.
        const int code = zip_error_code_zip(zip_file_get_error(file));
        if (!m_transportFailure && (code == ZIP_ER_CRC || code == ZIP_ER_INCONS))
            m_traffic->packageChanged = true;
        zip_fclose(file);
        m_source->hint = 0;
        return -1;
    }
    zip_fclose(file);
    m_source->hint = 0;
    out = std::move(data);
    return 1;
}

namespace
{
// Prototype readers by key, cloned (no request) into each thread that reads the source.
std::mutex g_sourcesMutex;
// Guarded by g_sourcesMutex, as is g_sourceCount. g_sourcesChanged is atomic so that ReadSource
// can compare it without the lock.
std::map<QString, std::unique_ptr<COnlineZipArchive>> g_sources;
quint64 g_sourceCount = 0;
std::atomic<quint64> g_sourcesChanged{0};
} // namespace

QString COnlineZipArchive::RegisterSource(const COnlineZipArchive& archive)
{
    // Not opened here: each reading thread parses the shared directory itself, off this one.
    if (archive.IsClosed() || !archive.m_transport)
        return {};
    auto prototype = archive.Prototype();
    std::lock_guard lock(g_sourcesMutex);
    // The number only goes up, so a key is not given out twice and a thread's old reader cannot be
    // taken for a later source.
    const QString key = QLatin1String(kSourcePrefix) + QString::number(++g_sourceCount);
    g_sources[key] = std::move(prototype);
    ++g_sourcesChanged;
    return key;
}

void COnlineZipArchive::UnregisterSource(const QString& key)
{
    // Declared outside the locked block so that the prototype and its transport are destroyed
    // after the mutex is released. An unknown key is ignored.
    std::unique_ptr<COnlineZipArchive> gone;
    {
        std::lock_guard lock(g_sourcesMutex);
        const auto it = g_sources.find(key);
        if (it == g_sources.end())
            return;
        gone = std::move(it->second);
        g_sources.erase(it);
        ++g_sourcesChanged;
    }
}

int COnlineZipArchive::ReadSource(const QString& key, const QString& name, QByteArray& out)
{
    thread_local std::map<QString, std::unique_ptr<COnlineZipArchive>> readers;
    thread_local quint64 seen = 0;
    // The lock is taken only when a source came or went since this thread last looked. A change
    // made between the load and the lock just causes one more sweep at the next call. A thread
    // that stops calling keeps its readers until it ends.
    if (const quint64 changed = g_sourcesChanged.load(); changed != seen)
    {
        // Readers of sources that went are let go (they hold the directory).
        std::lock_guard lock(g_sourcesMutex);
        for (auto it = readers.begin(); it != readers.end();)
            it = g_sources.count(it->first) ? std::next(it) : readers.erase(it);
        seen = changed;
    }
    auto it = readers.find(key);
    if (it == readers.end())
    {
        std::unique_ptr<COnlineZipArchive> reader;
        {
            std::lock_guard lock(g_sourcesMutex);
            const auto source = g_sources.find(key);
            if (source == g_sources.end())
                return -1;
            // Cloned under the lock, so UnregisterSource cannot destroy the prototype meanwhile
            // and two threads do not clone it at once. This parses the directory from memory; the
            // slow part, ExtractFile, runs after the lock is released.
            reader = source->second->Clone();
        }
        if (!reader)
            return -1;
        it = readers.emplace(key, std::move(reader)).first;
    }
    return it->second->ExtractFile(name, out);
}
