/*
 * Reads clocks, memory figures and inodes straight from the operating system and the standard
 * library; the calls share no state, so a caller subtracts two clock readings to get a duration.
 */
#include "bench/BenchProbe.h"

#include <QFile>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <time.h>

namespace
{
long StatusField(const char* field)
{
    std::FILE* file = std::fopen("/proc/self/status", "r");
    if (!file)
        return -1;
    char line[256];
    long value = -1;
    const std::size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, file))
    {
        // The colon check demands the whole field name, not just a prefix; strtol then skips the
        // padding and stops at the unit, so "VmHWM:   5120 kB" gives 5120.
        if (std::strncmp(line, field, length) == 0 && line[length] == ':')
        {
            value = std::strtol(line + length + 1, nullptr, 10);
            break;
        }
    }
    std::fclose(file);
    return value;
}
} // namespace

namespace BenchProbe
{
double Now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double ThreadCpu()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

long PeakRssKb() { return StatusField("VmHWM"); }
long RssKb() { return StatusField("VmRSS"); }

std::uint64_t InodeOf(const QString& path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_ino;
}
} // namespace BenchProbe
