/*
 * Saved logins are read into memory by the constructor, changed there, and written back by the
 * destructor if there are changes. Both directions go through the raw items of the profile:
 * ReadItems hands over passwords as stored, Open turns a sealed one into text, Seal does the
 * reverse and WriteItems replaces the group. UserKey supplies the key for both and makes the key
 * file on first need; while it answers an empty key, no sealed password is read and no change is
 * written. The destructor holds the shelf lock from before its second read until after the write.
 */
#include "service/CPasswordStore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QStringEncoder>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/LibrarySymbol.h"
#include "base/CReaderSettings.h"
#include "base/CUserPrompt.h"
#include "log/CLog.h"
#include "store/CShelfLock.h"

namespace
{
const QString kGroup = QStringLiteral("PasswdMgrt");
// Counted in UTF-8 bytes, not characters: 86 Chinese characters of 3 bytes (258) pass, 87 (261) do
// not. It bounds server, user and password alike when they are read.
constexpr qsizetype kMaxText = 259;
// Leads each sealed value. Open refuses bytes that do not start with it, so a changed layout needs
// a different tag.
const QByteArray kSealTag = "QVX1";

// libsodium, loaded at the first use of a password (never unloaded): the program starts
// without it. Null when it cannot be loaded or initialised; then no password is kept.
struct SodiumApi
{
    // The types come from the libsodium header at compile time, so nothing here needs linking; the
    // crypto_secretbox sizes used below are constants of the same header.
    decltype(&::randombytes_buf) randombytes_buf;
    decltype(&::crypto_secretbox_easy) secretbox_easy;
    decltype(&::crypto_secretbox_open_easy) secretbox_open_easy;
};

const SodiumApi* Sodium()
{
    // The static runs the loader once, even when several threads arrive together, and a failure is
    // remembered too: a library that was missing at first is not tried again in this process.
    static const SodiumApi* api = []() -> const SodiumApi* {
        void* library = dlopen("libsodium.so.23", RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return nullptr;
        static SodiumApi loaded;
        decltype(&::sodium_init) init = nullptr;
        // sodium_init must succeed before the other functions are used. It answers 0, or 1 when
        // already initialised; only a negative value is a failure.
        if (!ResolveSymbol(library, "sodium_init", init) ||
            !ResolveSymbol(library, "randombytes_buf", loaded.randombytes_buf) ||
            !ResolveSymbol(library, "crypto_secretbox_easy", loaded.secretbox_easy) ||
            !ResolveSymbol(library, "crypto_secretbox_open_easy", loaded.secretbox_open_easy) || init() < 0)
            return nullptr;
        return &loaded;
    }();
    return api;
}

QString KeyPath()
{
    // The generic location does not depend on the application's name, so programs under other
    // names find the same key file.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/" +
           QString::fromUtf8("澄页书馆") + "/passwords.key";
}

enum class KeyState
{
    Read,
    Missing,
    Loose // there, but others may read it, or it is not this user's regular 32-byte file
};

// Missing is answered only when the path does not exist, for that answer lets UserKey create a
// file. A symbolic link, refused by O_NOFOLLOW, or a file that cannot be opened counts as Loose.
// The key is filled only for Read and empty otherwise.
KeyState ReadKey(const QString& path, QByteArray& key)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? KeyState::Missing : KeyState::Loose;
    struct stat st
    {
    };
    key.resize(crypto_secretbox_KEYBYTES);
    // The checks are made on the open descriptor, so the file examined is the file read, even if
    // the path is replaced meanwhile. Mode 0600 & 077 gives 0 and passes; 0640 & 077 gives 040 and
    // fails.
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) == 0 &&
                    st.st_uid == ::getuid() && st.st_size == crypto_secretbox_KEYBYTES &&
                    ::read(fd, key.data(), size_t(key.size())) == key.size();
    ::close(fd);
    if (!ok)
        key.clear();
    return ok ? KeyState::Read : KeyState::Loose;
}

// The user's key, made on first use. A key file that is there but not safe is never replaced:
// that would lose every saved login; the reader is told once and no password is kept.
QByteArray UserKey()
{
    // Keeps two threads of this process from making the key at once, which matters because both
    // would use the same ".new" name. It also guards the flag that limits the message to one per
    // process.
    static std::mutex mutex;
    static bool told = false;
    std::lock_guard lock(mutex);
    const SodiumApi* sodium = Sodium();
    if (!sodium)
        return {};
    const QString path = KeyPath();
    QByteArray key;
    switch (ReadKey(path, key))
    {
    case KeyState::Read: return key;
    case KeyState::Missing: break;
    case KeyState::Loose:
        if (!told)
        {
            told = true;
            CUserPrompt::Current().Message(
                QString::fromUtf8("密码密钥文件不安全，已保存的密码不能使用，也不会保存新的密码：%1"
                                  "（它应当只属于本用户，权限为 0600）")
                    .arg(path));
        }
        return {};
    }
    const QString folder = QFileInfo(path).absolutePath();
    QDir().mkpath(folder);
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    key.resize(crypto_secretbox_KEYBYTES);
    sodium->randombytes_buf(key.data(), size_t(key.size()));
    // The key is completed under a temporary name and then linked to its real one, so a reader
    // never finds a half-written key at the real path. The unlink clears what an interrupted run
    // left, since O_EXCL fails on an existing name.
    const QString temp = path + ".new";
    const QByteArray tempName = QFile::encodeName(temp);
    ::unlink(tempName.constData());
    const int fd =
        ::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return {};
    // The bytes are forced to disk before the name is given; otherwise a crash could leave the
    // final name on an incomplete key.
    const bool written =
        ::write(fd, key.constData(), size_t(key.size())) == key.size() && ::fsync(fd) == 0;
    ::close(fd);
    // Never over a key another run made meanwhile: its logins are sealed with it.
    if (!written || ::link(tempName.constData(), QFile::encodeName(path).constData()) != 0)
    {
        ::unlink(tempName.constData());
        key.clear();
        // link() fails when the path already exists, so a key made by another run in the meantime
        // is read and used instead of ours. If there is none to read, the caller gets an empty
        // key.
        return ReadKey(path, key) == KeyState::Read ? key : QByteArray();
    }
    ::unlink(tempName.constData());
    return key;
}

// The result is tag (4 bytes), nonce (24), then the cipher with its 16-byte authentication code: a
// 32-character digest becomes 76 bytes. Without a key or libsodium it is empty.
QByteArray Seal(const QString& value, const QByteArray& key)
{
    const SodiumApi* sodium = Sodium();
    if (key.isEmpty() || !sodium)
        return {};
    const QByteArray plain = value.toUtf8();
    QByteArray out = kSealTag;
    // Secretbox needs a different nonce for each message under one key. It is drawn at random and
    // stored in front of the cipher because Open needs the same one; sealing one text twice
    // therefore gives different bytes.
    QByteArray nonce(crypto_secretbox_NONCEBYTES, Qt::Uninitialized);
    sodium->randombytes_buf(nonce.data(), size_t(nonce.size()));
    QByteArray cipher(plain.size() + crypto_secretbox_MACBYTES, Qt::Uninitialized);
    sodium->secretbox_easy(reinterpret_cast<unsigned char*>(cipher.data()),
                           reinterpret_cast<const unsigned char*>(plain.constData()), quint64(plain.size()),
                           reinterpret_cast<const unsigned char*>(nonce.constData()),
                           reinterpret_cast<const unsigned char*>(key.constData()));
    return out + nonce + cipher;
}

std::optional<QString> Open(const QByteArray& sealed, const QByteArray& key)
{
    const qsizetype head = kSealTag.size() + crypto_secretbox_NONCEBYTES;
    const SodiumApi* sodium = Sodium();
    // The lengths are checked before the value is cut up: under 44 bytes the size of the plain
    // text would be negative, and over 303 it would exceed kMaxText.
    if (key.isEmpty() || !sodium || !sealed.startsWith(kSealTag) ||
        sealed.size() < head + qsizetype(crypto_secretbox_MACBYTES) ||
        sealed.size() > head + crypto_secretbox_MACBYTES + kMaxText)
        return std::nullopt;
    const QByteArray nonce = sealed.mid(kSealTag.size(), crypto_secretbox_NONCEBYTES);
    const QByteArray cipher = sealed.mid(head);
    QByteArray plain(cipher.size() - crypto_secretbox_MACBYTES, Qt::Uninitialized);
    // A non-zero answer means another key or altered bytes; the buffer then holds nothing usable
    // and is dropped.
    if (sodium->secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                    reinterpret_cast<const unsigned char*>(cipher.constData()), quint64(cipher.size()),
                                    reinterpret_cast<const unsigned char*>(nonce.constData()),
                                    reinterpret_cast<const unsigned char*>(key.constData())) != 0)
        return std::nullopt;
    return QString::fromUtf8(plain);
}

std::optional<QString> ReadText(QSettings& profile, const QString& name)
{
    const QVariant value = profile.value(name);
    // QSettings reads an unquoted value with commas as a list, so anything but a plain string is
    // turned away instead of being converted.
    if (!value.isValid() || value.typeId() != QMetaType::QString)
        return std::nullopt;
    const QString text = value.toString();
    if (text.toUtf8().size() > kMaxText)
        return std::nullopt;
    return text;
}
} // namespace

namespace
{
// One item as the profile holds it: the password as stored (sealed bytes or, in the old form, a
// plain digest). Items without a server or user text are dropped.
struct StoredItem
{
    QString server;
    QString user;
    QVariant password;
};

QList<StoredItem> ReadItems(QSettings& profile)
{
    QList<StoredItem> items;
    if (!profile.childGroups().contains(kGroup))
        return items;
    profile.beginGroup(kGroup);
    const QVariant countValue = profile.value("count");
    bool ok = false;
    // An INI file gives numbers back as text, hence the way over toString. A missing, unreadable
    // or negative count means no items.
    int count = countValue.isValid() ? countValue.toString().toInt(&ok) : 0;
    if (!ok || count < 0)
        count = 0;
    const QStringList groups = profile.childGroups();
    // The count may be larger than the groups present: gaps are skipped, and the upper bound keeps
    // a wrong count from running the loop for long.
    for (int i = 0; i < count && i < 10000; ++i)
    {
        const QString item = QString("item%1").arg(i);
        if (!groups.contains(item))
            continue;
        profile.beginGroup(item);
        const auto server = ReadText(profile, "server");
        const auto user = ReadText(profile, "user");
        const QVariant password = profile.value("password");
        profile.endGroup();
        if (server && user && password.isValid())
            items.append({*server, *user, password});
    }
    profile.endGroup();
    return items;
}

void WriteItems(QSettings& profile, const QList<StoredItem>& items)
{
    // The whole group goes first. Shrinking from five items to three would otherwise leave item3
    // and item4 behind. The remaining items are numbered anew from 0, without gaps.
    profile.remove(kGroup);
    profile.beginGroup(kGroup);
    profile.setValue("count", int(items.size()));
    for (qsizetype i = 0; i < items.size(); ++i)
    {
        profile.beginGroup(QString("item%1").arg(i));
        profile.setValue("server", items[i].server);
        profile.setValue("user", items[i].user);
        profile.setValue("password", items[i].password);
        profile.endGroup();
    }
    profile.endGroup();
    profile.sync();
}
} // namespace

CPasswordStore::CPasswordStore()
{
    auto profile = CReaderSettings::OpenProfile();
    // Sealed values are rare; the key file is read only when one is there.
    QByteArray key;
    bool keyRead = false;
    for (const StoredItem& item : ReadItems(*profile))
    {
        std::optional<QString> password;
        // The stored type tells the two forms apart: bytes are sealed, a string is an old digest.
        // Any other type, or a value that does not open, gives no entry here but stays in the
        // profile.
        if (item.password.typeId() == QMetaType::QByteArray)
        {
            if (!keyRead)
            {
                key = UserKey();
                keyRead = true;
            }
            password = Open(item.password.toByteArray(), key);
        }
        else if (item.password.typeId() == QMetaType::QString && item.password.toString().toUtf8().size() <= kMaxText)
        {
            password = item.password.toString();
        }
        if (password)
            m_entries.append({item.server, item.user, *password});
    }
}

CPasswordStore::~CPasswordStore()
{
    if (m_changes.isEmpty())
        return;
    CFuncLog log("CPasswordStore:\t\t");
    // Another run may have saved a login since this one read the store: the store is read again
    // under the lock and only this run's changes go into it.
    CShelfLock lock;
    if (!lock.IsLocked())
    {
        log.LogString(0, "密码没有保存：等待其他阅读器释放锁超时");
        return;
    }
    auto profile = CReaderSettings::OpenProfile();
    if (!profile->isWritable())
        return;
    // Brings in what other runs have written. It has to follow the lock, or a write could still
    // slip in between this read and ours.
    profile->sync();
    QList<StoredItem> items = ReadItems(*profile);
    const QByteArray key = UserKey();
    if (key.isEmpty())
    {
        // Without a key the digest stays unsaved rather than written in the clear.
        log.LogString(0, "密码没有保存：没有可用的密钥");
        return;
    }
    for (const CPasswordEntry& change : m_changes)
    {
        const StoredItem item{change.server, change.user, Seal(change.password, key)};
        // Changes are applied in the order they were made, so the last one for a server wins. The
        // first match is replaced, the same one FindByServer would return.
        const auto same = std::find_if(items.begin(), items.end(), [&](const StoredItem& stored)
                                       { return stored.server.compare(change.server, Qt::CaseInsensitive) == 0; });
        if (same != items.end())
            *same = item;
        else
            items.append(item);
    }
    // The old form's plain digests go sealed while the store is written anyway.
    for (StoredItem& item : items)
        if (item.password.typeId() == QMetaType::QString)
            item.password = Seal(item.password.toString(), key);
    WriteItems(*profile, items);
}

std::optional<CPasswordEntry> CPasswordStore::FindByServer(const QString& server) const
{
    for (const CPasswordEntry& entry : m_entries)
        if (entry.server.compare(server, Qt::CaseInsensitive) == 0)
            return entry;
    return std::nullopt;
}

void CPasswordStore::AddOrUpdate(const CPasswordEntry& entry)
{
    bool found = false;
    // Goes on after a match: if the profile held a server twice, both entries take the new login.
    for (CPasswordEntry& existing : m_entries)
    {
        if (existing.server.compare(entry.server, Qt::CaseInsensitive) == 0)
        {
            existing.user = entry.user;
            existing.password = entry.password;
            found = true;
        }
    }
    if (!found)
        m_entries.append(entry);
    m_changes.append(entry);
}

void CPasswordStore::RemoveAllConfirmed()
{
    if (!CUserPrompt::Current().YesNo("确认要删除吗？"))
        return;
    CShelfLock lock;
    auto profile = CReaderSettings::OpenProfile();
    profile->remove(kGroup);
    profile->sync();
    // Memory is emptied only once the profile has accepted the removal. Dropping the pending
    // changes as well keeps the destructor from writing them back into the removed group.
    if (profile->status() == QSettings::NoError)
    {
        m_entries.clear();
        m_changes.clear();
    }
}

QString PasswordDigest(const QString& text)
{
    // GB18030 contains GBK. Where Qt has no such encoder UTF-8 is used: ASCII passwords give the
    // same digest either way ("abc" gives 900150983cd24fb0d6963f7d28e17f72), Chinese text does
    // not.
    QStringEncoder gbk("GB18030");
    const QByteArray bytes = gbk.isValid() ? QByteArray(gbk(text)) : text.toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}
