#include "service/CLoanStore.h"

#include <QSettings>

#include "base/CReaderSettings.h"
#include "service/CDownBook.h"
#include "service/CPasswordStore.h"

namespace
{
// QSettings keys cannot hold "/" as text; the path is kept as a value under a hashed key.
QString Key(const QString& packagePath)
{
    return "Loans/" + QString::number(qHash(packagePath), 16);
}
} // namespace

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
    if (profile->value("path").toString() != packagePath)
        return std::nullopt;
    return CLoan{profile->value("service").toString(), profile->value("bookid").toString(),
                 profile->value("user").toString()};
}

void CLoanStore::Forget(const QString& packagePath)
{
    auto profile = CReaderSettings::OpenProfile();
    if (profile->value(Key(packagePath) + "/path").toString() == packagePath)
        profile->remove(Key(packagePath));
}

bool CLoanStore::ReturnLoan(const QString& packagePath)
{
    const auto loan = Find(packagePath);
    if (!loan)
        return false;
    CDownBookJob job;
    job.serviceAddress = loan->service;
    job.bookId = loan->bookId;
    job.userId = loan->user;
    {
        CPasswordStore store;
        const auto saved = store.FindByServer(loan->service);
        if (saved && saved->user == loan->user)
            job.password = saved->password;
        else
            job.password = PasswordDigest(CReaderSettings::GuestPassword());
    }
    ReturnBook(job);
    Forget(packagePath);
    return true;
}
