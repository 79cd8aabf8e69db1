#include "kit/CSvgIcon.h"

#include "base/ThreadHandOff.h"

#include <QApplication>
#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>
#include <QSvgRenderer>
#include <QThreadPool>

#include <memory>
#include <mutex>
#include <utility>

namespace
{
QThreadPool& DrawingPool()
{
    // Kept for the process; drawings still under way when the application goes are waited for
    // first, since painting needs the application's fonts and a drawing after them crashes.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(2);
        qAddPostRoutine(WaitForSvgIcons);
        return p;
    }();
    return *pool;
}

// One file's drawings: those made ahead on the worker (images, any thread) and the pixmaps the
// GUI thread made of them or drew itself.
struct Drawings
{
    explicit Drawings(QString file) : path(std::move(file)) {}
    const QString path;
    std::mutex mutex;
    std::unique_ptr<QSvgRenderer> renderer; // the file as read, kept for its other sizes
    QHash<int, QImage> ahead;               // by edge length in device pixels
    QHash<quint64, QPixmap> pixmaps;        // GUI thread only
};

// The file drawn into the whole square; read at the first drawing. Any thread.
QImage Render(Drawings& d, QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(0);
    std::lock_guard lock(d.mutex);
    if (!d.renderer)
    {
        d.renderer = std::make_unique<QSvgRenderer>(d.path);
        // Drawn from whichever thread asks next; a still image takes no events.
        d.renderer->moveToThread(nullptr);
    }
    if (d.renderer->isValid())
    {
        QPainter painter(&image);
        d.renderer->render(&painter);
    }
    return image;
}

void DrawAhead(std::shared_ptr<Drawings> drawings, int pixels)
{
    ThreadHandOff::Post(
        [&]
        {
            DrawingPool().start(ThreadHandOff::Received(
                [drawings = std::move(drawings), pixels]
                {
                    {
                        // The GUI thread may have needed it first.
                        std::lock_guard lock(drawings->mutex);
                        if (drawings->ahead.contains(pixels))
                            return;
                    }
                    QImage image = Render(*drawings, QSize(pixels, pixels));
                    std::lock_guard lock(drawings->mutex);
                    drawings->ahead.insert(pixels, std::move(image));
                }));
        });
}

// The sizes held back until DrawSvgIconsAhead, of icons that may be gone by then. GUI thread.
struct HeldBack
{
    std::weak_ptr<Drawings> drawings;
    int pixels;
};
QList<HeldBack> g_heldBack;
bool g_drawAll = false;

quint64 PixmapKey(QSize size, QIcon::Mode mode, QIcon::State state)
{
    // State takes bit 0, mode starts at bit 2, height at bit 8 and width at bit 32. A height of 22
    // with Disabled (1) and Off (1) gives 5632 + 4 + 1 = 5637 in the low half.
    return (quint64(size.width()) << 32) | (quint64(size.height()) << 8) | (quint64(mode) << 2) | quint64(state);
}

class CSvgIconEngine final : public QIconEngine
{
public:
    explicit CSvgIconEngine(std::shared_ptr<Drawings> drawings) : m_drawings(std::move(drawings)) {}

    // Clones share the record, so a copied icon reuses what was already drawn.
    QIconEngine* clone() const override { return new CSvgIconEngine(m_drawings); }
    QString key() const override { return QStringLiteral("CSvgIconEngine"); }
    // Square files: any square is drawn whole; a wider or taller request gets the largest square.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        const int edge = qMin(size.width(), size.height());
        return QSize(edge, edge);
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return {}; }
    // Tells only whether a path was given, without looking at the file.
    bool isNull() override { return m_drawings->path.isEmpty(); }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        const QSize square = actualSize(size, mode, state);
        if (square.isEmpty())
            return QPixmap();
        Drawings& d = *m_drawings;
        const quint64 key = PixmapKey(square, mode, state);
        if (const auto it = d.pixmaps.constFind(key); it != d.pixmaps.constEnd())
            return *it;
        QPixmap drawn;
        if (mode != QIcon::Normal)
        {
            // As Qt's SVG icon makes it: the style's version of the normal pixmap.
            const QPixmap normal = pixmap(size, QIcon::Normal, state);
            QStyleOption option(0);
            option.palette = QGuiApplication::palette();
            drawn = QApplication::style()->generatedIconPixmap(mode, normal, &option);
            if (drawn.isNull())
                drawn = normal;
        }
        else
        {
            QImage image;
            if (square.width() == square.height())
            {
                std::lock_guard lock(d.mutex);
                image = d.ahead.value(square.width());
            }
            if (image.isNull())
            {
                image = Render(d, square);
                if (square.width() == square.height())
                {
                    std::lock_guard lock(d.mutex);
                    d.ahead.insert(square.width(), image);
                }
            }
            drawn = QPixmap::fromImage(image);
        }
        d.pixmaps.insert(key, drawn);
        return drawn;
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap drawn = pixmap(rect.size() * ratio, mode, state);
        // Works on a copy, so the cached pixmap keeps its own ratio. At a ratio of 1.5 a 16-pixel
        // rectangle asks for 24 pixels.
        drawn.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect, drawn);
    }

private:
    std::shared_ptr<Drawings> m_drawings;
};
} // namespace

QIcon SvgIcon(const QString& path, int firstEdge)
{
    auto drawings = std::make_shared<Drawings>(path);
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    for (int edge : {22, 16})
    {
        const int pixels = qRound(edge * ratio);
        if (g_drawAll || firstEdge == 0 || edge == firstEdge)
            DrawAhead(drawings, pixels);
        else
            g_heldBack.append({drawings, pixels});
    }
    return QIcon(new CSvgIconEngine(std::move(drawings)));
}

void DrawSvgIconsAhead()
{
    g_drawAll = true;
    for (const HeldBack& held : std::exchange(g_heldBack, {}))
        if (std::shared_ptr<Drawings> drawings = held.drawings.lock())
            DrawAhead(std::move(drawings), held.pixels);
}

void WaitForSvgIcons()
{
    DrawingPool().waitForDone();
}
