#include "book/COnlineFetch.h"

#include "book/CBook.h"
#include "book/platform/PdfModule.h"
#include "log/CLog.h"

namespace
{
const QString kDescriptorEntry = QStringLiteral("DOB.XML");
} // namespace

COnlineFetch FetchOnlineBook(int kind, std::unique_ptr<COnlineLoan> loan, const std::atomic_bool* cancel)
{
    CFuncLog log("COnlineBook::COnlineBook:\t\t");
    COnlineFetch fetch;
    fetch.kind = kind;
    fetch.loan = std::move(loan);
    const auto raised = [cancel] { return cancel && cancel->load(); };
    log.LogString(2, QString::fromUtf8("构造图书下载请求串%1:").arg(fetch.loan->PackageLogText()));
    const auto fail = [&fetch, &raised](const QString& error, bool transport)
    {
        fetch.archive.reset();
        fetch.cancelled = raised();
        fetch.error = fetch.cancelled ? QString() : error;
        fetch.transportFailure = transport && !fetch.cancelled;
        if (fetch.borrowed)
            fetch.loan->Return();
        fetch.borrowed = false;
        return std::move(fetch);
    };
    if (kind == KindOnlinePdf)
    {
        // Refused before the loan: no page of the book could be shown without the module.
        fetch.error = PdfModuleProblem();
        if (!fetch.error.isEmpty())
            return fetch;
    }
    if (kind != KindOnlinePlain)
    {
        if (!fetch.loan->Borrow())
        {
            log.LogString(0, "下载失败");
            // The reader was told, or declined the login, or cancelled.
            fetch.cancelled = raised();
            fetch.told = !fetch.cancelled;
            return fetch;
        }
        fetch.borrowed = true;
    }
    fetch.archive = std::make_unique<COnlineZipArchive>();
    if (!fetch.archive->Open(fetch.loan->PackageTransport(kind != KindOnlinePlain)))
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
