#pragma once
#include <QAbstractListModel>
#include <QCache>
#include <QHash>
#include <QImage>
#include <QList>
#include <QSet>
#include <QString>
#include <QWidget>
#include <memory>

class CBook;
class CPageLoader;
class CWorkScheduler;
class QListView;
struct LoadedPage;

// One page of a book in reading order.
struct ThumbnailItem
{
    QString entry; // the page image entry
    int section = 0;
    int page = 0;
    QString label; // SectionPageLabel
};

// The grid of page thumbnails ("缩略图" in the page bar). Only the rows the grid paints are
// asked for, one at a time, from a loader of its own on the reader's scheduler at the lowest
// priority, so the pages are never decoded on the GUI thread and the page on display and its
// neighbours never wait behind a thumbnail. Each thumbnail is written to the user's cache folder
// under the package fingerprint, so a page is decoded for its thumbnail at most once. At most
// kKeptTiles tiles' worth of the last shown stay in memory, counted against the scheduler's
// byte budget (and let go first when it wants room): the others are read back from their files
// when painted again, so a pass over a book of any length costs the same memory. GUI thread only.
class CThumbnailPanel : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kThumbWidth = 96;
    static constexpr int kThumbHeight = 128;
    // Tiles kept in memory (about 50 KB each): a few screens of the grid.
    static constexpr int kKeptTiles = 192;
    static constexpr qint64 kTileBytes = qint64(kThumbWidth) * kThumbHeight * 4;

    // scheduler: the one the thumbnails run on; none: the reader's (CWorkScheduler::Shared).
    explicit CThumbnailPanel(QWidget* parent = nullptr, std::shared_ptr<CWorkScheduler> scheduler = {});
    ~CThumbnailPanel() override;

    // The pages of the open book in reading order (its position is kept).
    static QList<ThumbnailItem> ItemsOf(CBook& book);
    // source: what the page loader reads (CBook::PageSource); key: the cache folder's name,
    // the package fingerprint in hex (empty: nothing is cached).
    void SetBook(const QString& source, const QString& key, const QList<ThumbnailItem>& items);
    void ClearBook();
    // Highlights the page on display and keeps it in sight.
    void SetCurrentEntry(const QString& entry);
    // Night mode: every thumbnail shown as the page is, lightness turned over.
    void SetNight(bool night);
    bool Night() const { return m_night; }

    QListView* View() const { return m_view; }
    int Count() const { return m_items.size(); }
    ThumbnailItem Item(int row) const { return m_items.value(row); }
    bool HasThumbnail(int row) const { return m_images.contains(row); }
    bool IsMissing(int row) const { return m_missing.contains(row); }
    QString CurrentEntry() const { return m_current; }
    // Pages handed to the loader for decoding since the book was set.
    int DecodeRequests() const { return m_decodeRequests; }
    // The cache file of an entry's thumbnail (empty when nothing is cached).
    QString CacheFile(const QString& entry) const;
    // Waits until nothing is pending (for tests).
    bool WaitForIdle(int msecs);
    // The bytes of the tiles kept in memory (day and night).
    qint64 TileBytes() const;

signals:
    // A thumbnail was clicked.
    void PageChosen(const QString& entry);

private:
    friend class CThumbnailModel;
    QVariant Decoration(int row);
    QVariant DayDecoration(int row);
    // Asks for the row's tile; one read back from its file is given at once.
    QImage Want(int row);
    void RequestNext();
    void OnLoaded(const LoadedPage& page);
    CWorkScheduler& Scheduler();
    // Keeps a tile in memory when the budget has room for it, the oldest tiles making room.
    void Keep(QCache<int, QImage>& tiles, int row, const QImage& tile);
    // Lets go of the oldest tiles until at most bytes are kept.
    void FitTiles(qint64 bytes);
    void TellBudget();
    void MakeRoom();

    QListView* m_view = nullptr;
    class CThumbnailModel* m_model = nullptr;
    std::shared_ptr<CWorkScheduler> m_scheduler; // before the loader: it outlives it
    int m_holder = 0; // the tiles, as a holder of the scheduler's budget
    std::unique_ptr<CPageLoader> m_loader;
    QString m_source;
    QString m_key;
    QString m_current;
    QList<ThumbnailItem> m_items;
    QHash<QString, int> m_rowOfEntry;
    // The tiles shown last, by row, each costing its bytes.
    QCache<int, QImage> m_images{kKeptTiles * kTileBytes};
    QCache<int, QImage> m_nightImages{kKeptTiles * kTileBytes}; // made from m_images when first shown at night
    bool m_night = false;
    QSet<int> m_missing;
    QList<int> m_wanted; // painted, not yet asked
    QSet<int> m_asked;   // wanted or under way
    int m_loading = -1;  // the row the loader is making
    int m_decodeRequests = 0;
};
