#pragma once
#include <QString>
#include <cstddef>

// Why a module's table cannot be used, in words for the reader ("" when it can): no entry of
// the expected name (an older or foreign module), or a table of another version or size.
QString ModuleTableProblem(const char* entryName, const void* table, unsigned version, unsigned tableSize,
                           unsigned expectedVersion, size_t expectedSize);
// The table behind a module's entry: null with problem set when the entry is missing (entry
// null) or its table does not fit.
template <class Table>
const Table* CheckedModuleTable(const Table* (*entry)(), const char* entryName, unsigned expectedVersion,
                                QString& problem)
{
    const Table* table = entry ? entry() : nullptr;
    problem = ModuleTableProblem(entryName, table, table ? table->version : 0, table ? table->tableSize : 0,
                                 expectedVersion, sizeof(Table));
    return problem.isEmpty() ? table : nullptr;
}
