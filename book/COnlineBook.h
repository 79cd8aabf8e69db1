#pragma once
#include <QString>
#include <memory>
#include <type_traits>

#include "book/CLocalBook.h"
#include "book/CLocalPdfBook.h"
#include "book/platform/COnlineZipArchive.h"
#include "book/COnlineFetch.h"
#include "book/COnlineLoan.h"

// A book read straight from the library service: the package stays on the server and each
// entry is fetched when it is needed (COnlineZipArchive); the reader's notes (layers, marks,
// bookmarks) go into the book's annotation cache archive. The first and PDF kinds borrow the
// book first (with the login loop) and return it in Release, exactly once; the plain kind
// neither borrows nor returns.
//
// Base is the local book whose page handling the kind shares (CLocalBook for image pages,
// CLocalPdfBook for PDF pages); only where entries come from differs.
template <class Base>
class COnlineBook : public Base
{
public:
    ~COnlineBook() override;

    void Release() override;
    // Pages of every kind come through the page loader's workers (PDF pages rendered there with
    // their characters, which the book adopts on delivery).
    QString PageSource() const override { return this->m_open ? m_sourceKey : QString(); }
    void PageUnreadable(const QString& entry) override { TellFetchFailure(entry); }
    QString UnreadableText() const override { return QString::fromUtf8("无法读取此页（网络错误）"); }
    bool PackageChanged() const override { return m_archive->Traffic()->packageChanged; }
    // From the remote directory: no request.
    int ProbeEntry(const QString& entry) override
    {
        if (!this->m_open)
            return -1;
        return m_archive->FindFile(entry) ? 1 : 0;
    }
    // Why the book did not open, in words for the reader (empty after a cancelled login).
    QString OpenError() const override { return m_openError; }

    QString ServiceAddress() const { return m_loan->ServiceAddress(); }
    QString BookId() const { return m_loan->BookId(); }
    QString ServiceBookId() const override { return m_loan->BookId(); }
    QString Cookie() const { return m_loan->Cookie(); }
    // Requests and bytes the book's package has cost so far.
    const COnlineTraffic& Traffic() const { return *m_archive->Traffic(); }
    std::shared_ptr<COnlineTraffic> OnlineTraffic() const override { return m_archive->Traffic(); }
    COnlineZipArchive& RemoteArchive() { return *m_archive; }
    int ReadArchiveEntry(const QString& name, QByteArray& out, QString* error) override
    {
        const int found = m_archive->ExtractFile(name, out);
        if (error && found != 1 && found != 0)
            *error = m_archive->LastError();
        return found;
    }

protected:
    // The constructor's order: state, address, request, borrow, remote archive, descriptor
    // (FetchOnlineBook), then cache and bookmarks. Throws CInternetError when the network failed
    // while opening.
    COnlineBook(int kind, std::unique_ptr<COnlineLoan> loan);
    // The book from a fetch made before (on any thread); no request. Throws CInternetError
    // when the fetch failed on the network.
    COnlineBook(COnlineFetch&& fetch);

private:
    void OpenOnline(const QByteArray& descriptor);
    bool ApplyDescriptor(const QByteArray& bytes);
    // Returns the loan when the book holds one.
    void ReturnLoan();
    // "无法读取图书页面数据！", once for a page however often it is asked for again.
    void TellFetchFailure(const QString& entry);

    int m_kind;
    std::unique_ptr<COnlineLoan> m_loan;
    std::unique_ptr<COnlineZipArchive> m_archive;
    bool m_borrowed = false;
    QString m_openError;
    QString m_reportedFetch; // the entry whose fetch failure was last shown
    QString m_sourceKey;     // the remote archive as the page loader's source
};

// The traffic counts of an online book (they outlive it), or null for any other book.
std::shared_ptr<COnlineTraffic> OnlineTrafficOf(const CBook* book);

extern template class COnlineBook<CLocalBook>;
extern template class COnlineBook<CLocalPdfBook>;
