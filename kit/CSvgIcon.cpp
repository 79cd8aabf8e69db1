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

namespace
{
QImage Render(const QString& path, QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(0);
    QSvgRenderer renderer(path);
    if (renderer.isValid())
    {
        QPainter painter(&image);
        renderer.render(&painter);
    }
    return image;
}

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
    QHash<int, QImage> ahead; // by edge length in device pixels
    QHash<quint64, QPixmap> pixmaps;
};

quint64 PixmapKey(QSize size, QIcon::Mode mode, QIcon::State state)
{
    return (quint64(size.width()) << 32) | (quint64(size.height()) << 8) | (quint64(mode) << 2) | quint64(state);
}

class CSvgIconEngine final : public QIconEngine
{
public:
    explicit CSvgIconEngine(std::shared_ptr<Drawings> drawings) : m_drawings(std::move(drawings)) {}

    QIconEngine* clone() const override { return new CSvgIconEngine(m_drawings); }
    QString key() const override { return QStringLiteral("CSvgIconEngine"); }
    // Square files: any square is drawn whole; a wider or taller request gets the largest square.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        const int edge = qMin(size.width(), size.height());
        return QSize(edge, edge);
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return {}; }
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
                image = Render(d.path, square);
            drawn = QPixmap::fromImage(image);
        }
        d.pixmaps.insert(key, drawn);
        return drawn;
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap drawn = pixmap(rect.size() * ratio, mode, state);
        drawn.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect, drawn);
    }

private:
    std::shared_ptr<Drawings> m_drawings;
};
} // namespace

QIcon SvgIcon(const QString& path)
{
    auto drawings = std::make_shared<Drawings>(path);
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    for (int edge : {22, 16})
    {
        const int pixels = qRound(edge * ratio);
        ThreadHandOff::Post(
            [&]
            {
                DrawingPool().start(ThreadHandOff::Received(
                    [drawings, pixels]
                    {
                        QImage image = Render(drawings->path, QSize(pixels, pixels));
                        std::lock_guard lock(drawings->mutex);
                        drawings->ahead.insert(pixels, std::move(image));
                    }));
            });
    }
    return QIcon(new CSvgIconEngine(std::move(drawings)));
}

void WaitForSvgIcons()
{
    DrawingPool().waitForDone();
}
