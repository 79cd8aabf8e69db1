// qvxtool: the book model from the command line.
#include <QCoreApplication>
#include <QGuiApplication>
#include <algorithm>
#include <cstring>
#include <memory>

#include "book/platform/CPageLoader.h"
#include "tools/qvxtool/QvxTool.h"

namespace
{
// The command word: the first argument that is not one of the options naming an online book.
const char* CommandOf(int argc, char** argv)
{
    static const char* const withValue[] = {"--online", "--rid", "--kind", "--user", "--password"};
    for (int i = 1; i < argc; ++i)
    {
        const bool option = std::any_of(std::begin(withValue), std::end(withValue),
                                        [&](const char* name) { return std::strcmp(argv[i], name) == 0; });
        if (!option)
            return argv[i];
        ++i;
    }
    return "";
}

// The commands that only read text never draw: they go without a platform plug-in and its font
// database (which the platform reads even at exit), a good part of a one-page text's cost.
bool Draws(const char* command)
{
    for (const char* reading : {"text", "chars", "search"})
        if (std::strcmp(command, reading) == 0)
            return false;
    return true;
}
} // namespace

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
    const std::unique_ptr<QCoreApplication> app =
        Draws(CommandOf(argc, argv)) ? std::make_unique<QGuiApplication>(argc, argv) : std::make_unique<QCoreApplication>(argc, argv);
    return RunQvxTool(app->arguments());
}
