/*
 * Fetches byte ranges of one resource over HTTP and copes with servers that ignore the range and
 * send everything. Fetch sets the range on its exchange and lets a RangeSink fill the Reply while
 * the body streams in; Finish must follow the run, because it does the last trimming and turns an
 * overlong reply into an error. A negative start asks for the last bytes of the resource.
 */
#include "service/CHttpRangeTransport.h"

#include "service/CServiceExchange.h"

namespace
{
// Gives the first header of that name, in any letter case, or an empty value. The trimming also
// removes the "\r" that splitting at "\n" leaves behind.
QByteArray HeaderValue(const QByteArray& headers, const QByteArray& name)
{
    for (const QByteArray& line : headers.split('\n'))
    {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

long StatusOf(const QByteArray& headers)
{
    // "HTTP/1.1 206 Partial Content"
    const qsizetype space = headers.indexOf(' ');
    if (space < 0)
        return 0;
    // In the line above the space is at 8, so the three characters from 9 on give 206. Text that
    // is no number gives 0.
    return headers.mid(space + 1, 3).toLong();
}

// Collects one ranged reply; a 200 reply is read only as far as the asked bytes.
class RangeSink : public CBodySink
{
public:
    RangeSink(qint64 from, qint64 length, COnlineRangeTransport::Reply& reply)
        : m_from(from), m_length(length), m_reply(reply)
    {
    }
    bool Begin(const QByteArray& headers, qint64) override
    {
        m_reply.status = StatusOf(headers);
        m_reply.contentRange = HeaderValue(headers, "Content-Range");
        // Any other status ends the transfer with an empty body; the status stays in the reply for
        // the caller.
        if (m_reply.status != 200 && m_reply.status != 206)
            return false;
        return true;
    }
    bool Piece(const char* data, qsizetype size) override
    {
        m_received += size;
        if (m_reply.status == 206)
        {
            // Never more than asked (a suffix asks at most -from bytes).
            const qint64 cap = m_from < 0 ? -m_from : m_length;
            // A piece that would pass the cap is dropped whole: with 900 of 1000 bytes held, a
            // piece of 200 sets the overlong mark.
            if (m_reply.body.size() + size > cap)
            {
                m_overlong = true;
                return false;
            }
            m_reply.body.append(data, size);
            return true;
        }
        if (m_from < 0)
        {
            // The whole body streams by; the last -from bytes are kept.
            m_reply.body.append(data, size);
            // Cutting only at twice the wanted size saves moving the bytes on each piece. For the
            // last 100 bytes, a buffer of 250 loses its first 150; up to 200 may remain, and
            // Finish cuts those.
            if (m_reply.body.size() > 2 * -m_from)
                m_reply.body.remove(0, m_reply.body.size() + m_from);
            return true;
        }
        // Keeps the overlap of this piece with the asked range. Asked for 500 bytes from 1000, a
        // piece of 800 after 600 received covers 600 to 1400, so 400 bytes from offset 400 are
        // kept and reading goes on until 1500.
        const qint64 start = m_received - size;
        const qint64 from = std::max(start, m_from);
        const qint64 to = std::min(m_received, m_from + m_length);
        if (from < to)
            m_reply.body.append(data + (from - start), to - from);
        return m_received < m_from + m_length;
    }
    void Finish(bool complete)
    {
        if (m_reply.status == 200 && m_from < 0)
        {
            if (m_reply.body.size() > -m_from)
                m_reply.body.remove(0, m_reply.body.size() + m_from);
            // Only a body read to its end reveals the length of the resource; -1 marks it as
            // unknown.
            m_reply.wholeLength = complete ? m_received : -1;
        }
        if (m_overlong)
        {
            m_reply.transportError = true;
            m_reply.errorText = QString::fromUtf8("服务器返回的数据超出请求的范围");
        }
    }
    qint64 Received() const { return m_received; }

private:
    qint64 m_from, m_length;
    COnlineRangeTransport::Reply& m_reply;
    qint64 m_received = 0;
    bool m_overlong = false;
};

class HttpRangeTransport : public COnlineRangeTransport
{
public:
    HttpRangeTransport(QString url, QString cookie)
        : m_url(std::move(url)), m_cookie(std::move(cookie)), m_exchange(m_url, m_url)
    {
        m_exchange.SetCookie(m_cookie);
    }
    Reply Fetch(qint64 from, qint64 length) override
    {
        Reply reply;
        m_exchange.SetRange(from, length);
        RangeSink sink(from, length, reply);
        const CServiceExchange::Outcome outcome = m_exchange.Run(CServiceExchange::StreamBody, &sink);
        if (outcome == CServiceExchange::StatusError)
            reply.status = m_exchange.Status(); // a refusal, not a network failure
        else if (outcome != CServiceExchange::Done)
        {
            reply.transportError = true;
            reply.errorText = m_exchange.ErrorText();
        }
        // A sink that stopped a 200 reply early did so on purpose: the bytes it needed are in.
        sink.Finish(outcome == CServiceExchange::Done && sink.Received() > 0);
        reply.received = sink.Received();
        return reply;
    }
    // The copy has an exchange of its own and shares no transfer state with this one.
    std::unique_ptr<COnlineRangeTransport> Clone() const override
    {
        return std::make_unique<HttpRangeTransport>(m_url, m_cookie);
    }

private:
    // Must stay declared before m_exchange, which is constructed from m_url.
    QString m_url, m_cookie;
    CServiceExchange m_exchange;
};
} // namespace

std::unique_ptr<COnlineRangeTransport> MakeHttpRangeTransport(const QString& url, const QString& cookie)
{
    return std::make_unique<HttpRangeTransport>(url, cookie);
}
