// The anchor of the memory figure: the least a Qt 6 program does to show scanned pages one by one
// at fit width (each JPEG decoded by Qt, smooth-scaled to the window's width, painted, then let
// go for the next). Run as: qvx_page_viewer_anchor TURNS PAGE.jpg...; prints the median resident
// size (MiB) over turns 100 to 199, as the reader's figure is taken.
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace
{
class CPageWindow final : public QWidget
{
public:
    QImage page;
    bool painted = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        painter.drawImage(0, 0, page);
        painted = true;
    }
};

double RssMiB()
{
    QFile statm("/proc/self/statm");
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : -1;
}
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 3)
        return 2;
    const int turns = std::atoi(argv[1]);
    CPageWindow window;
    window.resize(1920, 1080);
    window.show();
    std::vector<double> samples;
    for (int i = 0; i < turns; ++i)
    {
        window.page = QImage(); // the page left goes before the next is decoded, as a viewer's would
        const QImage decoded(QString::fromLocal8Bit(argv[2 + i % (argc - 2)]));
        if (decoded.isNull())
            return 1;
        window.page = decoded.scaledToWidth(window.width(), Qt::SmoothTransformation);
        window.painted = false;
        window.update();
        while (!window.painted)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (i >= 100 && i < 200)
            samples.push_back(RssMiB());
    }
    if (samples.empty())
        samples.push_back(RssMiB());
    std::sort(samples.begin(), samples.end());
    std::printf("%.1f\n", samples[samples.size() / 2]);
    return 0;
}
