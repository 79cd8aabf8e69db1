#include "book/COnlineBook.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <type_traits>

#include "book/CPackageDescriptor.h"
#include "base/CUserPrompt.h"
#include "log/CLog.h"
#include "base/CInternetError.h"
#include "book/platform/PdfModule.h"
#include "store/CBookMarkStore.h"

namespace
{
constexpr int kMaxPageNumber = 99999;

// Keeps a count from the descriptor within 0 to 99999: -3 becomes 0 and 250000 becomes 99999.
int PageBound(int value)
{
    return std::clamp(value, 0, kMaxPageNumber);
}

// What the base of a kind is built from: no package file.
template <class B>
auto NoPackage()
{
    // The two branches return different types, which only if constexpr allows under auto: nullptr
    // selects the PDF base's constructor that opens nothing, an empty string goes to the image
    // base.
    if constexpr (std::is_same_v<B, CLocalPdfBook>)
        return nullptr;
    else
        return QString();
}

// An empty ZIP archive (the end record alone), so a first reading leaves the cache archive
// behind even before the reader adds anything.
bool CreateEmptyArchive(const QString& path)
{
    if (QFileInfo(path).exists())
        return true;
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    // Signature bytes 50 4B 05 06, then 18 zero bytes: no entries, an empty directory and no
    // archive comment.
    QByteArray end(22, '\0');
    end[0] = 'P';
    end[1] = 'K';
    end[2] = 5;
    end[3] = 6;
    // QSaveFile replaces the target only on commit, so a failed write leaves no truncated archive
    // at the path.
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(end) == end.size() && file.commit();
}
} // namespace

template <class Base>
COnlineBook<Base>::COnlineBook(int kind, std::unique_ptr<COnlineLoan> loan)
    : COnlineBook(FetchOnlineBook(kind, std::move(loan)))
{
}

template <class Base>
COnlineBook<Base>::COnlineBook(COnlineFetch&& fetch)
    : Base(NoPackage<Base>()), m_kind(fetch.kind), m_loan(std::move(fetch.loan)),
      m_archive(fetch.archive ? std::move(fetch.archive) : std::make_unique<COnlineZipArchive>()),
      m_borrowed(fetch.borrowed)
{
    CFuncLog log("COnlineBook::COnlineBook:\t\t");
    log.LogString(2, "初始化");
    if (fetch.transportFailure)
    {
        log.LogString(0, QString::fromUtf8("网络访问异常%1:").arg(fetch.error));
        this->m_open = false;
        throw CInternetError(fetch.error.toStdString());
    }
    m_openError = fetch.error;
    // The archive has moved into the book already.
    if (fetch.error.isEmpty() && !fetch.cancelled && !fetch.told && !m_archive->IsClosed())
        OpenOnline(fetch.descriptor);
    if (!this->m_open)
        ReturnLoan(); // a book that did not open keeps no loan
}

template <class Base>
COnlineBook<Base>::~COnlineBook()
{
    // The key goes first, while m_archive, which it was registered for, still exists.
    if (!m_sourceKey.isEmpty())
        COnlineZipArchive::UnregisterSource(m_sourceKey);
    // A book destroyed without Release (the program is closing) still gives its loan back.
    ReturnLoan();
}

template <class Base>
void COnlineBook<Base>::OpenOnline(const QByteArray& descriptor)
{
    CFuncLog log("COnlineBook::COnlineBook:\t\t");
    log.LogString(2, "装载到能内存，读取目录信息");
    if (!ApplyDescriptor(descriptor))
        return;
    const QString cache = CNotesArchive::CachePathFor(this->m_identifier);
    if (cache.isEmpty())
    {
        // The identifier would steer the cache's path out of its folder.
        m_openError = QString::fromUtf8("图书标识不能用作批注缓存的文件名：%1").arg(this->m_identifier);
        log.LogString(0, m_openError);
        return;
    }
    if (!CreateEmptyArchive(cache) || !this->m_notes.UseCache(cache))
    {
        // The book can still be read (a reading tool never writes); notes cannot be kept.
        this->m_canStoreNotes = false;
        this->m_openNotice = QString::fromUtf8("批注缓存不能写入，本书不能保存批注和书签");
        log.LogString(1, this->m_openNotice);
    }
    this->m_open = true;
    m_sourceKey = COnlineZipArchive::RegisterSource(*m_archive);
    CBookMarkStore* store = nullptr;
    this->GetBookMark(store);
}

template <class Base>
bool COnlineBook<Base>::ApplyDescriptor(const QByteArray& bytes)
{
    // An unparsable descriptor gives empty fields and still returns true; the empty identifier
    // then stops the opening at the cache path.
    const DescriptorFields f = ReadDescriptorFields(bytes);
    this->m_title = f.title;
    this->m_creator = f.creator;
    this->m_identifier = f.identifier;
    this->m_publisher = f.publisher;
    this->m_foreCoverCount = PageBound(f.foreCover);
    this->m_prefaceCount = PageBound(f.preface);
    this->m_catalogCount = PageBound(f.catalog);
    this->m_textStartPage = PageBound(f.textStart);
    this->m_textEndPage = PageBound(f.textEnd);
    this->m_colorPageCount = PageBound(f.colorPages);
    this->m_appendixCount = PageBound(f.appendix);
    this->m_backCoverCount = PageBound(f.backCover);
    this->m_pageCount = f.pageCount;
    this->m_contents = f.contents;
    return true;
}

template <class Base>
void COnlineBook<Base>::TellFetchFailure(const QString& entry)
{
    // A changed package is told once, by the window, which closes or reopens the book.
    if (entry == m_reportedFetch || PackageChanged())
        return;
    m_reportedFetch = entry;
    CUserPrompt::Current().Message(QString::fromUtf8("无法读取图书页面数据！"));
}

template <class Base>
void COnlineBook<Base>::Release()
{
    if (!m_borrowed)
        return;
    // The window goes on while the return is waited for; the request touches only the loan.
    m_borrowed = false;
    COnlineLoan* loan = m_loan.get();
    CUserPrompt::Current().RunBusy(QString::fromUtf8("正在归还图书…"), [loan](const std::atomic_bool&) { loan->Return(); });
    // The PDF kind stores its bookmarks right after the return.
    if constexpr (std::is_same_v<Base, CLocalPdfBook>)
        this->StoreBookMarks();
}

template <class Base>
void COnlineBook<Base>::ReturnLoan()
{
    if (!m_borrowed)
        return;
    m_borrowed = false;
    m_loan->Return();
}

// The template bodies live in this source file, so another base needs a line here and a matching
// extern declaration in the header.
template class COnlineBook<CLocalBook>;
template class COnlineBook<CLocalPdfBook>;

std::shared_ptr<COnlineTraffic> OnlineTrafficOf(const CBook* book)
{
    return book ? book->OnlineTraffic() : nullptr;
}
