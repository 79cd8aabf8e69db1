#include "tools/qvxtool/ServiceCommands.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <optional>
#include <termios.h>
#include <unistd.h>

#include "document/CBookDescriptorFile.h"
#include "document/CReaderDoc.h"
#include "base/CReaderSettings.h"
#include "base/CUserPrompt.h"
#include "service/CDownBook.h"
#include "service/CPasswordStore.h"
#include "service/CServiceExchange.h"

namespace
{
// The text goes out as UTF-8 whatever the locale is. The flush after the line keeps output in
// order when standard output and standard error share one pipe.
void Print(FILE* to, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
    std::fputc('\n', to);
    std::fflush(to);
}

// A line of the stream without its end, at most 4 KiB; empty at the end of the stream.
QString ReadLine(FILE* from)
{
    char buffer[4096];
    if (!std::fgets(buffer, sizeof buffer, from))
        return {};
    QByteArray line(buffer);
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

// What the dialogs would show, as lines; a login is answered once from the command line.
class CConsolePrompt final : public CUserPrompt
{
public:
    // The former prompt is read before Install; after it, Current() would name this object and the
    // destructor could not put the old one back. Prompts must therefore end in the reverse order
    // of their creation, which a local variable ensures.
    CConsolePrompt(QString user, QString password, bool save, bool haveLogin)
        : m_user(std::move(user)), m_password(std::move(password)), m_save(save),
          m_loginLeft(haveLogin)
    {
        m_previous = &CUserPrompt::Current();
        CUserPrompt::Install(this);
    }
    ~CConsolePrompt() override { CUserPrompt::Install(m_previous); }

    void Message(const QString& text) override { Print(stdout, "message: " + text); }
    // Answered by --yes, else by a line read from standard input ("y", "yes" or "是").
    bool YesNo(const QString& text) override
    {
        Print(stdout, "message: " + text);
        if (m_yes)
            return true;
        const QString answer = ReadLine(stdin).trimmed().toLower();
        return answer == "y" || answer == "yes" || answer == QString::fromUtf8("是");
    }
    bool OkCancel(const QString& text) override { return YesNo(text); }
    bool Login(LoginForm& form) override
    {
        Print(stdout, "login: " + form.notice);
        if (!m_loginLeft)
            return false;
        m_loginLeft = false;
        form.user = m_user;
        form.password = m_password;
        form.save = m_save;
        return true;
    }
    void SetYes(bool yes) { m_yes = yes; }

private:
    CUserPrompt* m_previous = nullptr;
    QString m_user, m_password;
    bool m_save = false;
    bool m_loginLeft = false;
    bool m_yes = false;
};

// The password typed on the terminal, not echoed; nullopt when there is no terminal.
std::optional<QString> AskOnTerminal(const QString& user)
{
    FILE* tty = std::fopen("/dev/tty", "r+");
    if (!tty)
        return std::nullopt;
    const int fd = ::fileno(tty);
    termios saved{};
    const bool quiet = ::tcgetattr(fd, &saved) == 0;
    if (quiet)
    {
        termios silent = saved;
        silent.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(fd, TCSAFLUSH, &silent);
    }
    const QByteArray prompt = QString::fromUtf8("用户 %1 的密码：").arg(user).toUtf8();
    std::fwrite(prompt.constData(), 1, size_t(prompt.size()), tty);
    std::fflush(tty);
    const QString password = ReadLine(tty);
    if (quiet)
        ::tcsetattr(fd, TCSAFLUSH, &saved);
    std::fputc('\n', tty);
    std::fclose(tty);
    return password;
}

// The first line of FILE, or of standard input for "-"; nullopt when it cannot be read.
std::optional<QString> ReadPasswordFile(const QString& path)
{
    if (path == "-")
        return ReadLine(stdin);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray line = file.readLine(4096);
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

// An absent option gives an empty string and leaves bad alone; a name that is the last argument
// sets it. {"--rid", "7"} gives "7", while {"--rid"} has nothing at index 1 and is bad. The flag
// is never cleared here, so one variable can collect the errors of several calls.
QString Option(const QStringList& args, const QString& name, bool& bad)
{
    const qsizetype at = args.indexOf(name);
    if (at < 0)
        return {};
    if (at + 1 >= args.size())
    {
        bad = true;
        return {};
    }
    return args[at + 1];
}
} // namespace

int RunDescriptor(const QStringList& args)
{
    if (args.size() != 1)
    {
        Print(stderr, "usage: qvxtool descriptor FILE.qvz|URL");
        return 2;
    }
    QString path = args[0];
    bool fetched = false;
    if (path.startsWith("http://") || path.startsWith("https://") || path.startsWith("qvx-book://"))
    {
        QString address = path;
        if (address.startsWith("qvx-book://"))
            address = "http://" + address.mid(11);
        try
        {
            if (!CReaderDoc::GetTargetQVZ(address, path))
            {
                Print(stderr, "获取服务器信息失败。");
                return 1;
            }
        }
        catch (const CInternetError& e)
        {
            Print(stderr, QString::fromLocal8Bit(e.what()));
            return 1;
        }
        fetched = true;
    }
    CBookDescriptorFile descriptor;
    if (!descriptor.Read(path))
    {
        Print(stderr, "打开图书信息文件失败");
        return 1;
    }
    // This must wait until Read has finished with the file. A file the user named is left in
    // place.
    if (fetched)
        QFile::remove(path);
    // Fields in the order the reader reads them.
    const auto quoted = [](const QString& text)
    {
        // The string is wrapped in an array to get JSON escaping, then the two brackets are cut
        // off: ["a\"b"] becomes "a\"b".
        const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
        return QString::fromUtf8(array.mid(1, array.size() - 2));
    };
    // Composed by hand because QJsonObject sorts its keys. Both strings go in with a single arg
    // call: with chained calls a url holding %2F would offer its %2 as a placeholder for the book
    // id.
    Print(stdout, QString("{\"booktype\":%1,\"startpage\":%2,\"url\":%3,\"bookid\":%4}")
                      .arg(descriptor.bookType)
                      .arg(descriptor.startPage)
                      .arg(quoted(descriptor.url), quoted(descriptor.bookId)));
    return 0;
}

int RunDownload(const QStringList& args)
{
    bool bad = false;
    const QString service = Option(args, "--service", bad);
    const QString rid = Option(args, "--rid", bad);
    const QString kind = Option(args, "--kind", bad);
    const QString user = Option(args, "--user", bad);
    QString password = Option(args, "--password", bad);
    const QString passwordFile = Option(args, "--password-file", bad);
    const QString dir = Option(args, "--dir", bad);
    if (bad || service.isEmpty() || rid.isEmpty() || (kind != "qvx" && kind != "hvx" && kind != "kvx") ||
        (args.contains("--password") && args.contains("--password-file")))
    {
        Print(stderr,
              "usage: qvxtool download --service URL --rid ID --kind qvx|hvx|kvx [--user NAME "
              "[--password-file FILE|- | --password TEXT]] [--save-password] [--dir FOLDER]\n"
              "  with --user alone the password is asked for on the terminal");
        return 2;
    }
    if (args.contains("--password"))
        Print(stderr, "警告：--password 给出的密码在 ps 中对本机所有用户可见；请改用 --password-file 或在终端输入。");
    else if (!passwordFile.isEmpty())
    {
        const auto read = ReadPasswordFile(passwordFile);
        if (!read)
        {
            Print(stderr, "无法读取密码文件：" + passwordFile);
            return 2;
        }
        password = *read;
    }
    else if (!user.isEmpty())
    {
        const auto typed = AskOnTerminal(user);
        if (!typed)
        {
            Print(stderr, "没有终端可以输入密码：请用 --password-file FILE（- 为标准输入）给出");
            return 2;
        }
        password = *typed;
    }
    CConsolePrompt prompt(user, password, args.contains("--save-password"), !user.isEmpty());
    CDownBookJob job;
    job.bookFolder = dir.isEmpty() ? CReaderSettings::BookFolder() : dir;
    job.serviceAddress = service;
    job.bookId = rid;
    job.kind = kind == "hvx"   ? ServiceRequests::PlainKind
               : kind == "kvx" ? ServiceRequests::PdfKind
                               : ServiceRequests::FirstKind;
    const bool stored = CUserPrompt::Current().RunWithProgress(
        "下载图书中，请稍后", [&job](CProgress& progress) { return DownBook(job, progress) == 1; });
    if (!stored)
        return 1;
    Print(stdout, "stored: " + job.GetPackagePath(PackageExtension(job.kind)));
    return 0;
}

int RunPasswords(const QStringList& args)
{
    const bool yes = args.size() == 2 && args[0] == "delete" && args[1] == "--yes";
    if ((args.size() != 1 && !yes) || (args[0] != "list" && args[0] != "delete"))
    {
        Print(stderr, "usage: qvxtool passwords list|delete [--yes]");
        return 2;
    }
    CConsolePrompt prompt({}, {}, false, false);
    prompt.SetYes(yes);
    CPasswordStore store;
    if (args[0] == "list")
    {
        for (const CPasswordEntry& entry : store.Entries())
            Print(stdout, QString::fromUtf8(QJsonDocument(QJsonObject{{"server", entry.server},
                                                                      {"user", entry.user}})
                                                .toJson(QJsonDocument::Compact)));
        return 0;
    }
    store.RemoveAllConfirmed();
    return 0;
}
