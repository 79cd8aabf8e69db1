#pragma once
#include <QString>
#include <optional>

#include "service/CDownBook.h"

// The loans behind downloaded packages, so a book on the offline shelf can be given back: per
// user, in the profile group "Loans", keyed by the package path. Any thread.
struct CLoan
{
    QString service; // base address with its trailing "/"
    QString bookId;
    QString user;
};

// How a return from the shelf ended.
struct CReturnResult
{
    enum Outcome
    {
        Returned,    // the service accepted it; the loan is forgotten
        Refused,     // the service refused it (text: its own words); the loan is kept
        Unreachable, // no answer (text: why); the loan is kept
        NoLoan,      // no loan is known for the path
        Declined     // the reader declined the login the return needed; the loan is kept
    };
    Outcome outcome = NoLoan;
    QString text;
};

namespace CLoanStore
{
void Remember(const QString& packagePath, const CLoan& loan);
std::optional<CLoan> Find(const QString& packagePath);
void Forget(const QString& packagePath);
// Sends the return request of the package's loan as the user it was borrowed under: with the
// saved digest of that user at its service, the guest password for the guest, else (a login
// made without saving) the password asked for in the login dialog, again while the service
// refuses the login. Only an accepted return forgets the loan. Any thread; blocking.
CReturnResult ReturnLoan(const QString& packagePath);
} // namespace CLoanStore
