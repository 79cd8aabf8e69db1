#pragma once
#include <QString>
#include <memory>

#include "book/COnlineLoan.h"
#include "service/CDownBook.h"

class CBook;

// An online book's loan with the library service: the borrow (with the saved login or the guest
// account, and the login loop), the return, and the package read through ranged requests over
// the service's exchange with the borrow's cookie.
class CServiceLoan : public COnlineLoan
{
public:
    // bookKind is the book's kind code (500 plain, 800 PDF, any other the first kind).
    CServiceLoan(int bookKind, const QString& bookId, const QString& address);

    QString ServiceAddress() const override { return m_job.serviceAddress; }
    QString BookId() const override { return m_job.bookId; }
    QString Cookie() const override { return m_job.cookie; }
    bool Borrow() override;
    void Return() override;
    QString PackageLogText() const override;
    std::unique_ptr<COnlineRangeTransport> PackageTransport(bool withCookie) const override;

private:
    CDownBookJob m_job;
};

// The online book of a kind code for the book id at the service address, over a CServiceLoan.
// May throw CInternetError (the network failed while opening).
std::unique_ptr<CBook> MakeOnlineBook(int kind, const QString& bookId, const QString& address);
