#include "tools/qvxtool/ServiceCommands.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

#include "document/CBookDescriptorFile.h"
#include "document/CReaderDoc.h"
#include "base/CReaderSettings.h"
#include "base/CUserPrompt.h"
#include "service/CDownBook.h"
#include "service/CPasswordStore.h"
#include "service/CServiceExchange.h"

namespace
{
void Print(FILE* to, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
    std::fputc('\n', to);
    std::fflush(to);
}

// What the dialogs would show, as lines; a login is answered once from the command line.
class CConsolePrompt final : public CUserPrompt
{
public:
    CConsolePrompt(QString user, QString password, bool save, bool haveLogin)
        : m_user(std::move(user)), m_password(std::move(password)), m_save(save),
          m_loginLeft(haveLogin)
    {
        m_previous = &CUserPrompt::Current();
        CUserPrompt::Install(this);
    }
    ~CConsolePrompt() override { CUserPrompt::Install(m_previous); }

    void Message(const QString& text) override { Print(stdout, "message: " + text); }
    bool YesNo(const QString& text) override
    {
        Print(stdout, "message: " + text);
        return m_yes;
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
    if (fetched)
        QFile::remove(path);
    // Fields in the order the reader reads them.
    const auto quoted = [](const QString& text)
    {
        const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
        return QString::fromUtf8(array.mid(1, array.size() - 2));
    };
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
    const QString password = Option(args, "--password", bad);
    const QString dir = Option(args, "--dir", bad);
    if (bad || service.isEmpty() || rid.isEmpty() ||
        (kind != "qvx" && kind != "hvx" && kind != "kvx"))
    {
        Print(stderr,
              "usage: qvxtool download --service URL --rid ID --kind qvx|hvx|kvx [--user NAME "
              "--password TEXT] [--save-password] [--dir FOLDER]");
        return 2;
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
    if (args.size() != 1 || (args[0] != "list" && args[0] != "delete"))
    {
        Print(stderr, "usage: qvxtool passwords list|delete");
        return 2;
    }
    CConsolePrompt prompt({}, {}, false, false);
    prompt.SetYes(true);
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
