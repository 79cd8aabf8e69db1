#include "service/CPasswordStore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QStringEncoder>
#include <fcntl.h>
#include <mutex>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/LibrarySymbol.h"
#include "base/CReaderSettings.h"
#include "base/CUserPrompt.h"

namespace
{
const QString kGroup = QStringLiteral("PasswdMgrt");
constexpr qsizetype kMaxText = 259;
const QByteArray kSealTag = "QVX1";

// libsodium, loaded at the first use of a password (never unloaded): the program starts
// without it. Null when it cannot be loaded or initialised; then no password is kept.
struct SodiumApi
{
    decltype(&::randombytes_buf) randombytes_buf;
    decltype(&::crypto_secretbox_easy) secretbox_easy;
    decltype(&::crypto_secretbox_open_easy) secretbox_open_easy;
};

const SodiumApi* Sodium()
{
    static const SodiumApi* api = []() -> const SodiumApi* {
        void* library = dlopen("libsodium.so.23", RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return nullptr;
        static SodiumApi loaded;
        decltype(&::sodium_init) init = nullptr;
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
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/" +
           QString::fromUtf8("澄页书馆") + "/passwords.key";
}

bool ReadKey(const QString& path, QByteArray& key)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st
    {
    };
    key.resize(crypto_secretbox_KEYBYTES);
    // A key others can read protects nothing; it is replaced.
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) == 0 &&
                    st.st_uid == ::getuid() && st.st_size == crypto_secretbox_KEYBYTES &&
                    ::read(fd, key.data(), size_t(key.size())) == key.size();
    ::close(fd);
    return ok;
}

// The user's key, made on first use.
QByteArray UserKey()
{
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    const SodiumApi* sodium = Sodium();
    if (!sodium)
        return {};
    const QString path = KeyPath();
    QByteArray key;
    if (ReadKey(path, key))
        return key;
    QDir().mkpath(QFileInfo(path).absolutePath());
    key.resize(crypto_secretbox_KEYBYTES);
    sodium->randombytes_buf(key.data(), size_t(key.size()));
    const QString temp = path + ".new";
    const QByteArray tempName = QFile::encodeName(temp);
    ::unlink(tempName.constData());
    const int fd =
        ::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return {};
    const bool written =
        ::write(fd, key.constData(), size_t(key.size())) == key.size() && ::fsync(fd) == 0;
    ::close(fd);
    if (!written || ::rename(tempName.constData(), QFile::encodeName(path).constData()) != 0)
    {
        ::unlink(tempName.constData());
        return {};
    }
    return key;
}

QByteArray Seal(const QString& value, const QByteArray& key)
{
    const SodiumApi* sodium = Sodium();
    if (key.isEmpty() || !sodium)
        return {};
    const QByteArray plain = value.toUtf8();
    QByteArray out = kSealTag;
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
    if (key.isEmpty() || !sodium || !sealed.startsWith(kSealTag) ||
        sealed.size() < head + qsizetype(crypto_secretbox_MACBYTES) ||
        sealed.size() > head + crypto_secretbox_MACBYTES + kMaxText)
        return std::nullopt;
    const QByteArray nonce = sealed.mid(kSealTag.size(), crypto_secretbox_NONCEBYTES);
    const QByteArray cipher = sealed.mid(head);
    QByteArray plain(cipher.size() - crypto_secretbox_MACBYTES, Qt::Uninitialized);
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
    if (!value.isValid() || value.typeId() != QMetaType::QString)
        return std::nullopt;
    const QString text = value.toString();
    if (text.toUtf8().size() > kMaxText)
        return std::nullopt;
    return text;
}
} // namespace

CPasswordStore::CPasswordStore()
{
    auto profile = CReaderSettings::OpenProfile();
    if (!profile->childGroups().contains(kGroup))
        return;
    profile->beginGroup(kGroup);
    const QVariant countValue = profile->value("count");
    if (!countValue.isValid())
        return;
    bool ok = false;
    int count = countValue.toString().toInt(&ok);
    if (!ok || count < 0)
        count = 0;
    // Sealed values are rare; the key file is read only when one is there.
    QByteArray key;
    bool keyRead = false;
    for (int i = 0; i < count && i < 10000; ++i)
    {
        const QString item = QString("item%1").arg(i);
        if (!profile->childGroups().contains(item))
            continue;
        profile->beginGroup(item);
        const auto server = ReadText(*profile, "server");
        const auto user = ReadText(*profile, "user");
        std::optional<QString> password;
        const QVariant stored = profile->value("password");
        if (stored.typeId() == QMetaType::QByteArray)
        {
            if (!keyRead)
            {
                key = UserKey();
                keyRead = true;
            }
            password = Open(stored.toByteArray(), key);
        }
        else
        {
            password = ReadText(*profile, "password");
        }
        profile->endGroup();
        if (server && user && password)
            m_entries.append({*server, *user, *password});
    }
}

CPasswordStore::~CPasswordStore()
{
    auto profile = CReaderSettings::OpenProfile();
    if (!profile->isWritable())
        return;
    const QByteArray key = m_entries.isEmpty() ? QByteArray() : UserKey();
    profile->remove(kGroup);
    profile->beginGroup(kGroup);
    profile->setValue("count", int(m_entries.size()));
    for (qsizetype i = 0; i < m_entries.size(); ++i)
    {
        profile->beginGroup(QString("item%1").arg(i));
        profile->setValue("server", m_entries[i].server);
        profile->setValue("user", m_entries[i].user);
        // Without a key the digest stays unsaved rather than written in the clear.
        profile->setValue("password", Seal(m_entries[i].password, key));
        profile->endGroup();
    }
    profile->endGroup();
    profile->sync();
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
}

void CPasswordStore::RemoveAllConfirmed()
{
    if (!CUserPrompt::Current().YesNo("确认要删除吗？"))
        return;
    auto profile = CReaderSettings::OpenProfile();
    profile->remove(kGroup);
    profile->sync();
    if (profile->status() == QSettings::NoError)
        m_entries.clear();
}

QString PasswordDigest(const QString& text)
{
    QStringEncoder gbk("GB18030");
    const QByteArray bytes = gbk.isValid() ? QByteArray(gbk(text)) : text.toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}
