// qvxtool: the book model from the command line.
#include <QCoreApplication>
#include <QGuiApplication>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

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

// Only rendering and packing draw (a page's notes, with their text, or a packed page); the
// other commands go without a platform plug-in and its font database (which the platform reads
// even at exit): most of the cost of starting, against the text of one page.
bool Draws(const char* command)
{
    return std::strcmp(command, "render") == 0 || std::strcmp(command, "pack") == 0;
}

// Taking a page's text, Poppler makes and frees thousands of small blocks, far more of a size at
// once than glibc keeps aside per thread for reuse (seven), so most of them go back through the
// shared heap: a seventh of a search's CPU on one thread, and with a second thread every one of
// those passes takes the heap's lock. glibc reads a larger count only from its tunables as a
// process starts, so a search starts itself once more with it (unless the count is set already).
void StartAgainWithLargerFreeCache(char** argv)
{
    const char* set = std::getenv("GLIBC_TUNABLES");
    if (set && std::strstr(set, "glibc.malloc.tcache_count"))
        return;
    std::string tunables = set && *set ? std::string(set) + ':' : std::string();
    tunables += "glibc.malloc.tcache_count=2000";
    if (setenv("GLIBC_TUNABLES", tunables.c_str(), 1) == 0)
        execv("/proc/self/exe", argv);
    // Where that fails the search runs as it is.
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
    const char* command = CommandOf(argc, argv);
    if (std::strcmp(command, "search") == 0)
        StartAgainWithLargerFreeCache(argv);
    // Process-wide and unsafe once threads run: set before any starts.
    SetPageMemoryPolicy();
    const std::unique_ptr<QCoreApplication> app =
        Draws(command) ? std::make_unique<QGuiApplication>(argc, argv) : std::make_unique<QCoreApplication>(argc, argv);
    return RunQvxTool(app->arguments());
}
