#pragma once
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>
#include <optional>

struct PackageFingerprint;

// Where the reader was in a book: the page on display (its 13-character image entry name), the
// size mode and the quarter turns of that page.
struct ReadingPosition
{
    enum SizeMode
    {
        Normal = 0,
        FitWidth = 1,
        FitPage = 2,
        SameSize = 3,
    };
    QString entry;
    int sizeMode = FitWidth;
    int rotation = 0;
    bool operator==(const ReadingPosition&) const = default;
};

// The reader's last position in each book, in one small file of the program's own in the user's
// state folder ("positions.json"). Local packages are keyed by their content fingerprint (so a
// moved or copied package keeps its place), online books by service address and book id. Only
// the most recently read kMaxBooks books are kept. A change is written at most once a second
// (Flush writes at once); every write replaces the file atomically, so a kill during it leaves
// the previous store. A store that cannot be read counts as empty. GUI thread only.
class CReadingPositions : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxBooks = 1000;
    static constexpr int kWriteDelayMs = 1000;

    // The store in the user's state folder, or in file.
    explicit CReadingPositions(QObject* parent = nullptr);
    explicit CReadingPositions(const QString& file, QObject* parent = nullptr);
    ~CReadingPositions() override;

    static QString DefaultFile();
    // Empty for a fingerprint that is not valid: such a package has no stored position.
    static QString LocalKey(const PackageFingerprint& fingerprint);
    static QString OnlineKey(const QString& serviceAddress, const QString& bookId);

    std::optional<ReadingPosition> Find(const QString& key) const;
    // Records position as the book's latest, making it the most recently read; written soon.
    void Remember(const QString& key, const ReadingPosition& position);
    // The book's content changed (its journal was committed): its position moves to the new key.
    void Rekey(const QString& from, const QString& to);
    // Writes pending changes now; true when nothing was pending or the write succeeded.
    bool Flush();
    int Count() const { return static_cast<int>(m_entries.size()); }
    QString File() const { return m_file; }

private:
    void Load();
    void Schedule();
    void Touch(const QString& key);

    QString m_file;
    QHash<QString, ReadingPosition> m_entries;
    // Recency: a rising stamp per key; the smallest go first when the store is full.
    QHash<QString, quint64> m_stamps;
    quint64 m_nextStamp = 1;
    bool m_dirty = false;
    QTimer m_timer;
};
