#pragma once
#include <QString>

#include "service/ServiceRequests.h"

class CProgress;

// A book's loan with the library service: the fields the download (and the online book) keep
// while they hold a book. The worker reads them and writes only serviceAddress (the trailing
// "/"), cookie, userId and password.
struct CDownBookJob
{
    QString bookFolder;     // where packages go; with or without a trailing "/"
    QString serviceAddress; // the service base address
    QString bookId;         // rid
    QString password;       // digest form
    QString userId;
    QString cookie; // from the borrow reply, sent with the package request
    ServiceRequests::Kind kind = ServiceRequests::FirstKind;
    QString mode = QStringLiteral("offline");

    // bookFolder + bookId + extension.
    QString GetPackagePath(const QString& extension) const;
};

// The lower-case extension of a package of kind: ".qvx", ".kvx" or ".hvx".
QString PackageExtension(ServiceRequests::Kind kind);

// Borrows with the saved login for the service address (or the guest account), logging in
// through CUserPrompt::Login while the service asks for it, and keeps job.cookie. Every refusal
// sends the return request first. 1 when the loan was granted; 0 after the failure text was
// shown through CUserPrompt. Any thread; blocking.
int BorrowBook(CDownBookJob& job, const std::atomic_bool* cancel = nullptr);

// The download worker: BorrowBook, then the package into the book folder with progress. 1 when
// the package is stored under GetPackagePath(PackageExtension(kind)); 0 after a failure text
// was shown, or silently after the reader cancelled. Every failure after the loan was asked for
// returns it first. The package arrives in a temporary file beside its name and replaces it
// only once the whole announced length is on disk.
int DownBook(CDownBookJob& job, CProgress& progress);

// The return request for job.bookId with job's user and password. Silent except for a refusal
// with a code other than 208 and 302 ("未知错误"). Runs to its end even when the thread's cancel
// flag is raised (it gives back a loan the reader cancelled). Any thread; blocking.
void ReturnBook(const CDownBookJob& job);

// What the service answered to a return request.
struct CReturnReply
{
    enum Outcome
    {
        Accepted,   // a reply that is no refusal
        Refused,    // a result document: code and the service's text
        Unreachable // no usable reply (transport failure, address, status 300+): text says why
    };
    Outcome outcome = Unreachable;
    int code = 0;
    QString text;
};
// The return request, told nothing: the caller says what happened. Any thread; blocking.
CReturnReply ReleaseAnswered(const CDownBookJob& job);
