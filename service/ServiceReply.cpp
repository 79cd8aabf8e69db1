/*
 * Picks single values out of raw header text. Content-Length is looked up line by line with its
 * name in any case; the other headers are found by an exact search over the whole text, and a
 * value taken from them ends at a delimiter, not at the line end. Lengths must pass StrictLength,
 * while LeadingDecimal reads the looser numbers of result documents.
 */
#include "service/ServiceReply.h"

#include <limits>

namespace
{
constexpr qsizetype kMaxCookie = 4096;
// 2^50 bytes: far beyond any package, well inside what file offsets hold.
constexpr qint64 kMaxLength = qint64(1) << 50;

// The value of a header "Name: value" (name compared ignoring case), or null when absent.
QByteArray HeaderValue(const QByteArray& headers, QByteArrayView name)
{
    qsizetype start = 0;
    while (start < headers.size())
    {
        qsizetype end = headers.indexOf('\n', start);
        if (end < 0)
            end = headers.size();
        QByteArrayView line(headers.constData() + start, end - start);
        if (line.endsWith('\r'))
            line.chop(1);
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.first(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.sliced(colon + 1).trimmed().toByteArray();
        start = end + 1;
    }
    return {};
}

// Strict unsigned decimal with optional surrounding blanks; -1 when it is anything else.
qint64 StrictLength(QByteArrayView text)
{
    text = text.trimmed();
    // 2^50 has 16 digits, so longer texts are out of range anyway, and 16 digits cannot overflow
    // the sum below.
    if (text.isEmpty() || text.size() > 16)
        return -1;
    qint64 value = 0;
    for (char c : text)
    {
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value <= kMaxLength ? value : -1;
}
} // namespace

qint64 ServiceReply::LeadingDecimal(QByteArrayView text)
{
    qsizetype i = 0;
    while (i < text.size() &&
           (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    qint64 value = 0;
    // Up to this bound, value * 10 + 9 still fits. Once value is above it, further digits are
    // ignored and value stays as it is, so the negation at the end cannot overflow either.
    constexpr qint64 kMax = std::numeric_limits<qint64>::max() / 10 - 10;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value > kMax ? value : value * 10 + (text[i] - '0');
    return negative ? -value : value;
}

qint64 ServiceReply::AnnouncedLength(const QByteArray& headers)
{
    const QByteArray content = HeaderValue(headers, "Content-Length");
    qint64 length = content.isNull() ? -1 : StrictLength(content);
    const qsizetype at = headers.indexOf("QVX_LENGTH: ");
    // "QVX_LENGTH: 2048;" gives 2048 whatever Content-Length says. A malformed value such as
    // "12a;" gives -1 and also replaces a good Content-Length; without a ";" Content-Length
    // stands.
    if (at >= 0)
    {
        const qsizetype from = at + qsizetype(sizeof("QVX_LENGTH: ") - 1);
        const qsizetype semicolon = headers.indexOf(';', from);
        if (semicolon >= 0)
            length = StrictLength(QByteArrayView(headers).sliced(from, semicolon - from));
    }
    return length;
}

bool ServiceReply::IsRefused(const QByteArray& headers)
{
    return headers.contains("QVX_RESPONSE: error");
}

void ServiceReply::TakeCookie(const QByteArray& headers, QString& cookie)
{
    const qsizetype at = headers.indexOf("Set-Cookie: ");
    if (at < 0)
        return;
    const qsizetype from = at + qsizetype(sizeof("Set-Cookie: ") - 1);
    // This ";" may belong to a later header line. The value then spans a line break and is turned
    // down below, leaving cookie as it was.
    const qsizetype semicolon = headers.indexOf(';', from);
    if (semicolon < 0 || semicolon - from > kMaxCookie)
        return;
    const QByteArray value = headers.sliced(from, semicolon - from);
    // A cookie travels back in a request header: a line break in it would start a header of the
    // server's choosing.
    if (value.contains('\r') || value.contains('\n') || value.contains('\0'))
        return;
    cookie = QString::fromLatin1(value);
}

QString ServiceReply::DescriptorFileName(const QByteArray& headers)
{
    const qsizetype at = headers.indexOf("filename=");
    if (at < 0)
        return {};
    const qsizetype from = at + qsizetype(sizeof("filename=") - 1);
    // The first dot ends the name: "filename=book.v2.zip" gives "book.qvz".
    const qsizetype dot = headers.indexOf('.', from);
    if (dot < 0)
        return {};
    return QString::fromUtf8(headers.sliced(from, dot - from)) + ".qvz";
}
