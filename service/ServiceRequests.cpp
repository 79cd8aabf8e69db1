/*
 * Builds the addresses for borrowing, fetching and returning a book, told apart by action name and
 * verb number. Where a password is sent, the address is cut into a head and a tail around it, so
 * the real form and the log form share all other text.
 */
#include "service/ServiceRequests.h"

#include <QDate>
#include <QUrl>

namespace
{
// Encodes the UTF-8 bytes of the value, so "a&b" becomes "a%26b" and the "&" cannot end the
// parameter. The result is plain ASCII, which makes fromLatin1 lossless.
QString Enc(const QString& value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}
} // namespace

QString ServiceRequests::WithSlash(const QString& base)
{
    return base.endsWith('/') ? base : base + '/';
}

QString ServiceRequests::Action(Kind kind)
{
    return kind == PlainKind ? QStringLiteral("hvxaction") : QStringLiteral("readeraction");
}

QString ServiceRequests::Today()
{
    return QDate::currentDate().toString("yyyy-MM-dd");
}

ServiceRequest ServiceRequests::Borrow(const QString& base, Kind kind, const QString& user,
                                       const QString& password, const QString& rid,
                                       const QString& mode)
{
    const QString head = WithSlash(base) + Action(kind) + "?userid=" + Enc(user) + "&password=";
    const QString tail =
        "&rid=" + Enc(rid) + "&sdate=" + Enc(Today()) + "&verb=103&mode=" + Enc(mode);
    // The mask has a fixed width, so the log does not show the password's length either.
    return {head + Enc(password) + tail, head + "***" + tail};
}

ServiceRequest ServiceRequests::Package(const QString& base, Kind kind, const QString& rid,
                                        const QString& mode)
{
    const QString url =
        WithSlash(base) + Action(kind) + "?rid=" + Enc(rid) + "&verb=104&mode=" + Enc(mode);
    // No password is part of this address, so the log may have it whole.
    return {url, url};
}

ServiceRequest ServiceRequests::Return(const QString& base, const QString& user,
                                       const QString& password, const QString& rid,
                                       const QString& mode)
{
    const QString head = WithSlash(base) + "readeraction?userid=" + Enc(user) + "&password=";
    const QString tail = "&rid=" + Enc(rid) + "&verb=108&mode=" + Enc(mode);
    return {head + Enc(password) + tail, head + "***" + tail};
}
