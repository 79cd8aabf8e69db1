/*
 * Keeps one process-wide folder path and one table of named figures, each created on first use.
 * Nothing here locks, so calls that write must not overlap others.
 */
#include "bench/BenchContext.h"

#include <ctime>

#include <QDir>
#include <map>

namespace
{
QString& Folder()
{
    static QString folder;
    return folder;
}

std::map<std::string, double>& Values()
{
    static std::map<std::string, double> values;
    return values;
}
} // namespace

namespace BenchContext
{
void SetFixtureFolder(const QString& folder) { Folder() = folder; }
QString Fixture(const char* name) { return QDir(Folder()).filePath(QString::fromUtf8(name)); }

void Set(const std::string& key, double value) { Values()[key] = value; }

std::optional<double> Get(const std::string& key)
{
    // Looking up with find keeps a question about an unset key from inserting a zero.
    const auto it = Values().find(key);
    if (it == Values().end())
        return std::nullopt;
    return it->second;
}
double ProcessCpu()
{
    // Sums all threads, so it can outrun wall time.
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}
} // namespace BenchContext
