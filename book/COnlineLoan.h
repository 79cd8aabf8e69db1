#pragma once
#include <QString>
#include <memory>

class COnlineRangeTransport;

// What an online book needs of the library service: the loan of the book and ranged reads of
// its package. The service layer implements it; the book never speaks to the service itself.
// Confined to the thread of the book.
class COnlineLoan
{
public:
    virtual ~COnlineLoan() = default;

    // The service base address, with its trailing "/".
    virtual QString ServiceAddress() const = 0;
    virtual QString BookId() const = 0;
    // The borrow reply's cookie; empty before a loan.
    virtual QString Cookie() const = 0;

    // Borrows the book (with the login loop). True when the loan was granted; false after the
    // reader was told why, or cancelled the login.
    virtual bool Borrow() = 0;
    // Gives the loan back: silent but for a refusal the reader must hear of.
    virtual void Return() = 0;

    // The package request as it may go to the log.
    virtual QString PackageLogText() const = 0;
    // Ranged reads of the package; the loan's cookie goes with every request when withCookie.
    virtual std::unique_ptr<COnlineRangeTransport> PackageTransport(bool withCookie) const = 0;
};
