#pragma once
#include <QByteArray>
#include <QHash>
#include <QString>
#include <atomic>
#include <memory>

struct zip;

// One ranged fetch of the package on the server, as the remote archive asks for it. An
// implementation answers with what came back; the archive checks it. The service layer
// implements it over its exchange (cookie, time-outs), so the archive never speaks HTTP itself.
class COnlineRangeTransport
{
public:
    struct Reply
    {
        bool transportError = false; // no usable reply (connection, time-out, status 300+)
        QString errorText;
        long status = 0;             // 200 or 206
        QByteArray contentRange;     // the "Content-Range" value of a 206 reply
        QByteArray body;             // 206: the range; 200: the bytes the request asked for
        qint64 wholeLength = -1;     // 200: the length of the whole body seen (all of it read)
        qint64 received = 0;         // body bytes that came over the wire
    };
    virtual ~COnlineRangeTransport() = default;
    // Bytes [from, from + length); from < 0 asks for the last -from bytes. A server that ignores
    // the range answers 200: the transport then keeps only the asked bytes of the whole body
    // (for a suffix: the last -from bytes, and wholeLength).
    virtual Reply Fetch(qint64 from, qint64 length) = 0;
    // Another transport to the same resource for another thread.
    virtual std::unique_ptr<COnlineRangeTransport> Clone() const = 0;
};

// The traffic of one book, over every reader of its package (any thread).
struct COnlineTraffic
{
    std::atomic<qint64> requests{0};
    std::atomic<qint64> bytes{0};
    std::atomic<bool> reportedNoRange{false};
    // The package on the server is no longer the one whose directory was read (another length,
    // or an entry whose header or checksum no longer matches): no later read can succeed.
    std::atomic<bool> packageChanged{false};
};

// A book package on the library service, read through HTTP range requests by libzip.
//
// Opening costs two requests whatever the size: the tail of the package (which holds the end
// record of the central directory), then the rest of the central directory when the tail did
// not hold all of it. After that each entry is one request (local header, name, a little slack
// and the compressed data). The connection is kept between requests, every request carries the
// borrow's cookie and the exchange's time-outs. Nothing of the package is written to disk; the
// last entry fetched stays in memory only until the next one.
//
// A server that ignores Range (200 with the whole body) still works: every request then reads
// the body up to what it needs, and the log says so once.
//
// Confined to one thread; Clone gives a reader for another (no request: the directory is
// shared).
class COnlineZipArchive
{
public:
    // The tail asked for first: the end record with the longest comment it can have.
    static constexpr qint64 kTailBytes = 66560;
    // Bounds on what a server may claim.
    static constexpr qint64 kMaxDirectoryBytes = 64LL * 1024 * 1024;
    static constexpr qint64 kMaxEntrySize = 512LL * 1024 * 1024;
    static constexpr qint64 kMaxEntries = 1000000;
    // What an entry may declare once inflated: a document (".XML", ".ANN") as on disk, a page,
    // and at most this many times its compressed size.
    static constexpr qint64 kMaxDocumentEntrySize = 64LL * 1024 * 1024;
    static constexpr qint64 kMaxPageEntrySize = 256LL * 1024 * 1024;
    static constexpr qint64 kMaxInflation = 1000;

    COnlineZipArchive();
    ~COnlineZipArchive();
    COnlineZipArchive(const COnlineZipArchive&) = delete;
    COnlineZipArchive& operator=(const COnlineZipArchive&) = delete;

    // Opens the package that transport reads. False when the directory could not be read
    // (LastError says why; IsTransportFailure whether the network was at fault).
    bool Open(std::unique_ptr<COnlineRangeTransport> transport);
    // A reader of the same package for another thread, sharing the directory and the traffic
    // counts; null when this one is not open.
    std::unique_ptr<COnlineZipArchive> Clone() const;

    bool IsClosed() const { return m_zip == nullptr; }
    void Close();
    bool FindFile(const QString& name) const;
    // 1 with the entry's bytes, 0 when there is no such entry, -1 when it cannot be fetched or
    // declares more than its bound above (LastError says why; nothing was fetched then).
    int ExtractFile(const QString& name, QByteArray& out);
    QString LastError() const { return m_error; }
    bool IsTransportFailure() const { return m_transportFailure; }
    qint64 Size() const;

    const std::shared_ptr<COnlineTraffic>& Traffic() const { return m_traffic; }

    // Page sources for the page loader's workers: an open archive registered under a key (which
    // starts with kSourcePrefix) is read on any thread through a reader of that thread's own.
    // Unregister before the archive goes; readers of a key no longer registered are dropped.
    static constexpr const char* kSourcePrefix = "qvx-online:";
    static QString RegisterSource(const COnlineZipArchive& archive);
    static void UnregisterSource(const QString& key);
    static bool IsSourceKey(const QString& key) { return key.startsWith(QLatin1String(kSourcePrefix)); }
    // As ExtractFile, on the calling thread's reader of the source; -1 for an unknown key.
    static int ReadSource(const QString& key, const QString& name, QByteArray& out);

private:
    struct Shared;
    struct Source;
    bool OpenFromShared();
    // A copy sharing the directory, the traffic and a transport of its own, not opened.
    std::unique_ptr<COnlineZipArchive> Prototype() const;
    // Exactly bytes [from, from + length) or false (LastError says why).
    bool FetchExact(qint64 from, qint64 length, QByteArray& out);
    void NoteNoRange();
    qint64 Index(const QString& name) const;

    std::shared_ptr<const Shared> m_shared;
    std::shared_ptr<COnlineTraffic> m_traffic;
    std::unique_ptr<COnlineRangeTransport> m_transport;
    Source* m_source = nullptr; // owned by m_zip
    zip* m_zip = nullptr;
    mutable QHash<QString, qint64> m_folded;
    mutable bool m_foldedBuilt = false;
    QString m_error;
    bool m_transportFailure = false;
    bool m_directoryRead = false; // the shared directory was once opened by libzip
};
