#pragma once
#include <QString>
#include <cstdint>

// What the benchmarks read off the process and the file system.
namespace BenchProbe
{
// Monotonic clock in seconds.
double Now();
// CPU time of the calling thread in seconds: what a loop costs, whatever else the machine runs.
double ThreadCpu();
// Peak resident set size so far (VmHWM) and the current one (VmRSS), in KiB; -1 when unknown.
long PeakRssKb();
long RssKb();
// The inode of a file; 0 when it cannot be read. A commit renames a new file over the package,
// so a changed inode counts one rewrite.
std::uint64_t InodeOf(const QString& path);
} // namespace BenchProbe
