/*
 * Serves positions from two hash tables in memory, one with the position of each book and one with
 * its recency stamp. Both hold the same keys and must be changed together. Remember and Rekey
 * change the tables and start a one-shot timer, and Flush then writes the whole store, oldest book
 * first. Stamps are not saved: Load hands out new ones in file order, so the order of the array
 * carries recency from run to run.
 */
#include "document/CReadingPositions.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <algorithm>
#include <vector>

#include "book/platform/CPackageJournal.h"
#include "log/StatePaths.h"

CReadingPositions::CReadingPositions(QObject* parent) : CReadingPositions(DefaultFile(), parent) {}

CReadingPositions::CReadingPositions(const QString& file, QObject* parent) : QObject(parent), m_file(file)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(kWriteDelayMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { Flush(); });
    // Load goes through Touch and not Remember, so reading the store does not mark it dirty and a
    // run without changes writes nothing.
    Load();
}

CReadingPositions::~CReadingPositions()
{
    // Saves a change still waiting for the timer, which dies with this object.
    Flush();
}

QString CReadingPositions::DefaultFile()
{
    return QvxStateFolder() + "/positions.json";
}

QString CReadingPositions::LocalKey(const PackageFingerprint& fingerprint)
{
    return fingerprint.IsValid() ? "package:" + fingerprint.Hex() : QString();
}

// The line feed keeps different pairs apart: "ab" with "c" and "a" with "bc" would otherwise hash
// the same bytes.
QString CReadingPositions::OnlineKey(const QString& serviceAddress, const QString& bookId)
{
    if (serviceAddress.isEmpty() || bookId.isEmpty())
        return {};
    // Addresses can be long; the key stays short and free of separators either way.
    const QByteArray both = serviceAddress.toUtf8() + '\n' + bookId.toUtf8();
    return "online:" + QString::fromLatin1(QCryptographicHash::hash(both, QCryptographicHash::Sha1).toHex());
}

std::optional<ReadingPosition> CReadingPositions::Find(const QString& key) const
{
    const auto it = m_entries.constFind(key);
    if (key.isEmpty() || it == m_entries.constEnd())
        return std::nullopt;
    return *it;
}

// Gives key the highest stamp, then trims the store to kMaxBooks. The entry must be inserted
// first, because the limit is checked against m_entries: book 1001 makes the lowest stamp go, and
// the new book, sorted last, stays.
void CReadingPositions::Touch(const QString& key)
{
    m_stamps[key] = m_nextStamp++;
    if (m_entries.size() <= kMaxBooks)
        return;
    std::vector<std::pair<quint64, QString>> byAge;
    byAge.reserve(m_stamps.size());
    for (auto it = m_stamps.cbegin(); it != m_stamps.cend(); ++it)
        byAge.emplace_back(it.value(), it.key());
    std::sort(byAge.begin(), byAge.end());
    for (std::size_t i = 0; i < byAge.size() && m_entries.size() > kMaxBooks; ++i)
    {
        m_entries.remove(byAge[i].second);
        m_stamps.remove(byAge[i].second);
    }
}

void CReadingPositions::Remember(const QString& key, const ReadingPosition& position)
{
    if (key.isEmpty() || position.entry.isEmpty())
        return;
    const auto it = m_entries.constFind(key);
    const bool same = it != m_entries.constEnd() && *it == position;
    // True when key received the last stamp handed out: stamp 7 while the next is 8. An unchanged
    // position is skipped only then; if another book was read in between, this one still needs a
    // new stamp.
    const bool latest = m_stamps.value(key) + 1 == m_nextStamp;
    if (same && latest)
        return;
    m_entries.insert(key, position);
    Touch(key);
    Schedule();
}

// The stamp moves along unchanged, so a new key does not make the book more recent. A position
// already stored under the new key is replaced.
void CReadingPositions::Rekey(const QString& from, const QString& to)
{
    if (from.isEmpty() || to.isEmpty() || from == to || !m_entries.contains(from))
        return;
    const ReadingPosition position = m_entries.take(from);
    const quint64 stamp = m_stamps.take(from);
    m_entries.insert(to, position);
    m_stamps.insert(to, stamp);
    Schedule();
}

void CReadingPositions::Schedule()
{
    m_dirty = true;
    // Started once per burst, not restarted: a steady stream of changes is still written every
    // second.
    if (!m_timer.isActive())
        m_timer.start();
}

// After a failure m_dirty stays set but the timer is stopped, so the next change, a direct call or
// the destructor tries again.
bool CReadingPositions::Flush()
{
    m_timer.stop();
    if (!m_dirty)
        return true;
    std::vector<std::pair<quint64, QString>> byAge;
    for (auto it = m_stamps.cbegin(); it != m_stamps.cend(); ++it)
        byAge.emplace_back(it.value(), it.key());
    std::sort(byAge.begin(), byAge.end());
    QJsonArray books;
    for (const auto& [stamp, key] : byAge)
    {
        const ReadingPosition& p = m_entries[key];
        books.append(QJsonObject{{"key", key}, {"entry", p.entry}, {"size", p.sizeMode}, {"rotation", p.rotation}});
    }
    QDir().mkpath(QFileInfo(m_file).absolutePath());
    QSaveFile out(m_file);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    // The result of write needs no check: QSaveFile remembers a write error and commit then fails,
    // leaving the old file in place.
    out.write(QJsonDocument(QJsonObject{{"books", books}}).toJson(QJsonDocument::Compact));
    if (!out.commit())
        return false;
    m_dirty = false;
    return true;
}

// Text that is not valid JSON yields an empty array and so an empty store. When a key occurs
// twice, the later entry wins.
void CReadingPositions::Load()
{
    QFile in(m_file);
    // The store is a few hundred kilobytes at most; anything far larger is not ours.
    if (!in.open(QIODevice::ReadOnly) || in.size() > 16 * 1024 * 1024)
        return;
    const QJsonArray books = QJsonDocument::fromJson(in.readAll()).object().value("books").toArray();
    // Oldest first, as written.
    for (const QJsonValue& value : books)
    {
        const QJsonObject book = value.toObject();
        const QString key = book.value("key").toString();
        ReadingPosition p;
        p.entry = book.value("entry").toString();
        // A missing size means FitWidth, and a number out of range goes to the nearest mode, so 7
        // becomes 3.
        p.sizeMode = std::clamp(book.value("size").toInt(ReadingPosition::FitWidth), 0, 3);
        // Brings any number of turns into 0 to 3, negative ones too: -1 % 4 is -1, plus 4 is 3; 5
        // gives 1.
        p.rotation = ((book.value("rotation").toInt() % 4) + 4) % 4;
        if (key.isEmpty() || p.entry.size() != 13)
            continue;
        m_entries.insert(key, p);
        Touch(key);
    }
}
