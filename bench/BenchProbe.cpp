/*
 * Reads clocks, process memory and inode numbers, and times the start-up of another program. For
 * the latter, LaunchToFirstPaint passes settings to a preloaded library through the environment,
 * waits for the program to end and reads the nanosecond figures it left in a file. Both sides use
 * the system's monotonic clock, so their readings can be subtracted.
 */
#include "bench/BenchProbe.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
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
        // The colon makes the whole field name match, not just a prefix of a longer one.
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

double BenchProbe::LaunchToFirstPaint(const QString& probeLibrary, const QString& scratchFolder, const QString& program,
                                      const QStringList& arguments, const char* widgetClass, const char* property,
                                      double* cpuMs)
{
    const QString out = QDir(scratchFolder).filePath("first-paint");
    // A file left by an earlier run would otherwise be read as this run's result.
    QFile::remove(out);
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LD_PRELOAD", probeLibrary);
    env.insert("QVX_PROBE_CLASS", widgetClass);
    env.insert("QVX_PROBE_OUT", out);
    if (property)
        env.insert("QVX_PROBE_PROPERTY", property);
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const double start = Now() * 1e3;
    process.start(program, arguments);
    // The probe ends the program once it has reported, so waiting for the exit is enough. The
    // second wait after kill reaps the process.
    if (!process.waitForFinished(30000))
    {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    QFile file(out);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
    if (cpuMs)
        *cpuMs = lines.size() > 1 ? lines[1].trimmed().toLongLong() / 1e6 : -1;
    // A reading of 5,250,000,000 ns is 5250 ms; with a start of 5000 ms the result is 250.
    return lines[0].trimmed().toLongLong() / 1e6 - start;
}
