#pragma once
#include <QString>
#include <optional>

// The loans behind downloaded packages, so a book on the offline shelf can be given back: per
// user, in the profile group "Loans", keyed by the package path. Any thread.
struct CLoan
{
    QString service; // base address with its trailing "/"
    QString bookId;
    QString user;
};

namespace CLoanStore
{
void Remember(const QString& packagePath, const CLoan& loan);
std::optional<CLoan> Find(const QString& packagePath);
void Forget(const QString& packagePath);
// Sends the return request of the package's loan with the saved login of its service when it
// is the loan's user, else (for the guest) the guest password, and forgets the loan. False when
// no loan is known for the path.
bool ReturnLoan(const QString& packagePath);
} // namespace CLoanStore
