#pragma once
#include <QString>
#include <QStringList>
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
// Milliseconds from starting program to the end of its first paint of a widget of widgetClass
// (with property true, when given), as the first-paint probe preloaded into it (probeLibrary)
// reports through a file in scratchFolder; -1 when it did not report within 30 s. cpuMs, when
// given, gets the processor time the program had used by then (all its threads).
double LaunchToFirstPaint(const QString& probeLibrary, const QString& scratchFolder, const QString& program,
                          const QStringList& arguments, const char* widgetClass, const char* property = nullptr,
                          double* cpuMs = nullptr);
} // namespace BenchProbe
