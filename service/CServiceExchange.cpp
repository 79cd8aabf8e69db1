/*
 * One HTTP request is sent through libcurl, loaded at run time, and its end is sorted into an
 * outcome with a message for the reader. Run clears the results of the last request, sets up the
 * handle and blocks in easy_perform, while libcurl calls back into Header, Write and OnProgress.
 * Header judges the status at the end of the header block, and Write then treats the body by the
 * chosen rule. Either stops the transfer by returning 0 after setting a member that says why, so
 * Run looks at those members before libcurl's code. Time limits are shared by all threads; the
 * default cancel flag belongs to each thread.
 */
#include "service/CServiceExchange.h"

#include <QElapsedTimer>
#include <QSettings>
#include <QUrl>
#include <atomic>
#include <curl/curl.h>
#include <dlfcn.h>
#include <mutex>

#include "base/CReaderSettings.h"
#include "base/LibrarySymbol.h"
#include "log/CLog.h"
#include "service/ServiceReply.h"

namespace
{
std::atomic_int g_connectSeconds{15};
std::atomic_int g_lowSpeedSeconds{30};
// -1 until first asked: then read from the profile.
std::atomic_int g_deadlineSeconds{-1};
// Borrowed, not owned: the flag must outlive the CancelScope that set it and any Run that took it.
thread_local const std::atomic_bool* t_cancel = nullptr;
// Headers past this size end the request as an error, whereas body text past kMaxText is cut off
// and the request still succeeds.
constexpr qsizetype kMaxHeaders = 256 * 1024;
constexpr qsizetype kMaxText = 1024 * 1024;

// libcurl, with the TLS, Kerberos, LDAP and SSH libraries under it, is loaded at the first
// request, not with the program: most starts never reach the service, and every library in the
// program's start-up slows the loading of all the others.
struct CurlApi
{
    decltype(&::curl_global_init) global_init;
    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_reset) easy_reset;
    decltype(&::curl_easy_cleanup) easy_cleanup;
    decltype(&::curl_easy_setopt) easy_setopt;
    decltype(&::curl_easy_perform) easy_perform;
    decltype(&::curl_easy_getinfo) easy_getinfo;
    decltype(&::curl_easy_strerror) easy_strerror;
    decltype(&::curl_slist_append) slist_append;
    decltype(&::curl_slist_free_all) slist_free_all;
};

// Why the library could not be loaded, once Curl() answered null.
QString g_curlError;

// The loaded and initialised library, or null when it cannot be loaded (never unloaded).
const CurlApi* Curl()
{
    // Initialisation of the static happens once and other threads wait for it. g_curlError is
    // written only in there, so it can be read without a lock once Curl() has returned.
    static const CurlApi* api = []() -> const CurlApi* {
        void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!library)
        {
            // dlerror() describes the latest failure of the loader, so it is taken before any
            // other call to it.
            g_curlError = QString::fromLocal8Bit(dlerror());
            return nullptr;
        }
        static CurlApi loaded;
        if (!ResolveSymbol(library, "curl_global_init", loaded.global_init) ||
            !ResolveSymbol(library, "curl_easy_init", loaded.easy_init) ||
            !ResolveSymbol(library, "curl_easy_reset", loaded.easy_reset) ||
            !ResolveSymbol(library, "curl_easy_cleanup", loaded.easy_cleanup) ||
            !ResolveSymbol(library, "curl_easy_setopt", loaded.easy_setopt) ||
            !ResolveSymbol(library, "curl_easy_perform", loaded.easy_perform) ||
            !ResolveSymbol(library, "curl_easy_getinfo", loaded.easy_getinfo) ||
            !ResolveSymbol(library, "curl_easy_strerror", loaded.easy_strerror) ||
            !ResolveSymbol(library, "curl_slist_append", loaded.slist_append) ||
            !ResolveSymbol(library, "curl_slist_free_all", loaded.slist_free_all))
        {
            g_curlError = "libcurl.so.4: a function is missing";
            return nullptr;
        }
        loaded.global_init(CURL_GLOBAL_DEFAULT);
        return &loaded;
    }();
    return api;
}

bool Splits(const QString& text)
{
    // A line break would end the request line early and turn the rest of the address into further
    // header lines.
    if (text.contains('\r') || text.contains('\n'))
        return false;
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && (url.scheme() == "http" || url.scheme() == "https") &&
           !url.host().isEmpty();
}
} // namespace

CServiceExchange::CServiceExchange(QString url, QString logText)
    : m_url(std::move(url)), m_logText(std::move(logText))
{
}

CServiceExchange::~CServiceExchange()
{
    // m_curl is set only in Run after the library was loaded, so Curl() cannot be null here.
    if (m_curl)
        Curl()->easy_cleanup(static_cast<CURL*>(m_curl));
}

void CServiceExchange::SetTimeouts(int connectSeconds, int lowSpeedSeconds)
{
    // Takes effect at the next Run in any thread; a request under way keeps the limits it was
    // started with.
    g_connectSeconds = connectSeconds;
    g_lowSpeedSeconds = lowSpeedSeconds;
}

int CServiceExchange::Deadline()
{
    int seconds = g_deadlineSeconds.load();
    if (seconds < 0)
    {
        // The profile is opened only while the value is still unknown. "90" gives 90; "abc", "0",
        // 100000 (over 86400) or no setting at all give 60.
        const QVariant value = CReaderSettings::OpenProfile()->value("Network/Timeout");
        bool ok = false;
        seconds = value.toString().trimmed().toInt(&ok);
        // A setting that does not read as a sensible number keeps the default.
        if (!ok || seconds < 1 || seconds > 24 * 3600)
            seconds = 60;
        // Stored only if the value is still -1: a SetDefaultDeadline made while the profile was
        // being read wins, and the load after it returns the winner to this caller as well.
        int expected = -1;
        g_deadlineSeconds.compare_exchange_strong(expected, seconds);
        seconds = g_deadlineSeconds.load();
    }
    return seconds;
}

void CServiceExchange::SetDefaultDeadline(int seconds)
{
    g_deadlineSeconds = seconds;
}

// Scopes may nest: each one remembers the flag it replaced and puts it back. They must therefore
// end in reverse order and on the thread that made them.
CServiceExchange::CancelScope::CancelScope(const std::atomic_bool* cancel) : m_previous(t_cancel)
{
    t_cancel = cancel;
}

CServiceExchange::CancelScope::~CancelScope()
{
    t_cancel = m_previous;
}

const std::atomic_bool* CServiceExchange::ThreadCancelFlag()
{
    return t_cancel;
}

bool CServiceExchange::IsRefused() const
{
    // Looks at the headers of the last Run. They are there for a failed status too, since Header
    // stores them before it judges the status.
    return ServiceReply::IsRefused(m_headers);
}

CServiceExchange::Outcome CServiceExchange::Run(BodyRule rule, CBodySink* sink)
{
    CFuncLog log("CServiceExchange::Run:\t\t");
    log.LogString(2, QString("请求地址%1").arg(m_logText));
    if (!Splits(m_url))
        return AddressError;
    const CurlApi* api = Curl();
    // An exchange can be run again, so whatever the callbacks set or fill is put back first; a
    // stale m_statusFailed, for instance, would turn a good reply into StatusError.
    m_rule = rule;
    m_sink = sink;
    m_headersDone = m_statusFailed = m_sinkStopped = false;
    m_status = 0;
    m_length = -1;
    m_headers.clear();
    m_body.clear();
    m_error.clear();
    m_transportText.clear();
    m_received = 0;
    // Unless m_cancelSet is up, the thread's flag is taken anew for each Run, so a reused exchange
    // follows the scope it is run in.
    if (!m_cancelSet)
        m_cancel = t_cancel;
    if (CancelRaised())
        return Cancelled;
    // A handle run before keeps its connection cache: the next request reuses the connection.
    if (!api)
    {
        m_transportText = g_curlError;
        m_error = QString::fromUtf8("无法使用网络（libcurl 不能装载）");
        log.LogString(0, QString("网络访问异常%1:").arg(m_transportText));
        return TransportError;
    }
    // easy_reset clears the options but not the open connections. Hence the full set of options is
    // given again below, even for a handle used before.
    CURL* curl = m_curl ? static_cast<CURL*>(m_curl) : api->easy_init();
    if (m_curl)
        api->easy_reset(curl);
    m_curl = curl;
    if (!curl)
    {
        m_transportText = "libcurl: no handle";
        m_error = QString::fromUtf8("无法使用网络（libcurl 不能装载）");
        return TransportError;
    }
    char errorBuffer[CURL_ERROR_SIZE] = {};
    const QByteArray url = m_url.toUtf8();
    api->easy_setopt(curl, CURLOPT_URL, url.constData());
    api->easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are not followed: a 3xx reply reaches Header like any other status from 300 up and
    // ends as StatusError.
    api->easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    api->easy_setopt(curl, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    api->easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    api->easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // libcurl then works without signals for its time-outs, as a program with several threads
    // needs.
    api->easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    api->easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, long(g_connectSeconds));
    // Together with the next line: a transfer below 1 byte per second for g_lowSpeedSeconds is
    // ended as a time-out. The casts to long matter, because easy_setopt takes variable arguments
    // and reads a long.
    api->easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    api->easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(g_lowSpeedSeconds));
    // A negative m_deadline means the common default. Zero means no limit on the whole request;
    // connecting and stalling are still limited.
    m_deadlineUsed = m_deadline < 0 ? Deadline() : m_deadline;
    if (m_deadlineUsed > 0)
        api->easy_setopt(curl, CURLOPT_TIMEOUT, long(m_deadlineUsed));
    // Tells the two kinds of time-out apart, as libcurl has one code for both. The 50 ms of slack
    // allow for slightly different clocks: with 60 seconds, 59950 ms or more count as the
    // deadline.
    QElapsedTimer clock;
    clock.start();
    api->easy_setopt(curl, CURLOPT_USERAGENT, "Qvx Reader");
    api->easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    api->easy_setopt(curl, CURLOPT_HEADERFUNCTION, &CServiceExchange::OnHeader);
    api->easy_setopt(curl, CURLOPT_HEADERDATA, this);
    api->easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CServiceExchange::OnWrite);
    api->easy_setopt(curl, CURLOPT_WRITEDATA, this);
    api->easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &CServiceExchange::OnProgress);
    api->easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    // Progress is off by default in libcurl; without this line OnProgress would not be called and
    // a running request could not be cancelled.
    api->easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    // A package streams to its file: larger reads mean fewer calls into the sink and the kernel.
    if (rule == StreamBody)
        api->easy_setopt(curl, CURLOPT_BUFFERSIZE, 512L * 1024);
    // The stand-in service and tests live on this machine; no proxy stands between.
    api->easy_setopt(curl, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");

    // The list copies each text, but libcurl keeps only the pointer to the list, so it is freed
    // after easy_perform and not before.
    curl_slist* headers = api->slist_append(nullptr, "Accept: */*");
    QByteArray cookieLine;
    if (!m_cookie.isEmpty())
    {
        cookieLine = "Cookie:" + m_cookie.toLatin1();
        headers = api->slist_append(headers, cookieLine.constData());
    }
    // A negative start asks for the end of the file: -500 gives "bytes=-500", the last 500 bytes.
    // Start 100 with length 50 gives "bytes=100-149", as the last position is included. Start 0 or
    // more without a length sends no range.
    QByteArray rangeLine;
    if (m_rangeFrom < 0)
        rangeLine = "Range: bytes=" + QByteArray::number(m_rangeFrom);
    else if (m_rangeLength > 0)
        rangeLine = "Range: bytes=" + QByteArray::number(m_rangeFrom) + "-" +
                    QByteArray::number(m_rangeFrom + m_rangeLength - 1);
    if (!rangeLine.isEmpty())
        headers = api->slist_append(headers, rangeLine.constData());
    api->easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    log.LogString(2, "发送请求");
    const CURLcode code = api->easy_perform(curl);
    // A time-out that came at the deadline, not after a stall.
    m_deadlineHit = m_deadlineUsed > 0 && clock.elapsed() >= qint64(m_deadlineUsed) * 1000 - 50;
    api->slist_free_all(headers);
    // The buffer lives on this function's stack while the handle lives on, so the handle must not
    // keep a pointer to it.
    api->easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);

    log.LogString(2, QString("返回码%1").arg(m_status));
    // Checked before libcurl's code, because stopping at a failed status makes libcurl report a
    // write error.
    if (m_statusFailed)
        return StatusError;
    // Cancelling wins over the code, even if the transfer had just been completed.
    if (CancelRaised())
        return Cancelled;
    // A write error with m_sinkStopped set is our own stop, not a failure. It covers a full
    // ReturnBody as well as a sink that wanted no more, so Done alone does not tell a caller that
    // the sink took everything.
    if (code == CURLE_OK || (m_sinkStopped && code == CURLE_WRITE_ERROR))
    {
        if (!m_headersDone)
        {
            m_transportText = "no reply";
            m_error = QString::fromUtf8("服务器返回了无法识别的内容");
            log.LogString(0, QString("网络访问异常%1:").arg(m_transportText));
            return TransportError;
        }
        if (m_status >= 300)
            return StatusError;
        log.LogString(2,
                      QString("服务器应答头%1").arg(QString::fromLatin1(m_headers).simplified()));
        return Done;
    }
    // Header may have left a more exact reason, which is kept. Otherwise libcurl's detailed text
    // is used, or its general one when the buffer is empty.
    if (m_transportText.isEmpty())
        m_transportText = QString::fromUtf8(errorBuffer[0] ? errorBuffer : api->easy_strerror(code));
    m_error = Explain(code);
    log.LogString(0, QString("网络访问异常%1:").arg(m_transportText));
    return TransportError;
}

QString CServiceExchange::Explain(int code) const
{
    const QUrl url(m_url);
    // QUrl gives -1 when the address names no port, so the port is shown only if it was written:
    // "host:8080", otherwise "host".
    const QString server = url.port() > 0 ? QString("%1:%2").arg(url.host()).arg(url.port()) : url.host();
    const QString received = m_length >= 0 ? QString::fromUtf8("下载中断：已收到 %1 / %2 字节").arg(m_received).arg(m_length)
                                           : QString::fromUtf8("下载中断：已收到 %1 字节").arg(m_received);
    switch (code)
    {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return QString::fromUtf8("无法连接图书馆服务器（%1：找不到这个主机）").arg(server);
    case CURLE_COULDNT_CONNECT:
        return QString::fromUtf8("无法连接图书馆服务器（%1：连接被拒绝或网络不通）").arg(server);
    case CURLE_OPERATION_TIMEDOUT:
        // Three cases share this code: no complete header block yet, the total limit used up, or a
        // stall in the middle of the body. Only the last two can say how much arrived.
        if (!m_headersDone)
            return QString::fromUtf8("图书馆服务器没有响应（%1）").arg(server);
        if (m_deadlineHit)
            return received + QString::fromUtf8("（超过了 %1 秒的时限）").arg(m_deadlineUsed);
        return received + QString::fromUtf8("（服务器长时间没有送来数据）");
    case CURLE_PEER_FAILED_VERIFICATION:
#if LIBCURL_VERSION_NUM < 0x073e00
    // From 7.62.0 on this name is an alias of CURLE_PEER_FAILED_VERIFICATION, and a second case
    // with the same value would not compile.
    case CURLE_SSL_CACERT:
#endif
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        return QString::fromUtf8("服务器证书无法验证（%1）").arg(server);
    case CURLE_SSL_CONNECT_ERROR:
        return QString::fromUtf8("无法与图书馆服务器建立安全连接（%1）").arg(server);
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
        // Once the headers are complete the reader learns how far the download came; before that
        // there is nothing to count.
        if (m_headersDone)
            return received;
        return QString::fromUtf8("图书馆服务器中断了连接（%1）").arg(server);
    case CURLE_GOT_NOTHING:
        return QString::fromUtf8("图书馆服务器没有应答就断开了连接（%1）").arg(server);
    case CURLE_SEND_ERROR:
        return QString::fromUtf8("无法向图书馆服务器发送请求（%1）").arg(server);
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_OUT_OF_MEMORY:
    case CURLE_WRITE_ERROR:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_HTTP2:
        return QString::fromUtf8("服务器返回了无法识别的内容（%1）").arg(server);
    default:
        return QString::fromUtf8("网络访问失败（%1，错误 %2）").arg(server).arg(code);
    }
}

// libcurl is a C library and cannot call a member function, so the object comes back through the
// pointer given as HEADERDATA. OnWrite and OnProgress work in the same way.
size_t CServiceExchange::OnHeader(char* data, size_t size, size_t count, void* self)
{
    return static_cast<CServiceExchange*>(self)->Header(data, size * count);
}

size_t CServiceExchange::OnWrite(char* data, size_t size, size_t count, void* self)
{
    return static_cast<CServiceExchange*>(self)->Write(data, size * count);
}

int CServiceExchange::OnProgress(void* self, long long, long long, long long, long long)
{
    const auto* exchange = static_cast<CServiceExchange*>(self);
    // Any value but 0 makes libcurl abort. It also calls this while no data arrives, about once a
    // second, so a silent server does not block cancelling.
    return exchange->m_cancel && exchange->m_cancel->load() ? 1 : 0;
}

// libcurl hands over one complete header line per call, without a closing zero byte. Returning
// anything but the given size ends the transfer.
size_t CServiceExchange::Header(const char* data, size_t size)
{
    const QByteArrayView line(data, qsizetype(size));
    if (line.startsWith("HTTP/"))
    {
        // A new status line: an interim 1xx block is dropped.
        m_headers.clear();
    }
    if (m_headers.size() + line.size() > kMaxHeaders)
    {
        m_transportText = "response headers too long";
        return 0;
    }
    m_headers.append(line);
    // Only the empty line closes the block; until then lines are merely collected.
    if (line != "\r\n" && line != "\n")
        return size;
    Curl()->easy_getinfo(static_cast<CURL*>(m_curl), CURLINFO_RESPONSE_CODE, &m_status);
    // An interim reply such as 100 Continue also ends with an empty line, but the real status line
    // is still to come.
    if (m_status < 200)
        return size;
    m_headersDone = true;
    // The body of a failed reply is not fetched; the status and headers are all that remains of
    // it.
    if (m_status >= 300)
    {
        m_statusFailed = true;
        return 0;
    }
    m_length = ServiceReply::AnnouncedLength(m_headers);
    // A reply announced with fewer than 10 bytes is not read at all: Run ends with Done and an
    // empty body.
    if (m_rule == ReturnBody && m_length < 10)
    {
        m_sinkStopped = true;
        return 0;
    }
    // The sink sees the headers and the length before the first piece and can decline here, which
    // also ends as Done.
    if (m_rule == StreamBody && m_sink && !m_sink->Begin(m_headers, m_length))
    {
        m_sinkStopped = true;
        return 0;
    }
    return size;
}

size_t CServiceExchange::Write(const char* data, size_t size)
{
    if (!m_headersDone)
        return 0;
    // Counts what arrived, not what was kept, for the message about an interrupted download.
    m_received += qint64(size);
    switch (m_rule)
    {
    case TextBody:
        // Past the limit the room is 0 and further data is dropped, yet the full size is returned
        // so that the transfer ends normally.
        m_body.append(data, qMin(qsizetype(size), kMaxText - m_body.size()));
        return size;
    case ReturnBody:
    {
        // Stops at the announced length or kMaxText, whichever is smaller. With 5000 announced and
        // 4096 stored, the room is 904; once that is filled the transfer is stopped without
        // waiting for the server to close.
        const qsizetype room = qMax<qint64>(0, qMin<qint64>(m_length, kMaxText) - m_body.size());
        m_body.append(data, qMin(qsizetype(size), room));
        if (m_body.size() >= qMin<qint64>(m_length, kMaxText))
        {
            m_sinkStopped = true;
            return 0;
        }
        return size;
    }
    case StreamBody:
        // Pieces go to the sink in order of arrival and are not kept in m_body. A missing sink
        // counts as one that declines.
        if (!m_sink || !m_sink->Piece(data, qsizetype(size)))
        {
            m_sinkStopped = true;
            return 0;
        }
        return size;
    }
    return 0;
}
