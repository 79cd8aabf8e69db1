// qvxtool: the book model from the command line.
#include <QCoreApplication>
#include <QGuiApplication>

#include "tools/qvxtool/QvxTool.h"

int main(int argc, char** argv)
{
    // Rendering and packing draw with QPainter; no window is ever shown.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QVX_LOG_QUIET"))
        qputenv("QVX_LOG_QUIET", "1");
    QGuiApplication app(argc, argv);
    return RunQvxTool(app.arguments());
}
