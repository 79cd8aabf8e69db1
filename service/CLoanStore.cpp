/*
 * Records in the reader's profile which service, book and user a package was borrowed with, and
 * uses that record to return the loan later. ReturnLoan rebuilds a CDownBookJob from it, finds or
 * asks for the password, and sends the request through ReleaseAnswered. The record is dropped only
 * when the service accepts the return, so after any other result the reader can try again.
 */
#include "service/CLoanStore.h"

#include <QSettings>

#include "base/CReaderSettings.h"
#include "base/CUserPrompt.h"
#include "service/CDownBook.h"
#include "service/CServiceResult.h"
#include "service/CPasswordStore.h"

namespace
{
// QSettings keys cannot hold "/" as text; the path is kept as a value under a hashed key.
QString Key(const QString& packagePath)
{
    return "Loans/" + QString::number(qHash(packagePath), 16);
}
} // namespace

// Writing again for the same path replaces the earlier loan. The password is not part of the
// record.
void CLoanStore::Remember(const QString& packagePath, const CLoan& loan)
{
    auto profile = CReaderSettings::OpenProfile();
    profile->beginGroup(Key(packagePath));
    profile->setValue("path", packagePath);
    profile->setValue("service", loan.service);
    profile->setValue("bookid", loan.bookId);
    profile->setValue("user", loan.user);
    profile->endGroup();
}

std::optional<CLoan> CLoanStore::Find(const QString& packagePath)
{
    auto profile = CReaderSettings::OpenProfile();
    profile->beginGroup(Key(packagePath));
    // Two paths may share a hash, so the stored path decides. A missing entry reads as an empty
    // path and does not match a real one.
    if (profile->value("path").toString() != packagePath)
        return std::nullopt;
    return CLoan{profile->value("service").toString(), profile->value("bookid").toString(),
                 profile->value("user").toString()};
}

void CLoanStore::Forget(const QString& packagePath)
{
    auto profile = CReaderSettings::OpenProfile();
    // The same comparison as in Find keeps another package's loan from being removed when the
    // hashes collide.
    if (profile->value(Key(packagePath) + "/path").toString() == packagePath)
        profile->remove(Key(packagePath));
}

CReturnResult CLoanStore::ReturnLoan(const QString& packagePath)
{
    const auto loan = Find(packagePath);
    if (!loan)
        return {};
    CDownBookJob job;
    job.serviceAddress = loan->service;
    job.bookId = loan->bookId;
    job.userId = loan->user.isEmpty() ? QStringLiteral("guest") : loan->user;
    const bool guest = job.userId.compare("guest", Qt::CaseInsensitive) == 0;
    {
        CPasswordStore store;
        const auto saved = store.FindByServer(loan->service);
        // The saved login may belong to someone other than the borrower, for instance after a
        // change of account; its password is then not used.
        if (saved && saved->user.compare(job.userId, Qt::CaseInsensitive) == 0)
            job.password = saved->password;
        else if (guest)
            job.password = PasswordDigest(CReaderSettings::GuestPassword());
    }
    // Puts the entered login into the job for the next request; false means the reader closed the
    // form. An emptied user field keeps the borrower's name.
    const auto askLogin = [&job](const QString& notice)
    {
        LoginForm form;
        form.notice = notice;
        form.user = job.userId;
        if (!CUserPrompt::Current().Login(form))
            return false;
        if (!form.user.isEmpty())
            job.userId = form.user;
        job.password = PasswordDigest(form.password);
        return true;
    };
    // Still empty when a named borrower has no matching saved login, so the form comes before the
    // first request.
    if (job.password.isEmpty() &&
        !askLogin(QString::fromUtf8("这本书是用户 %1 借的，请输入密码以归还图书").arg(job.userId)))
        return {CReturnResult::Declined, {}};
    // A refused login is asked for again a few times, then told like any refusal.
    for (int attempt = 0;; ++attempt)
    {
        const CReturnReply reply = ReleaseAnswered(job);
        switch (reply.outcome)
        {
        case CReturnReply::Accepted:
            Forget(packagePath);
            return {CReturnResult::Returned, {}};
        case CReturnReply::Unreachable:
            return {CReturnResult::Unreachable, reply.text};
        case CReturnReply::Refused:
            break;
        }
        const bool login = reply.code == 208 || reply.code == 302;
        // Attempts 0, 1 and 2 ask again; a fourth refused login, at attempt 3, falls through to
        // the refusal text.
        if (login && attempt < 3)
        {
            if (!askLogin(QString::fromUtf8("用户验证失败，请确认（用户 %1）").arg(job.userId)))
                return {CReturnResult::Declined, {}};
            continue;
        }
        QString text = reply.text.isEmpty() ? BorrowRefusalText(reply.code) : reply.text;
        // The -1 of an unreadable refusal is not shown to the reader as a code.
        if (reply.code > 0)
            text += QString::fromUtf8("（代码 %1）").arg(reply.code);
        return {CReturnResult::Refused, text};
    }
}
