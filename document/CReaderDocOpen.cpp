// The open paths of the document: a path, a link, a descriptor, a shelf entry. Every request to
// the service runs through CUserPrompt::RunBusy, so the window goes on while it waits.
#include "document/CReaderDoc.h"

#include <QFileInfo>
#include <QUrl>
#include <exception>

#include "book/BookFactory.h"
#include "book/CBook.h"
#include "book/COnlineFetch.h"
#include "document/CBookDescriptorFile.h"
#include "base/CUserPrompt.h"
#include "log/CLog.h"
#include "service/CDownBook.h"
#include "service/CLoanStore.h"
#include "service/CServiceExchange.h"
#include "service/CServiceLoan.h"

namespace
{
void ShowError(const CFuncLog& log, const char* format, const std::exception& e)
{
    const QString text = QString::fromLocal8Bit(e.what()).left(1024);
    log.LogString(0, QString::asprintf(format, text.toUtf8().constData()));
    CUserPrompt::Current().Message(text);
}
} // namespace

int CReaderDoc::DealWithAPP(const QString& path, QString& address)
{
    if (QFileInfo(path).isFile())
        return 0;
    // "/" begins every absolute path here, so such a path is a missing file, not a link.
    if (path.startsWith('/'))
        return 0;
    QString text = path;
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    while (i < text.size() && text.at(i) == '/')
        ++i;
    text = "http://" + text.mid(i);
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || url.scheme() != "http")
        return 0;
    address = text;
    return 1;
}

bool CReaderDoc::OnOpenDocument(const QString& path)
{
    CFuncLog log("CReaderDoc::OnOpenDocument:\t\t");
    m_cancelled = false;
    InitDocument();
    Save();
    log.LogString(2, "初始化文档成功，保存文档成功");
    try
    {
        QString target = path;
        QString address;
        if (DealWithAPP(path, address) == 1)
        {
            QString file;
            QString failure;
            bool found = false;
            const bool finished = CUserPrompt::Current().RunBusy("正在连接图书馆…",
                                           [&](const std::atomic_bool& cancel)
                                           {
                                               CServiceExchange::CancelScope scope(&cancel);
                                               try
                                               {
                                                   found = GetTargetQVZ(address, file);
                                               }
                                               catch (const CInternetError& e)
                                               {
                                                   failure = QString::fromStdString(e.what());
                                               }
                                               if (cancel)
                                                   failure.clear();
                                           });
            if (!found)
            {
                log.LogString(0, QString("获取服务器信息失败%1 %2").arg(address, failure));
                // A cancelled lookup is no failure; a failure says where and why.
                if (finished)
                    CUserPrompt::Current().Warning("获取服务器信息失败。",
                                                   failure.isEmpty() ? address : address + "\n" + failure);
                else
                    Cancelled();
                DropBook();
                isBookOpen = 0;
                return true;
            }
            target = file;
        }
        if (target.toLower().endsWith(".qvz"))
            OpenDescriptorBranch(target);
        else
            OpenLocalBranch(path, target);
    }
    catch (const CInternetError& e)
    {
        FailOpen(log, "在线访问出现异常%s", e);
    }
    catch (const std::exception& e)
    {
        FailOpen(log, "异常%s:", e);
    }
    return true;
}

void CReaderDoc::OpenDescriptorBranch(const QString& target)
{
    CFuncLog log("CReaderDoc::OnOpenDocument:\t\t");
    log.LogString(2, "通过文件关联访问图书");
    CBookDescriptorFile descriptor;
    if (!descriptor.Read(target))
    {
        log.LogString(0, "打开qvz文件失败");
        CUserPrompt::Current().Message("打开图书信息文件失败");
        DropBook();
        isBookOpen = 0;
        return;
    }
    QFile::remove(target);
    log.LogString(2, "成功打开qvz文件");
    startPageEntry = descriptor.startPage != 0 ? QString::asprintf("T%.5d_00.WQP", descriptor.startPage) : QString();
    switch (descriptor.bookType)
    {
    case 2:
    case 12:
    case 22: DownloadFromDescriptor(descriptor.bookType, descriptor.bookId, descriptor.url); break;
    case 0:
    case 11:
    case 21: OpenOnlineFromDescriptor(descriptor.bookType, descriptor.bookId, descriptor.url); break;
    default:
        log.LogString(2, "默认创建在线图书对象");
        OpenOnlineFromDescriptor(0, descriptor.bookId, descriptor.url);
        break;
    }
}

void CReaderDoc::OpenOnlineFromDescriptor(int bookType, const QString& bookId, const QString& url)
{
    CFuncLog log("CReaderDoc::OnOpenDocument:\t\t");
    const int kind = bookType == 11 ? KindOnlinePlain : bookType == 21 ? KindOnlinePdf : KindOnlineFirst;
    const char* successLog = bookType == 11 ? "成功创建在线不加密图书对象" : bookType == 21 ? "成功创建在线PDF图书对象" : "成功创建在线图书对象";
    const char* failureLog = bookType == 11 ? "创建在线不加密图书失败" : bookType == 21 ? "创建在线PDF图书失败" : "创建在线图书失败";
    const char* failureText = bookType == 11 ? "打开在线不加密图书失败" : bookType == 21 ? "打开在线PDF图书失败" : "打开在线图书失败";
    DropBook();
    QString reason;
    m_book = BuildOnlineBook(kind, bookId, url, reason);
    if (!m_book || !m_book->IsOpen())
    {
        log.LogString(2, failureLog);
        DropBook();
        if (m_cancelled)
            Cancelled();
        else if (reason.isEmpty())
            CUserPrompt::Current().Message(failureText); // the borrow told why, or a login was cancelled
        else
            CUserPrompt::Current().Warning(failureText, url + "\n" + reason);
        isBookOpen = 0;
        return;
    }
    log.LogString(2, successLog);
    bookKind = kind;
    isOnline = 1;
    m_bookLocation = m_openedWith = url;
    bookKey = bookId;
    ResumeStep();
    TitleStep();
}

std::unique_ptr<CBook> CReaderDoc::BuildOnlineBook(int kind, const QString& bookId, const QString& address,
                                                   QString& reason)
{
    m_cancelled = false;
    COnlineFetch fetch;
    CUserPrompt::Current().RunBusy("正在打开在线图书…",
                                   [&](const std::atomic_bool& cancel)
                                   {
                                       CServiceExchange::CancelScope scope(&cancel);
                                       fetch = FetchOnlineBook(kind, std::make_unique<CServiceLoan>(kind, bookId, address),
                                                               &cancel);
                                   });
    // A fetch that ran to its end is used even when 取消 came too late to stop it.
    if (fetch.cancelled)
    {
        m_cancelled = true;
        return nullptr;
    }
    if (fetch.told)
        return nullptr;
    if (!fetch.Succeeded())
    {
        reason = fetch.error;
        return nullptr;
    }
    std::unique_ptr<CBook> book = MakeOnlineBook(std::move(fetch));
    if (book && !book->IsOpen())
        reason = book->OpenError();
    if (reason.isEmpty() && book && !book->IsOpen())
        reason = "图书无法打开";
    return book;
}

void CReaderDoc::DownloadFromDescriptor(int bookType, const QString& bookId, const QString& url)
{
    CFuncLog log("CReaderDoc::OnOpenDocument:\t\t");
    log.LogString(2, QString("开始下载图书%1,%2").arg(bookId, url));
    CDownBookJob job;
    job.bookFolder = m_bookFolder;
    job.bookId = bookId;
    job.serviceAddress = url;
    job.kind = bookType == 12 ? ServiceRequests::PlainKind : bookType == 22 ? ServiceRequests::PdfKind : ServiceRequests::FirstKind;
    const bool stored = CUserPrompt::Current().RunWithProgress(
        "下载图书中，请稍后", [&job](CProgress& progress) { return DownBook(job, progress) == 1; });
    if (!stored)
    {
        log.LogString(0, "取消下载");
        DropBook();
        isBookOpen = 0;
        return;
    }
    const QString path = job.GetPackagePath(PackageExtension(job.kind));
    if (path.isEmpty() || !QFileInfo(path).isFile())
    {
        log.LogString(0, "下载图书失败");
        CUserPrompt::Current().Message("下载图书失败");
        DropBook();
        isBookOpen = 0;
        return;
    }
    log.LogString(2, QString("成功下载图书%1").arg(path));
    const int kind = bookType == 12 ? KindLocalPlain : bookType == 22 ? KindLocalPdf : KindLocalFirst;
    m_book = MakeLocalBook(kind, path);
    if (!m_book || !m_book->IsOpen())
    {
        log.LogString(0, "创建下载图书失败");
        DropBook();
        CUserPrompt::Current().Message("打开离线图书失败");
        isBookOpen = 0;
        return;
    }
    log.LogString(2, "成功创建本地图书对象");
    isOnline = 0;
    bookKind = kind;
    m_bookLocation = bookKey = m_openedWith = path;
    m_downloadedFrom = job.serviceAddress;
    m_downloadedId = bookId;
    CLoanStore::Remember(path, {job.serviceAddress, bookId, job.userId});
    ResumeStep();
    TitleStep();
}

void CReaderDoc::OpenLocalBranch(const QString& path, const QString& target)
{
    CFuncLog log("CReaderDoc::OnOpenDocument:\t\t");
    const QString ending = target.toLower().right(4);
    int kind = 0;
    if (ending == ".qvx")
    {
        log.LogString(2, "打开本地图书文件");
        kind = KindLocalFirst;
    }
    else if (ending == ".hvx")
    {
        log.LogString(2, "打开本地图书文件");
        kind = KindLocalPlain;
    }
    else if (ending == ".kvx")
    {
        log.LogString(2, "打开本地KVX图书文件");
        kind = KindLocalPdf;
    }
    startPageEntry.clear();
    if (kind == 0)
    {
        TitleStep();
        return;
    }
    // The book on display lets go of its package first: the same package opened again must not
    // find itself held by the book it replaces.
    DropBook();
    m_book = MakeLocalBook(kind, path);
    if (!m_book)
    {
        // PDF-kind packages are opened by the PDF book, which this build does not have yet.
        log.LogString(0, "打开本地图书失败");
        CUserPrompt::Current().Warning("无法打开这本书", QFileInfo(path).fileName() + "\n" + "不支持这种图书");
        isBookOpen = 0;
        return;
    }
    log.LogString(2, "成功创建本地图书对象");
    if (m_book->IsOpen())
    {
        log.LogString(2, "成功打开本地图书");
        isOnline = 0;
        bookKind = kind;
        m_bookLocation = bookKey = m_openedWith = path;
        ResumeStep();
        TitleStep();
        return;
    }
    log.LogString(0, "打开本地图书失败");
    const QString reason = m_book->OpenError();
    DropBook();
    CUserPrompt::Current().Warning("无法打开这本书", QFileInfo(path).fileName() + (reason.isEmpty() ? "" : "\n" + reason));
    isBookOpen = 0;
}

namespace
{
// Window systems refuse captions of some megabytes; a caption is read at a glance anyway.
QString CaptionPart(const QString& text)
{
    constexpr qsizetype kMax = 120;
    return text.size() <= kMax ? text : text.left(kMax - 1) + QChar(0x2026);
}
} // namespace

QString CReaderDoc::BookCaption() const
{
    QString title = CaptionPart(m_book->GetTitle());
    if (!m_book->GetCreator().isEmpty())
        title += "      作者：" + CaptionPart(m_book->GetCreator());
    if (!m_book->GetPublisher().isEmpty())
        title += "      出版社：" + CaptionPart(m_book->GetPublisher());
    return title;
}

void CReaderDoc::TitleStep()
{
    if (!HasOpenBook())
        return;
    CFuncLog log("CReaderDoc::OnOpenDocument:\t\t");
    log.LogString(2, "取得作者信息，设置标题栏");
    emit CaptionChanged(BookCaption());
    isBookOpen = 1;
    TellOpenNotice();
    log.LogString(2, "OpenDocument successful");
}

void CReaderDoc::AnnounceOpened(const CFuncLog& log)
{
    ResumeStep();
    log.LogString(2, "打开成功");
    emit CaptionChanged(BookCaption());
    isBookOpen = 1;
    TellOpenNotice();
    emit ViewsNeedUpdate();
    AddToBookShelf();
}

int CReaderDoc::OpenLocalBook(const QString& path, int kind)
{
    CFuncLog log("打开本地图书:\t\t");
    Save();
    startPageEntry.clear();
    try
    {
        switch (kind)
        {
        case KindLocalFirst: log.LogString(2, "qvx图书"); break;
        case KindLocalPlain: log.LogString(2, "hvx图书"); break;
        case KindLocalPdf: log.LogString(2, "pdf图书"); break;
        default:
            log.LogString(2, "默认qvx图书");
            kind = KindLocalFirst;
            break;
        }
        DropBook();
        m_book = MakeLocalBook(kind, path);
        bookKind = kind;
        isOnline = 0;
        m_bookLocation = bookKey = m_openedWith = path;
        if (HasOpenBook())
        {
            AnnounceOpened(log);
            return 1;
        }
        log.LogString(2, "打开失败");
        if (m_book && !m_book->IsOpen())
            CUserPrompt::Current().Message("不能打开该图书！");
    }
    catch (const std::exception& e)
    {
        FailOpen(log, "异常%s:", e);
    }
    return 1;
}

int CReaderDoc::OpenOnlineBook(const QString& address, const QString& bookId, int kind)
{
    CFuncLog log("OpenOnlineBook:\t\t");
    Save();
    startPageEntry.clear();
    switch (kind)
    {
    case KindOnlineFirst: log.LogString(2, "qvx图书"); break;
    case KindOnlinePlain: log.LogString(2, "qvx图书"); break;
    case KindOnlinePdf: log.LogString(2, "pdf图书"); break;
    default:
        log.LogString(2, "默认qvx图书");
        kind = KindOnlineFirst;
        break;
    }
    try
    {
        DropBook();
        QString reason;
        m_book = BuildOnlineBook(kind, bookId, address, reason);
        bookKind = kind;
        isOnline = 1;
        m_bookLocation = m_openedWith = address;
        bookKey = bookId;
        if (HasOpenBook())
        {
            AnnounceOpened(log);
            return 1;
        }
        log.LogString(2, QString("打开失败%1").arg(reason));
        if (m_cancelled)
            Cancelled();
        else if (reason.isEmpty())
            CUserPrompt::Current().Message("打不开该图书！");
        else
            CUserPrompt::Current().Warning("打不开该图书！", address + "\n" + reason);
        DropBook();
        isBookOpen = 0;
    }
    catch (const CInternetError& e)
    {
        FailOpen(log, "网络异常%s", e);
    }
    catch (const std::exception& e)
    {
        FailOpen(log, "异常%s:", e);
    }
    return 1;
}

void CReaderDoc::FailOpen(const CFuncLog& log, const char* format, const std::exception& e)
{
    ShowError(log, format, e);
    DropBook();
    isBookOpen = 0;
}

void CReaderDoc::Cancelled()
{
    m_cancelled = true;
    CFuncLog("CReaderDoc::OnOpenDocument:\t\t").LogString(2, "已取消打开");
    emit StatusNotice("已取消打开");
}

void CReaderDoc::TellOpenNotice()
{
    const QString notice = m_book ? m_book->OpenNotice() : QString();
    if (!notice.isEmpty())
        emit StatusNotice(notice);
}

