#pragma once
#include <QByteArray>
#include <QString>
#include <atomic>

#include "base/CInternetError.h"

// Receives the body of a streamed reply (the package). Called on the exchange's thread.
class CBodySink
{
public:
    virtual ~CBodySink() = default;
    // The headers are in and the status is below 300. False ends the exchange without reading
    // the body (the reply was a refusal, the file could not be made, ...).
    virtual bool Begin(const QByteArray& headers, qint64 announcedLength) = 0;
    // A piece of the body as it arrives; false ends the exchange here.
    virtual bool Piece(const char* data, qsizetype size) = 0;
};

// One GET request to the library service over libcurl, as every request makes it: headers
// "Accept: */*" and "User-Agent: Qvx Reader", HTTP/1.1, no redirect followed, certificates
// verified for HTTPS, a connect time-out, a low-speed limit (a stalled server) and an overall
// deadline (a server that drips a byte now and then). Blocking; use on one thread.
class CServiceExchange
{
public:
    enum Outcome
    {
        Done,           // a reply with a status below 300 was read (or its sink stopped it)
        AddressError,   // the address does not split or is neither HTTP nor HTTPS
        StatusError,    // status 300 or more (redirects are not followed)
        TransportError, // connection, time-out, certificate, broken transfer: see ErrorText
        Cancelled       // the cancel flag was raised
    };
    // How the body of a reply is read.
    enum BodyRule
    {
        TextBody,   // everything that arrives (a borrow reply), at most 1 MiB kept
        ReturnBody, // nothing below an announced 10 bytes, else up to the announced length
        StreamBody  // handed to the sink
    };

    // url is the address to fetch, logText the form of it that may go to the log.
    CServiceExchange(QString url, QString logText);
    ~CServiceExchange();
    CServiceExchange(const CServiceExchange&) = delete;
    CServiceExchange& operator=(const CServiceExchange&) = delete;

    // Sends "Cookie:" + cookie with the request when cookie is not empty.
    void SetCookie(const QString& cookie) { m_cookie = cookie; }
    // Asks for bytes [from, from + length) of the resource ("Range:" header); from < 0 asks for
    // the last -from bytes (length unused). length 0 asks for no range.
    void SetRange(qint64 from, qint64 length) { m_rangeFrom = from; m_rangeLength = length; }
    // The next Run fetches url instead. The connection of the previous Run is kept and reused
    // when the server allows (keep-alive).
    void SetUrl(const QString& url, const QString& logText) { m_url = url; m_logText = logText; }
    // Raised from any thread, ends the transfer soon after. Without one, the flag of the
    // calling thread's CancelScope (if any) is watched.
    void SetCancelFlag(const std::atomic_bool* cancel) { m_cancel = cancel; m_cancelSet = true; }
    // The exchange runs to its end whatever the thread's cancel flag says (a return that gives
    // a loan back after the reader cancelled).
    void IgnoreCancel() { SetCancelFlag(nullptr); }
    // Seconds the whole exchange may take; 0 for none (the package download, which shows its
    // progress and has its own cancel). The default is Deadline().
    void SetDeadline(int seconds) { m_deadline = seconds; }

    Outcome Run(BodyRule rule, CBodySink* sink = nullptr);

    long Status() const { return m_status; }
    const QByteArray& Headers() const { return m_headers; }
    qint64 AnnouncedLength() const { return m_length; }
    const QByteArray& Body() const { return m_body; }
    // What went wrong, in words for the reader (Chinese, with the detail: the server, the bytes
    // received), for TransportError. The transport's own text goes only to the log.
    const QString& ErrorText() const { return m_error; }
    // The transport's own text of the last failure (libcurl's), for the log and tests.
    const QString& TransportText() const { return m_transportText; }
    bool IsRefused() const;

    // Time-outs for every exchange of the process: connect (15 s) and the time below one byte
    // a second (30 s) after which a stalled transfer fails. Tests shorten the second.
    static void SetTimeouts(int connectSeconds, int lowSpeedSeconds);
    // The overall deadline of every exchange of the process that does not set its own: the
    // profile's "Network"/"Timeout" seconds (default 60) when first asked, until set here.
    static int Deadline();
    static void SetDefaultDeadline(int seconds);

    // While one lives, exchanges on this thread watch cancel (the wait strip's "取消").
    class CancelScope
    {
    public:
        explicit CancelScope(const std::atomic_bool* cancel);
        ~CancelScope();
        CancelScope(const CancelScope&) = delete;
        CancelScope& operator=(const CancelScope&) = delete;

    private:
        const std::atomic_bool* m_previous;
    };
    // The calling thread's flag, or null.
    static const std::atomic_bool* ThreadCancelFlag();

private:
    static size_t OnHeader(char* data, size_t size, size_t count, void* self);
    static size_t OnWrite(char* data, size_t size, size_t count, void* self);
    static int OnProgress(void* self, long long, long long, long long, long long);
    size_t Header(const char* data, size_t size);
    size_t Write(const char* data, size_t size);
    // ErrorText for a libcurl failure code.
    QString Explain(int code) const;
    bool CancelRaised() const { return m_cancel && m_cancel->load(); }

    QString m_url;
    QString m_logText;
    QString m_cookie;
    qint64 m_rangeFrom = 0;
    qint64 m_rangeLength = 0;
    const std::atomic_bool* m_cancel = nullptr;
    bool m_cancelSet = false;
    int m_deadline = -1;
    int m_deadlineUsed = 0;
    bool m_deadlineHit = false;
    qint64 m_received = 0;
    void* m_curl = nullptr;
    BodyRule m_rule = TextBody;
    CBodySink* m_sink = nullptr;
    bool m_headersDone = false;
    bool m_statusFailed = false;
    bool m_sinkStopped = false;
    long m_status = 0;
    qint64 m_length = -1;
    QByteArray m_headers;
    QByteArray m_body;
    QString m_error;
    QString m_transportText;
};
