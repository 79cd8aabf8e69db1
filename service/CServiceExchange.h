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
// verified for HTTPS, a connect time-out and a low-speed limit. Blocking; use on one thread.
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
    // Raised from any thread, ends the transfer soon after.
    void SetCancelFlag(const std::atomic_bool* cancel) { m_cancel = cancel; }

    Outcome Run(BodyRule rule, CBodySink* sink = nullptr);

    long Status() const { return m_status; }
    const QByteArray& Headers() const { return m_headers; }
    qint64 AnnouncedLength() const { return m_length; }
    const QByteArray& Body() const { return m_body; }
    // The transport's own error text, for TransportError.
    const QString& ErrorText() const { return m_error; }
    bool IsRefused() const;

    // Time-outs for every exchange of the process: connect (15 s) and the time below one byte
    // a second (30 s) after which a stalled transfer fails. Tests shorten the second.
    static void SetTimeouts(int connectSeconds, int lowSpeedSeconds);

private:
    static size_t OnHeader(char* data, size_t size, size_t count, void* self);
    static size_t OnWrite(char* data, size_t size, size_t count, void* self);
    static int OnProgress(void* self, long long, long long, long long, long long);
    size_t Header(const char* data, size_t size);
    size_t Write(const char* data, size_t size);

    QString m_url;
    QString m_logText;
    QString m_cookie;
    qint64 m_rangeFrom = 0;
    qint64 m_rangeLength = 0;
    const std::atomic_bool* m_cancel = nullptr;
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
};
