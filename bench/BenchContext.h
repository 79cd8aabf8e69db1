#pragma once
#include <QString>
#include <optional>
#include <string>

// State shared by the benchmarks and the summary: where the fixtures are, and figures the
// benchmarks measure besides their timed loop (percentiles, rewrite counts, commit times).
namespace BenchContext
{
void SetFixtureFolder(const QString& folder);
QString Fixture(const char* name);

void Set(const std::string& key, double value);
std::optional<double> Get(const std::string& key);

// Processor time of the whole process in seconds (every thread: the loader's workers included).
double ProcessCpu();
} // namespace BenchContext
