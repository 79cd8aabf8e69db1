/*
 * Obtains a loan from the library service, fetches the package under that loan, and gives the loan
 * back when anything fails after it was asked for. BorrowBook settles the account in the job and
 * repeats the request until it is granted, refused for a reason other than the login, or given up;
 * DownBook then streams the package through CPackageSink into a temporary file. The CDownBookJob
 * carries the state between the steps: the user and password that borrowed are the ones ReturnBook
 * sends, and the cookie from the borrow reply goes with the package request. Failure texts pass
 * through CUserPrompt, and 0 tells the caller that nothing more needs saying.
 */
#include "service/CDownBook.h"

#include <QDir>
#include <QFileInfo>

#include "base/CReaderSettings.h"
#include "base/CUserPrompt.h"
#include "log/CLog.h"
#include "service/CFolderFile.h"
#include "service/CPasswordStore.h"
#include "service/CServiceExchange.h"
#include "service/CServiceResult.h"
#include "service/ServiceReply.h"

namespace
{
// Gives 0, the failure value of BorrowBook and DownBook, so that a caller can log, show the text
// and leave in one return statement.
int Fail(const QString& text)
{
    CFuncLog("DownBook:\t\t").LogString(0, text);
    CUserPrompt::Current().Message(text);
    return 0;
}

// A book id names the package file: nothing that leaves the book folder.
bool SafeFileName(const QString& name)
{
    // The id is refused as a whole, not repaired: "a..b" fails as well as "..". The 200 counts
    // UTF-16 units of the id alone; the extension is added later.
    if (name.isEmpty() || name == "." || name == ".." || name.contains("..") || name.size() > 200)
        return false;
    // Both kinds of slash are refused, and so are control characters, line breaks among them.
    for (QChar c : name)
        if (c == '/' || c == '\\' || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    return true;
}

// Writes the body, as much as was announced, into a file beside the package, each piece as it
// arrives. Progress counts the body in pieces of 1024 bytes (a last shorter one counting whole):
// 2500 bytes give the positions 1024, 2048 and 3072 on a range of 2500. Holding the body to cut
// it into 1024-byte writes would cost a system call per kilobyte for the same file.
class CPackageSink final : public CBodySink
{
public:
    CPackageSink(QString folder, QString name, CProgress& progress)
        : m_folder(std::move(folder)), m_name(std::move(name)), m_progress(progress)
    {
    }

    // Why Begin turned the reply down. A failed write is not among these: it sets m_writeFailed
    // and shows up through Complete().
    enum Stop
    {
        None,
        Refused,
        FileProblem,
        NotRegular,
        BadLength
    };

    bool Begin(const QByteArray& headers, qint64 length) override
    {
        // Looked at before the file is opened, so a refusal leaves nothing in the book folder.
        if (ServiceReply::IsRefused(headers))
            return Halt(Refused);
        // Without an announced length a body cut short could not be told from a whole one.
        if (length < 0)
            return Halt(BadLength);
        switch (m_file.Open(m_folder, m_name))
        {
        case CFolderFile::Ok: break;
        case CFolderFile::NotRegular: return Halt(NotRegular);
        case CFolderFile::NotWritable:
        case CFolderFile::Failed: return Halt(FileProblem);
        }
        m_progress.SetRange(length);
        m_remaining = length;
        // An announced length of 0 also gives false, but with Stopped() still None: there is
        // nothing to read, and it is no refusal.
        return m_remaining > 0;
    }

    bool Piece(const char* data, qsizetype size) override
    {
        if (m_remaining == 0)
            return false; // everything announced is here; the rest is not read
        // Cuts off what exceeds the announced length. With 100 bytes remaining and a piece of 150,
        // 100 are written and the false below ends the transfer with the package complete.
        const qint64 take = qMin<qint64>(size, m_remaining);
        if (!m_file.Write(data, take))
        {
            m_writeFailed = true;
            return false;
        }
        m_remaining -= take;
        m_written += take;
        // The whole announced length is a last piece even when it is short of 1024 bytes.
        Count(m_remaining == 0 ? (m_written + 1023) / 1024 : m_written / 1024);
        return take == size;
    }

    // The end of the body: a last piece shorter than 1024 bytes counts too.
    void Finish() { Count((m_written + 1023) / 1024); }

    // The open file has to be part of the test: m_remaining starts at 0, so a sink whose Begin was
    // never reached, or halted, would otherwise pass as complete.
    bool Complete() const { return m_file.IsOpen() && m_remaining == 0 && !m_writeFailed; }
    CFolderFile::Status Commit() { return m_file.Commit(); }
    // Removes the temporary file, leaves the package alone.
    void Discard() { m_file.Discard(); }
    QString TargetPath() const { return m_file.TargetPath(); }
    Stop Stopped() const { return m_stop; }

private:
    // Returns false so that Begin can note the reason and stop the transfer in one statement.
    bool Halt(Stop why)
    {
        m_stop = why;
        return false;
    }
    void Count(qint64 pieces)
    {
        // Reports each step passed since the last call, so one large piece moves the progress
        // several times. A count already reached does nothing, which lets Finish follow the last
        // Piece without repeating a position.
        while (m_count < pieces)
            m_progress.SetPosition(++m_count * 1024);
    }

    QString m_folder;
    QString m_name;
    // Held by reference: the caller's progress has to outlive the sink.
    CProgress& m_progress;
    CFolderFile m_file;
    // Announced bytes that have not been written yet; 0 both before Begin and after the last byte.
    qint64 m_remaining = 0;
    // Progress steps of 1024 bytes already reported, not bytes.
    qint64 m_count = 0;
    qint64 m_written = 0;
    bool m_writeFailed = false;
    Stop m_stop = None;
};
} // namespace

// Joins the parts without checking bookId. "/books" and "/books/" both give "/books/12.qvx" for
// book 12.
QString CDownBookJob::GetPackagePath(const QString& extension) const
{
    QString folder = bookFolder;
    if (!folder.endsWith('/'))
        folder += '/';
    return folder + bookId + extension;
}

QString PackageExtension(ServiceRequests::Kind kind)
{
    switch (kind)
    {
    case ServiceRequests::PdfKind:
        return ".kvx";
    case ServiceRequests::PlainKind:
        return ".hvx";
    // Shares the ending below the switch, which also serves a value outside the enumeration.
    case ServiceRequests::FirstKind:
        break;
    }
    return ".qvx";
}

CReturnReply ReleaseAnswered(const CDownBookJob& job)
{
    CFuncLog log("Release:\t\t");
    const ServiceRequest request =
        ServiceRequests::Return(job.serviceAddress, job.userId, job.password, job.bookId, job.mode);
    CServiceExchange exchange(request.url, request.logText);
    exchange.IgnoreCancel();
    // Starts as Unreachable, so the early returns below need to set only the text.
    CReturnReply reply;
    switch (exchange.Run(CServiceExchange::ReturnBody))
    {
    case CServiceExchange::TransportError:
        reply.text = exchange.ErrorText();
        return reply;
    case CServiceExchange::AddressError:
        reply.text = QString::fromUtf8("错误的地址：%1").arg(job.serviceAddress);
        return reply;
    case CServiceExchange::StatusError:
        reply.text = QString::fromUtf8("图书馆服务器返回了错误（HTTP %1）").arg(exchange.Status());
        return reply;
    case CServiceExchange::Cancelled:
    case CServiceExchange::Done:
        break;
    }
    if (!exchange.IsRefused())
    {
        reply.outcome = CReturnReply::Accepted;
        return reply;
    }
    reply.outcome = CReturnReply::Refused;
    CServiceResult result;
    if (result.Parse(QString::fromUtf8(exchange.Body())))
    {
        reply.code = result.code;
        reply.text = result.body.trimmed();
    }
    else
    {
        // A refusal whose body is no readable result document: the code -1 matches no login code,
        // so ReturnBook reports it as unknown.
        reply.code = -1;
    }
    log.LogString(0, QString("归还被拒绝%1 %2").arg(reply.code).arg(reply.text));
    return reply;
}

void ReturnBook(const CDownBookJob& job)
{
    const CReturnReply reply = ReleaseAnswered(job);
    // 208 and 302 are the codes BorrowBook treats as a refused login, which it handles with a
    // form. An unreachable service also stays silent here.
    if (reply.outcome == CReturnReply::Refused && reply.code != 208 && reply.code != 302)
        CUserPrompt::Current().Message("未知错误");
}

int BorrowBook(CDownBookJob& job, const std::atomic_bool* cancel)
{
    CFuncLog log("DownBook:\t\t");
    // Done before the lookup, because the login is saved at the end under this same form of the
    // address.
    job.serviceAddress = ServiceRequests::WithSlash(job.serviceAddress);
    CPasswordStore store;
    if (const auto saved = store.FindByServer(job.serviceAddress))
    {
        job.userId = saved->user;
        job.password = saved->password;
    }
    else
    {
        job.userId = "guest";
        job.password = PasswordDigest(CReaderSettings::GuestPassword());
    }
    bool loginUsed = false;
    bool save = false;
    for (;;)
    {
        // Built anew in each round, since the login form may have changed the user and the
        // password.
        const ServiceRequest request = ServiceRequests::Borrow(
            job.serviceAddress, job.kind, job.userId, job.password, job.bookId, job.mode);
        CServiceExchange exchange(request.url, request.logText);
        exchange.SetCancelFlag(cancel);
        switch (exchange.Run(CServiceExchange::TextBody))
        {
        case CServiceExchange::AddressError:
            return Fail("错误的地址");
        case CServiceExchange::StatusError:
            return Fail("获取授权失败");
        case CServiceExchange::Cancelled:
            // The request may have reached the service before the cancel, so a loan may exist
            // although no reply was read.
            ReturnBook(job);
            return 0;
        case CServiceExchange::TransportError:
            ReturnBook(job);
            return Fail(exchange.ErrorText());
        case CServiceExchange::Done:
            break;
        }
        ServiceReply::TakeCookie(exchange.Headers(), job.cookie);
        if (!exchange.IsRefused())
            break;
        CServiceResult result;
        // An unreadable refusal becomes -1, which is no login code and so ends the loop with a
        // failure text.
        const int code = result.Parse(QString::fromUtf8(exchange.Body())) ? result.code : -1;
        const bool refusedLogin = code == 208 || code == 302;
        // The guest account was chosen without asking the reader, so its refusal asks for a login;
        // a named user is told that the login failed.
        const QString notice = job.userId.compare("guest", Qt::CaseInsensitive) == 0
                                   ? QString("请输入用户名和密码")
                                   : QString("用户验证失败，请确认");
        // An online book tells the reader first, in a message of its own.
        const bool online = job.mode == "online";
        if (online && refusedLogin)
            CUserPrompt::Current().Message(notice);
        // Has to come before the form: the return must carry the same user and password as the
        // refused request, and the form overwrites both.
        ReturnBook(job);
        if (!refusedLogin)
            return Fail(BorrowRefusalText(code));
        LoginForm form;
        form.notice = notice;
        log.LogString(2, form.notice);
        if (!CUserPrompt::Current().Login(form))
            return online ? 0 : Fail("读者取消操作");
        job.userId = form.user;
        // An empty entry keeps the digest already in the job.
        if (!form.password.isEmpty())
            job.password = PasswordDigest(form.password);
        save = form.save;
        loginUsed = true;
    }
    // Reached only after the service granted the loan, so a login it refused is not saved.
    if (loginUsed && save)
        store.AddOrUpdate({job.serviceAddress, job.userId, job.password});
    return 1;
}

int DownBook(CDownBookJob& job, CProgress& progress)
{
    CFuncLog log("DownBook:\t\t");
    if (!BorrowBook(job, progress.CancelFlag()))
        return 0;
    const ServiceRequest request =
        ServiceRequests::Package(job.serviceAddress, job.kind, job.bookId, job.mode);
    CServiceExchange exchange(request.url, request.logText);
    exchange.SetCookie(job.cookie);
    exchange.SetCancelFlag(progress.CancelFlag());
    // The loan is already held at this point, so it is given back although no package was
    // requested.
    if (!SafeFileName(job.bookId))
    {
        ReturnBook(job);
        return Fail(QString::fromUtf8("图书编号不能用作文件名：%1").arg(job.bookId.left(200)));
    }
    // CFolderFile opens the folder but does not create it.
    QDir().mkpath(job.bookFolder);
    CPackageSink sink(job.bookFolder, job.bookId + PackageExtension(job.kind), progress);
    const CServiceExchange::Outcome outcome = exchange.Run(CServiceExchange::StreamBody, &sink);
    // The shared way out once the loan is held: drops the partial file, returns the loan, then
    // shows the text. An empty text means the reader cancelled, and nothing is shown.
    const auto failAfterLoan = [&](const QString& text)
    {
        sink.Discard();
        ReturnBook(job);
        return text.isEmpty() ? 0 : Fail(text);
    };
    switch (outcome)
    {
    case CServiceExchange::AddressError:
        return failAfterLoan("下载地址错误");
    case CServiceExchange::StatusError:
        return failAfterLoan("下载图书失败");
    case CServiceExchange::TransportError:
        return failAfterLoan(exchange.ErrorText());
    case CServiceExchange::Cancelled:
        return failAfterLoan({});
    case CServiceExchange::Done:
        break;
    }
    // A transfer the sink itself ended can still come back as Done, so its reason is asked for
    // separately.
    switch (sink.Stopped())
    {
    case CPackageSink::Refused:
        return failAfterLoan("找不到图书,下载图书失败");
    case CPackageSink::FileProblem:
        return failAfterLoan("本地图书文件已经存在且不可写");
    case CPackageSink::NotRegular:
        return failAfterLoan(QString::fromUtf8("目标位置不是普通文件：%1").arg(sink.TargetPath()));
    case CPackageSink::BadLength:
        return failAfterLoan("下载图书失败");
    case CPackageSink::None:
        break;
    }
    // A body shorter than announced is no package: the old file, if any, stays as it was.
    sink.Finish();
    if (!sink.Complete())
        return failAfterLoan("下载图书失败");
    // The name is checked again here, since it may have been taken or write-protected while the
    // package was arriving. After a failure the temporary file is already dealt with, and the
    // Discard in failAfterLoan finds nothing to remove.
    switch (sink.Commit())
    {
    case CFolderFile::Ok: break;
    case CFolderFile::NotRegular:
        return failAfterLoan(QString::fromUtf8("目标位置不是普通文件：%1").arg(sink.TargetPath()));
    case CFolderFile::NotWritable: return failAfterLoan("本地图书文件已经存在且不可写");
    case CFolderFile::Failed: return failAfterLoan("下载图书失败");
    }
    log.LogString(2, "下载完毕");
    return 1;
}
