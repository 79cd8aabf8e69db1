// qvxtool: the book model from the command line.
#include <QCoreApplication>
#include <QGuiApplication>

#include "book/platform/CPageLoader.h"
#include "tools/qvxtool/QvxTool.h"

int main(int argc, char** argv)
{
    // Rendering and packing draw with QPainter; no window is ever shown.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // With TZ unset glibc checks /etc/localtime on every mktime, which libzip calls for every
    // entry of a package it opens.
    if (qEnvironmentVariableIsEmpty("TZ"))
        qputenv("TZ", ":/etc/localtime");
    if (qEnvironmentVariableIsEmpty("QVX_LOG_QUIET"))
        qputenv("QVX_LOG_QUIET", "1");
    // Process-wide and unsafe once threads run: set before any starts.
    SetPageMemoryPolicy();
    QGuiApplication app(argc, argv);
    return RunQvxTool(app.arguments());
}
