#include "app/CThumbnailPanel.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QListView>
#include <QPainter>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>
#include <QThread>
#include <QVBoxLayout>

#include "book/CBook.h"
#include "base/PageAddress.h"
#include "base/PageRequest.h"
#include "book/platform/CPageLoader.h"
#include "book/platform/CWorkScheduler.h"
#include "view/CNightMode.h"

namespace
{
const QString kMissingText = QStringLiteral("缺页");

// Beside a page's thumbnail file: the package has no such page.
QString MissingMarker(const QString& thumbnailFile)
{
    return thumbnailFile + ".missing";
}

QImage Tile(const QString& text)
{
    QImage tile(CThumbnailPanel::kThumbWidth, CThumbnailPanel::kThumbHeight, QImage::Format_RGB32);
    tile.fill(QColor(235, 235, 235));
    QPainter painter(&tile);
    painter.setPen(QColor(120, 120, 120));
    painter.drawRect(tile.rect().adjusted(0, 0, -1, -1));
    painter.drawText(tile.rect(), Qt::AlignCenter, text);
    return tile;
}
} // namespace

class CThumbnailModel : public QAbstractListModel
{
public:
    explicit CThumbnailModel(CThumbnailPanel* panel) : QAbstractListModel(panel), m_panel(panel) {}

    int rowCount(const QModelIndex& parent) const override
    {
        return parent.isValid() ? 0 : int(m_panel->m_items.size());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_panel->m_items.size())
            return {};
        const int row = index.row();
        switch (role)
        {
        case Qt::DisplayRole: return m_panel->m_items.at(row).label;
        case Qt::ToolTipRole: return m_panel->m_items.at(row).label;
        // The view asks for decorations only of the rows it paints: that is what is made.
        case Qt::DecorationRole: return m_panel->Decoration(row);
        default: return {};
        }
    }
    void Reset()
    {
        beginResetModel();
        endResetModel();
    }
    void Changed(int row)
    {
        const QModelIndex i = index(row);
        emit dataChanged(i, i, {Qt::DecorationRole});
    }

private:
    CThumbnailPanel* m_panel;
};

CThumbnailPanel::CThumbnailPanel(QWidget* parent, std::shared_ptr<CWorkScheduler> scheduler)
    : QWidget(parent), m_scheduler(std::move(scheduler))
{
    setObjectName("thumbnail-panel");
    m_model = new CThumbnailModel(this);
    m_view = new QListView(this);
    m_view->setViewMode(QListView::IconMode);
    m_view->setMovement(QListView::Static);
    m_view->setResizeMode(QListView::Adjust);
    m_view->setFlow(QListView::LeftToRight);
    m_view->setWrapping(true);
    // Uniform sizes: the grid lays out a book of any length without asking every row.
    m_view->setUniformItemSizes(true);
    m_view->setIconSize(QSize(kThumbWidth, kThumbHeight));
    m_view->setGridSize(QSize(kThumbWidth + 16, kThumbHeight + 2 * m_view->fontMetrics().height() + 8));
    m_view->setSpacing(4);
    m_view->setWordWrap(true);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setModel(m_model);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    connect(m_view, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (index.isValid() && index.row() < m_items.size())
            emit PageChosen(m_items.at(index.row()).entry);
    });
}

CThumbnailPanel::~CThumbnailPanel()
{
    m_loader.reset();
    if (m_scheduler && m_holder)
        m_scheduler->Budget().RemoveHolder(m_holder);
}

CWorkScheduler& CThumbnailPanel::Scheduler()
{
    // Taken at the first thumbnail, not when the panel is made: a panel never shown starts nothing.
    if (!m_scheduler)
        m_scheduler = CWorkScheduler::Shared();
    if (!m_holder)
        // The tiles are the cheapest to have back (a small file each): asked first for room.
        m_holder = m_scheduler->Budget().AddHolder(this, 0, [this] { MakeRoom(); });
    return *m_scheduler;
}

qint64 CThumbnailPanel::TileBytes() const
{
    return m_images.totalCost() + m_nightImages.totalCost();
}

void CThumbnailPanel::FitTiles(qint64 bytes)
{
    // Night tiles first: they are made again from the day ones without reading anything.
    for (QCache<int, QImage>* tiles : {&m_nightImages, &m_images})
    {
        const qint64 excess = TileBytes() - std::max<qint64>(bytes, 0);
        if (excess <= 0)
            return;
        const qsizetype most = tiles->maxCost();
        tiles->setMaxCost(std::max<qsizetype>(0, tiles->totalCost() - excess));
        tiles->setMaxCost(most);
    }
}

void CThumbnailPanel::Keep(QCache<int, QImage>& tiles, int row, const QImage& tile)
{
    CByteBudget& budget = Scheduler().Budget();
    const qint64 bytes = tile.sizeInBytes();
    tiles.remove(row);
    const qint64 room = budget.Max() - budget.BeginSettle(m_holder);
    if (bytes <= room)
    {
        FitTiles(room - bytes);
        tiles.insert(row, new QImage(tile), bytes);
    }
    else
        FitTiles(room);
    budget.Settle(m_holder, TileBytes(), TileBytes());
}

void CThumbnailPanel::TellBudget()
{
    if (m_scheduler && m_holder)
        m_scheduler->Budget().SetHeld(m_holder, TileBytes(), TileBytes());
}

void CThumbnailPanel::MakeRoom()
{
    CByteBudget& budget = Scheduler().Budget();
    const qint64 shortfall = budget.Shortfall();
    if (shortfall <= 0)
        return;
    budget.BeginSettle(m_holder);
    FitTiles(TileBytes() - shortfall);
    budget.Settle(m_holder, TileBytes(), TileBytes());
}

QList<ThumbnailItem> CThumbnailPanel::ItemsOf(CBook& book)
{
    QList<ThumbnailItem> items;
    int current = 0, total = 0;
    const int saved = book.GetPosition(current, total);
    items.reserve(total);
    for (int i = 0; i < total; ++i)
    {
        book.SetPosition(i);
        ThumbnailItem item;
        item.section = book.GetSection();
        item.page = book.GetPageNo();
        item.entry = PageImageEntryName(MakePageCode(item.section, item.page));
        item.label = SectionPageLabel(item.section, item.page);
        items.append(item);
    }
    if (total > 0)
        book.SetPosition(qMax(saved, 0));
    return items;
}

void CThumbnailPanel::SetBook(const QString& source, const QString& key, const QList<ThumbnailItem>& items)
{
    ClearBook();
    m_source = source;
    m_key = key;
    m_items = items;
    for (int row = 0; row < m_items.size(); ++row)
        m_rowOfEntry.insert(m_items.at(row).entry, row);
    m_model->Reset();
    if (!m_current.isEmpty())
        SetCurrentEntry(m_current);
}

void CThumbnailPanel::ClearBook()
{
    if (m_loader)
    {
        m_loader->CancelCurrent();
        if (!m_source.isEmpty())
            m_loader->ForgetBook(m_source);
    }
    m_source.clear();
    m_key.clear();
    m_items.clear();
    m_rowOfEntry.clear();
    m_images.clear();
    m_nightImages.clear();
    TellBudget();
    m_missing.clear();
    m_wanted.clear();
    m_asked.clear();
    m_loading = -1;
    m_decodeRequests = 0;
    m_model->Reset();
}

void CThumbnailPanel::SetCurrentEntry(const QString& entry)
{
    m_current = entry;
    const int row = m_rowOfEntry.value(entry, -1);
    if (row < 0)
    {
        m_view->clearSelection();
        return;
    }
    const QModelIndex index = m_model->index(row);
    m_view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    m_view->scrollTo(index);
}

QString CThumbnailPanel::CacheFile(const QString& entry) const
{
    if (m_key.isEmpty())
        return {};
    const QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    return base + "/thumbnails/" + m_key + "/" + QFileInfo(entry).completeBaseName() + ".png";
}

void CThumbnailPanel::SetNight(bool night)
{
    if (m_night == night)
        return;
    m_night = night;
    m_nightImages.clear();
    TellBudget();
    m_view->viewport()->update();
}

QVariant CThumbnailPanel::Decoration(int row)
{
    QVariant shown = DayDecoration(row);
    if (!m_night)
        return shown;
    // Night mode as on the page: the thumbnails (kept and cached by day) turned over once each.
    if (const QImage* day = m_images.object(row))
    {
        if (const QImage* night = m_nightImages.object(row))
            return *night;
        QImage night = *day;
        CNightMode::Apply(night);
        Keep(m_nightImages, row, night);
        return night;
    }
    QImage tile = shown.value<QImage>();
    CNightMode::Apply(tile);
    return tile;
}

QVariant CThumbnailPanel::DayDecoration(int row)
{
    if (const QImage* image = m_images.object(row))
        return *image;
    if (m_missing.contains(row))
        return Tile(kMissingText);
    // The grid lays out its rows while the page is hidden too; a decode then would only compete
    // with the reader's page. Shown, the grid paints and asks again.
    if (m_view->isVisible())
        if (QImage fromFile = Want(row); !fromFile.isNull())
            return fromFile; // shown even when the budget has no room to keep it
    return Tile(QString());
}

QImage CThumbnailPanel::Want(int row)
{
    if (m_asked.contains(row))
        return {};
    // A thumbnail made before: a small file, read here without the page being decoded again.
    const QString file = CacheFile(m_items.at(row).entry);
    if (!file.isEmpty() && QFileInfo::exists(MissingMarker(file)))
    {
        m_missing.insert(row);
        return {};
    }
    if (!file.isEmpty() && QFileInfo::exists(file))
    {
        const QImage image(file);
        if (!image.isNull())
        {
            m_nightImages.remove(row);
            Keep(m_images, row, image);
            return image;
        }
    }
    m_asked.insert(row);
    m_wanted.append(row);
    if (m_loading < 0)
        QMetaObject::invokeMethod(this, &CThumbnailPanel::RequestNext, Qt::QueuedConnection);
    return {};
}

void CThumbnailPanel::RequestNext()
{
    if (m_loading >= 0 || m_source.isEmpty())
        return;
    const QRect visible = m_view->viewport()->rect();
    while (!m_wanted.isEmpty())
    {
        // In reading order; rows scrolled out of sight before their turn are let go.
        const int row = m_wanted.takeFirst();
        if (row >= m_items.size())
            continue;
        if (!m_view->visualRect(m_model->index(row)).intersects(visible) && m_view->isVisible())
        {
            m_asked.remove(row);
            continue;
        }
        if (!m_loader)
        {
            // Below reading ahead, keeping no decoded page: only the tile is wanted of it.
            Scheduler();
            m_loader = std::make_unique<CPageLoader>(m_scheduler, CWorkScheduler::Background, 0);
            connect(m_loader.get(), &CPageLoader::PageLoaded, this, &CThumbnailPanel::OnLoaded);
        }
        const ThumbnailItem& item = m_items.at(row);
        PageRequest request;
        request.book = m_source;
        request.entry = item.entry;
        request.section = item.section;
        request.page = item.page;
        request.displaySize = QSize(kThumbWidth, kThumbHeight);
        request.options = PageRequest::SmoothScale;
        m_loading = row;
        ++m_decodeRequests;
        m_loader->Request(request);
        return;
    }
}

void CThumbnailPanel::OnLoaded(const LoadedPage& page)
{
    const int row = m_loading;
    m_loading = -1;
    if (row < 0 || row >= m_items.size() || page.request.entry != m_items.at(row).entry ||
        page.request.book != m_source)
    {
        RequestNext();
        return;
    }
    if (page.IsLoaded())
    {
        QImage image = page.scaled.isNull() ? page.image : page.scaled;
        image = image.scaled(kThumbWidth, kThumbHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        m_nightImages.remove(row);
        Keep(m_images, row, image);
        // Painted again after it has left the kept tiles, the row is read back from its file, or
        // asked for again when nothing is cached.
        m_asked.remove(row);
        const QString file = CacheFile(page.request.entry);
        if (!file.isEmpty() && QDir().mkpath(QFileInfo(file).path()))
        {
            // Whole or not at all: a torn file would be taken for a thumbnail next time.
            QSaveFile out(file);
            if (out.open(QIODevice::WriteOnly) && image.save(&out, "PNG"))
                out.commit();
        }
    }
    else if (page.status == LoadedPage::Missing)
    {
        m_missing.insert(row);
        // The package's pages do not change under its fingerprint: the gap is remembered too.
        const QString file = CacheFile(page.request.entry);
        if (!file.isEmpty() && QDir().mkpath(QFileInfo(file).path()))
        {
            QFile marker(MissingMarker(file));
            if (marker.open(QIODevice::WriteOnly))
                marker.close();
        }
    }
    else
    {
        // Unreadable now: asked again when painted again.
        m_asked.remove(row);
    }
    m_model->Changed(row);
    RequestNext();
}

bool CThumbnailPanel::WaitForIdle(int msecs)
{
    QDeadlineTimer deadline(msecs);
    while (!deadline.hasExpired())
    {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (m_loading < 0 && m_wanted.isEmpty())
        {
            QCoreApplication::processEvents();
            if (m_loading < 0 && m_wanted.isEmpty())
                return true;
        }
        QThread::msleep(5);
    }
    return false;
}
