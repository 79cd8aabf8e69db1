// The anchor of the start-up figure: the least a Qt 6 widget program does before its first
// painted frame (an application object, one window, one line of text).
#include <QApplication>
#include <QPainter>
#include <QWidget>

namespace
{
class CTrivialWindow final : public QWidget
{
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        painter.drawText(rect(), Qt::AlignCenter, QString::fromUtf8("澄页阅读器"));
    }
};
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    CTrivialWindow window;
    window.resize(1024, 768);
    window.show();
    return QApplication::exec();
}
