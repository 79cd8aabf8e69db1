#include "book/COnlineFetch.h"

#include "book/CBook.h"
#include "log/CLog.h"
#include "service/CServiceExchange.h"

namespace
{
const QString kDescriptorEntry = QStringLiteral("DOB.XML");

ServiceRequests::Kind ServiceKind(int kind)
{
    switch (kind)
    {
    case KindOnlinePlain: return ServiceRequests::PlainKind;
    case KindOnlinePdf: return ServiceRequests::PdfKind;
    default: return ServiceRequests::FirstKind;
    }
}

bool Raised()
{
    const std::atomic_bool* cancel = CServiceExchange::ThreadCancelFlag();
    return cancel && cancel->load();
}
} // namespace

COnlineFetch FetchOnlineBook(int kind, const QString& bookId, const QString& address)
{
    CFuncLog log("COnlineBook::COnlineBook:\t\t");
    COnlineFetch fetch;
    fetch.kind = kind;
    fetch.job.serviceAddress = ServiceRequests::WithSlash(address);
    fetch.job.bookId = bookId;
    fetch.job.kind = ServiceKind(kind);
    fetch.job.mode = QStringLiteral("online");
    const ServiceRequest request =
        ServiceRequests::Package(fetch.job.serviceAddress, fetch.job.kind, fetch.job.bookId, fetch.job.mode);
    log.LogString(2, QString::fromUtf8("构造图书下载请求串%1:").arg(request.logText));
    const auto fail = [&fetch](const QString& error, bool transport)
    {
        fetch.archive.reset();
        fetch.cancelled = Raised();
        fetch.error = fetch.cancelled ? QString() : error;
        fetch.transportFailure = transport && !fetch.cancelled;
        if (fetch.borrowed)
            Release(fetch.job);
        fetch.borrowed = false;
        return std::move(fetch);
    };
    if (kind != KindOnlinePlain)
    {
        if (BorrowBook(fetch.job) != 1)
        {
            log.LogString(0, "下载失败");
            // The reader was told, or declined the login, or cancelled.
            fetch.cancelled = Raised();
            fetch.told = !fetch.cancelled;
            return fetch;
        }
        fetch.borrowed = true;
    }
    fetch.archive = std::make_unique<COnlineZipArchive>();
    if (!fetch.archive->OpenInternet(request.url, kind == KindOnlinePlain ? QString() : fetch.job.cookie))
    {
        const QString error = fetch.archive->LastError();
        log.LogString(0, QString::fromUtf8("无法下载图书：%1").arg(error));
        return fail(error, fetch.archive->IsTransportFailure());
    }
    log.LogString(2, "下载成功");
    log.LogString(2, "查找打包描述文件");
    if (!fetch.archive->FindFile(kDescriptorEntry))
        return fail(QString::fromUtf8("不是有效的图书包（缺少 DOB.XML）"), false);
    // The descriptor stays in memory: no temporary file to leave behind.
    if (fetch.archive->ExtractFile(kDescriptorEntry, fetch.descriptor) != 1)
        return fail(fetch.archive->LastError(), fetch.archive->IsTransportFailure());
    log.LogString(2, "读取成功");
    return fetch;
}
