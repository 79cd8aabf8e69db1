#include "service/CServiceLoan.h"

#include "book/BookFactory.h"
#include "book/CBook.h"
#include "service/CHttpRangeTransport.h"

namespace
{
ServiceRequests::Kind ServiceKind(int kind)
{
    switch (kind)
    {
    case KindOnlinePlain: return ServiceRequests::PlainKind;
    case KindOnlinePdf: return ServiceRequests::PdfKind;
    default: return ServiceRequests::FirstKind;
    }
}
} // namespace

CServiceLoan::CServiceLoan(int bookKind, const QString& bookId, const QString& address)
{
    m_job.serviceAddress = ServiceRequests::WithSlash(address);
    m_job.bookId = bookId;
    m_job.kind = ServiceKind(bookKind);
    m_job.mode = QStringLiteral("online");
}

bool CServiceLoan::Borrow()
{
    return BorrowBook(m_job) == 1;
}

void CServiceLoan::Return()
{
    ReturnBook(m_job);
}

QString CServiceLoan::PackageLogText() const
{
    return ServiceRequests::Package(m_job.serviceAddress, m_job.kind, m_job.bookId, m_job.mode).logText;
}

std::unique_ptr<COnlineRangeTransport> CServiceLoan::PackageTransport(bool withCookie) const
{
    const ServiceRequest request = ServiceRequests::Package(m_job.serviceAddress, m_job.kind, m_job.bookId, m_job.mode);
    return MakeHttpRangeTransport(request.url, withCookie ? m_job.cookie : QString());
}

std::unique_ptr<CBook> MakeOnlineBook(int kind, const QString& bookId, const QString& address)
{
    return MakeOnlineBook(kind, std::make_unique<CServiceLoan>(kind, bookId, address));
}
