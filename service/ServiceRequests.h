#pragma once
#include <QString>

// The request addresses of the library service. Every query value is percent-encoded, so a user
// name or book id cannot add parameters of its own. Each request comes with a form for the log
// that leaves the password value out.
struct ServiceRequest
{
    QString url;
    QString logText;
};

namespace ServiceRequests
{
// Package kinds of a download or an online book.
enum Kind
{
    FirstKind,
    PdfKind,
    PlainKind
};

// "/" appended when the last character is not one.
QString WithSlash(const QString& base);
// "readeraction" for the first and PDF kinds, "hvxaction" for the plain kind.
QString Action(Kind kind);
// Today's local date, "%Y-%m-%d".
QString Today();

// mode is "offline" or "online".
ServiceRequest Borrow(const QString& base, Kind kind, const QString& user, const QString& password,
                      const QString& rid, const QString& mode);
ServiceRequest Package(const QString& base, Kind kind, const QString& rid, const QString& mode);
ServiceRequest Return(const QString& base, const QString& user, const QString& password,
                      const QString& rid, const QString& mode);
} // namespace ServiceRequests
