#pragma once
#include <QElapsedTimer>
#include <QtGlobal>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "book/platform/CPageLoader.h"

// What a bench program sets before its application and before any thread starts, as the
// programs do: the offscreen platform unless one is named, a quiet log, and the programs' memory
// policy (page-sized blocks as mappings of their own), so that the figures are the reader's.
inline void PrepareBenchProcess()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QVX_LOG_QUIET"))
        qputenv("QVX_LOG_QUIET", "1");
    SetPageMemoryPolicy();
}

// Processor time of the whole process so far (every thread), in milliseconds.
inline double ProcessCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// An anchor program run to its end, its standard output to /dev/null: wall and processor time
// (user + system, its own threads) and peak resident size; -1 each when it did not run or failed.
struct ChildRun
{
    double wallMs = -1, cpuMs = -1, peakMiB = -1;
};

inline ChildRun RunChild(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ChildRun run;
    QElapsedTimer t;
    t.start();
    pid_t pid = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return run;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return run;
    run.wallMs = t.nsecsElapsed() / 1e6;
    run.cpuMs = usage.ru_utime.tv_sec * 1e3 + usage.ru_utime.tv_usec / 1e3 + usage.ru_stime.tv_sec * 1e3 +
                usage.ru_stime.tv_usec / 1e3;
    run.peakMiB = usage.ru_maxrss / 1024.0;
    return run;
}
