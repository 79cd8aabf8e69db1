#include "log/CLog.h"

#include "log/StatePaths.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <fcntl.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <sys/stat.h>
#include <unistd.h>
#include <spdlog/spdlog.h>


CLog& CLog::Instance()
{
    static CLog log;
    return log;
}

CLog::CLog()
{
    std::vector<spdlog::sink_ptr> sinks;
    // The terminal a reader was started from is not a log: it gets the lines only on request.
    m_stderr = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    SetEchoToStandardError(qEnvironmentVariable("QVX_LOG") == "stderr");
    sinks.push_back(m_stderr);
    const QString folder = QvxStateFolder();
    if (QDir().mkpath(folder))
    {
        try
        {
            const QString path = folder + "/qvx-reader.log";
            // Made (or narrowed) to 0600 before the sink opens it for appending.
            const QByteArray name = QFile::encodeName(path);
            const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd >= 0)
            {
                ::fchmod(fd, 0600);
                ::close(fd);
            }
            sinks.push_back(std::make_shared<spdlog::sinks::basic_file_sink_mt>(path.toStdString()));
            m_filePath = path;
        }
        catch (const spdlog::spdlog_ex&)
        {
            // Without a log file the lines reach only standard error, when it was asked for.
        }
    }
    m_logger = std::make_shared<spdlog::logger>("qvx", sinks.begin(), sinks.end());
    m_logger->set_pattern("%Y-%m-%d %H:%M:%S.%e [%t] %v");
    m_logger->flush_on(spdlog::level::info);
}

void CLog::SetEchoToStandardError(bool echo)
{
    // QVX_LOG_QUIET keeps the command-line tools' standard error for their own messages.
    const bool on = echo && !qEnvironmentVariableIsSet("QVX_LOG_QUIET");
    m_stderr->set_level(on ? spdlog::level::trace : spdlog::level::off);
}

void CLog::LogString(int level, const QString& text)
{
    if (level > m_threshold)
        return;
    const std::string line = QString("%1 %2").arg(level).arg(text).toStdString();
    m_logger->info(line);
}

void CFuncLog::LogString(int level, const QString& text) const
{
    CLog::Instance().LogString(level, m_tag + text);
}
