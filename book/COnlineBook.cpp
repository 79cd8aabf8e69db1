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
const QString kDescriptorEntry = QStringLiteral("DOB.XML");

int PageBound(int value)
{
    return std::clamp(value, 0, kMaxPageNumber);
}

// What the base of a kind is built from: no package file.
template <class B>
auto NoPackage()
{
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
    QByteArray end(22, '\0');
    end[0] = 'P';
    end[1] = 'K';
    end[2] = 5;
    end[3] = 6;
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(end) == end.size() && file.commit();
}
} // namespace

template <class Base>
COnlineBook<Base>::COnlineBook(int kind, std::unique_ptr<COnlineLoan> loan, PageSlot* slot)
    : Base(NoPackage<Base>(), slot), m_kind(kind), m_loan(std::move(loan))
{
    CFuncLog log("COnlineBook::COnlineBook:\t\t");
    log.LogString(2, "初始化");
    if (!this->m_pageLoader)
    {
        log.LogString(0, "显示插件不能装载");
        return;
    }
    try
    {
        OpenOnline();
    }
    catch (const CInternetError& e)
    {
        log.LogString(0, QString::fromUtf8("网络访问异常%1:").arg(QString::fromLocal8Bit(e.what())));
        this->m_open = false;
        ReturnLoan();
        throw;
    }
    if (!this->m_open)
        ReturnLoan(); // a book that did not open keeps no loan
}

template <class Base>
COnlineBook<Base>::~COnlineBook()
{
    if (!m_sourceKey.isEmpty())
        COnlineZipArchive::UnregisterSource(m_sourceKey);
    // A book destroyed without Release (the program is closing) still gives its loan back.
    ReturnLoan();
}

template <class Base>
void COnlineBook<Base>::OpenOnline()
{
    CFuncLog log("COnlineBook::COnlineBook:\t\t");
    log.LogString(2, QString::fromUtf8("构造图书下载请求串%1:").arg(m_loan->PackageLogText()));
    if constexpr (std::is_same_v<Base, CLocalPdfBook>)
    {
        // Refused before the loan: no page of the book could be shown without the module.
        m_openError = PdfModuleProblem();
        if (!m_openError.isEmpty())
            return;
    }
    if (m_kind != KindOnlinePlain)
    {
        if (!m_loan->Borrow())
        {
            log.LogString(0, "下载失败");
            return; // the reader was told, or cancelled the login
        }
        m_borrowed = true;
    }
    if (!m_archive.Open(m_loan->PackageTransport(m_kind != KindOnlinePlain)))
    {
        log.LogString(0, QString::fromUtf8("无法下载图书：%1").arg(m_archive.LastError()));
        if (m_archive.IsTransportFailure())
            throw CInternetError(m_archive.LastError().toStdString());
        m_openError = m_archive.LastError();
        return;
    }
    log.LogString(2, "下载成功");
    log.LogString(2, "查找打包描述文件");
    if (!m_archive.FindFile(kDescriptorEntry))
    {
        m_openError = QString::fromUtf8("不是有效的图书包（缺少 DOB.XML）");
        return;
    }
    // The descriptor stays in memory: no temporary file to leave behind.
    QByteArray descriptor;
    if (m_archive.ExtractFile(kDescriptorEntry, descriptor) != 1)
    {
        if (m_archive.IsTransportFailure())
            throw CInternetError(m_archive.LastError().toStdString());
        m_openError = m_archive.LastError();
        return;
    }
    log.LogString(2, "读取成功");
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
    m_sourceKey = COnlineZipArchive::RegisterSource(m_archive);
    CBookMarkStore* store = nullptr;
    this->GetBookMark(store);
}

template <class Base>
bool COnlineBook<Base>::ApplyDescriptor(const QByteArray& bytes)
{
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
int COnlineBook<Base>::ReadPackageEntry(const QString& name, QByteArray& out)
{
    CFuncLog log("COnlineBook::ExtractContent:\t\t");
    log.LogString(2, QString::fromUtf8("查找页面%1:").arg(name));
    const int found = m_archive.ExtractFile(name, out);
    if (found == 0)
        return 0;
    if (found < 0)
    {
        log.LogString(0, QString::fromUtf8("异常%1:").arg(m_archive.LastError()));
        TellFetchFailure(name);
        return -1;
    }
    log.LogString(2, "找到");
    log.LogString(2, "解包成功");
    m_reportedFetch.clear();
    return 1;
}

template <class Base>
void COnlineBook<Base>::TellFetchFailure(const QString& entry)
{
    if (entry == m_reportedFetch)
        return;
    m_reportedFetch = entry;
    CUserPrompt::Current().Message(QString::fromUtf8("无法读取图书页面数据！"));
}

template <class Base>
void COnlineBook<Base>::Release()
{
    if (!m_borrowed)
        return;
    ReturnLoan();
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

template class COnlineBook<CLocalBook>;
template class COnlineBook<CLocalPdfBook>;

std::shared_ptr<COnlineTraffic> OnlineTrafficOf(const CBook* book)
{
    return book ? book->OnlineTraffic() : nullptr;
}
