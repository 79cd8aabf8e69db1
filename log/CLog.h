#pragma once
#include <QString>
#include <memory>

namespace spdlog
{
class logger;
namespace sinks { class sink; }
} // namespace spdlog

// The application-wide logger. Level 0 is a failure, 1 a warning, 2 progress; a line is written
// when its level is at or below the threshold (2, so everything by default). Lines go to
// "qvx-reader.log" in the user's state folder; to standard error as well only when asked for
// (QVX_LOG=stderr in the environment, or SetEchoToStandardError), never with QVX_LOG_QUIET set.
// Thread-safe: spdlog's multi-threaded sinks serialise writers.
class CLog
{
public:
    static CLog& Instance();

    void LogString(int level, const QString& text);
    void SetThreshold(int level) { m_threshold = level; }
    int Threshold() const { return m_threshold; }
    void SetEchoToStandardError(bool echo);
    // Where the log file is written; empty when it could not be opened.
    QString FilePath() const { return m_filePath; }

private:
    CLog();
    std::shared_ptr<spdlog::logger> m_logger;
    std::shared_ptr<spdlog::sinks::sink> m_stderr;
    int m_threshold = 2;
    QString m_filePath;
};

// Function-scope logger: every line it writes starts with its tag, for example
// "CReaderDoc::OnOpenDocument:\t\t". Passwords must never be passed to it.
class CFuncLog
{
public:
    explicit CFuncLog(const char* tag) : m_tag(QString::fromUtf8(tag)) {}
    void LogString(int level, const QString& text) const;
    template <typename... Args> void LogFormat(int level, const char* format, Args... args) const
    {
        LogString(level, QString::asprintf(format, args...));
    }

private:
    QString m_tag;
};
