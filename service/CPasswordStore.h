#pragma once
#include <QList>
#include <QString>
#include <optional>

// One saved login.
struct CPasswordEntry
{
    QString server; // service base address with its trailing "/"; the key, compared ignoring case
    QString user;
    QString password; // the digest form the service receives
};

// The saved logins of this user, in the profile group "PasswdMgrt": "count", then "item<i>"
// groups with "server", "user" and "password". The password is kept sealed with a key of this
// user (libsodium secretbox; the key in a 0600 file in the user's configuration folder); a
// value that does not open is skipped (and kept as it is), a plain 32-character digest is read
// and sealed the next time the store is written. A key file that others may read is refused
// with a message and never replaced. Short-lived: construct (reads), use, destroy (writes this
// object's changes, if any: under the per-user lock the store is read again and the changes
// merged into it, so overlapping runs keep every login). Any thread, one object per operation.
class CPasswordStore
{
public:
    CPasswordStore();
    ~CPasswordStore();
    CPasswordStore(const CPasswordStore&) = delete;
    CPasswordStore& operator=(const CPasswordStore&) = delete;

    std::optional<CPasswordEntry> FindByServer(const QString& server) const;
    void AddOrUpdate(const CPasswordEntry& entry);
    // Asks "确认要删除吗？"; on Yes removes the group and forgets every entry.
    void RemoveAllConfirmed();

    const QList<CPasswordEntry>& Entries() const { return m_entries; }

private:
    QList<CPasswordEntry> m_entries;
    QList<CPasswordEntry> m_changes; // AddOrUpdate since construction, in order
};

// The password form the service receives: the lowercase hexadecimal MD5 digest of the text's
// bytes in the reader's code page (GBK).
QString PasswordDigest(const QString& text);
