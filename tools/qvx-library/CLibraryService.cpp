/*
 * Plays a lending service over HTTP: a borrow checks account, package and quota and hands out a
 * session cookie, a package request must present that cookie unless it is an online read of the
 * plain kind, and a return lowers the loan count. The handlers run on the server's threads and
 * share their tables with the public setters and getters under one mutex, while simple switches
 * are atomics. Faults are looked up per book and verb before the normal answer is built. Start
 * fills in the port and echo flag before the server thread exists, and Stop must end that thread
 * before the state is destroyed.
 */
#include "tools/qvx-library/CLibraryService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <chrono>
#include <cstdio>
#include <httplib.h>

#include "service/CPasswordStore.h"

namespace
{
// An absent parameter gives an empty string, so callers cannot tell it from one sent without a
// value.
QString Param(const httplib::Request& request, const char* name)
{
    return request.has_param(name) ? QString::fromStdString(request.get_param_value(name))
                                   : QString();
}

// Book ids name files in the folder: nothing else may reach a path.
bool SafeId(const QString& id)
{
    // Single dots are accepted because book ids may contain them: "vol-1.2" passes, "a..b" does
    // not. Letters are meant in the Unicode sense, so Chinese ids pass too. Slashes and line
    // breaks fail the character test below.
    if (id.isEmpty() || id.size() > 200 || id.contains(".."))
        return false;
    for (QChar c : id)
        if (!(c.isLetterOrNumber() || c == '_' || c == '-' || c == '.'))
            return false;
    return true;
}

std::string ResultDocument(int code, const QString& verb, const QString& text)
{
    // The text and verb go in through one two-argument call, so a "%3" inside the text is not
    // taken for a placeholder.
    return QString("<?xml version=\"1.0\" "
                   "encoding=\"UTF-8\"?>\r\n<result><head>%1</head><body>%2</body>"
                   "<verb>%3</verb></result>")
        .arg(code)
        .arg(text.toHtmlEscaped(), verb)
        .toStdString();
}

void Refuse(httplib::Response& response, int code, const QString& verb)
{
    // The HTTP status is left alone: the client learns of the refusal from this header and from
    // the code in the head element.
    response.set_header("QVX_RESPONSE", "error");
    response.set_content(ResultDocument(code, verb, "refused"), "text/xml");
}
} // namespace

struct CLibraryService::Impl
{
    QString folder;
    std::atomic_int delayMs{0};
    std::atomic_bool ranges{true};
    std::atomic_int packageRequests{0};
    httplib::Server server;
    std::thread thread;
    std::atomic_bool stopping{false};
    mutable std::mutex mutex;
    QHash<QString, User> users; // by lower-case name
    bool guestAllowed = true;
    User guest{"guest", 100};
    QList<Fault> faults;
    QHash<QString, int> borrows, returns;
    QHash<QString, int> loans;        // "user\nbook"
    QHash<QString, QString> sessions; // cookie value -> book id
    QStringList log;
    QString lastCookie;
    int port = -1;
    bool echo = false;

    // Takes the mutex itself, so the caller must not hold it. The password value is masked before
    // the line is stored or echoed.
    void Log(const httplib::Request& request)
    {
        QString line = QString::fromStdString(request.method + " " + request.path);
        QStringList parts;
        for (const auto& [key, value] : request.params)
            parts << QString::fromStdString(key) + "=" +
                         (key == "password" ? QString("***") : QString::fromStdString(value));
        if (!parts.isEmpty())
            line += "?" + parts.join('&');
        std::lock_guard lock(mutex);
        log << line;
        // Printed while the lock is held, so lines from parallel requests keep the same order as
        // in the log.
        if (echo)
            std::fprintf(stderr, "qvx-library: %s\n", line.toUtf8().constData());
    }

    // Returns a copy, because the list may be cleared by another thread once the lock is gone. The
    // first match in the order of adding wins: with "*:104:short" added before "b1:104:stall",
    // book b1 gets the short body.
    std::optional<Fault> FaultFor(const QString& book, const QString& verb)
    {
        std::lock_guard lock(mutex);
        for (const Fault& fault : faults)
            if ((fault.bookId == book || fault.bookId == "*") && fault.verb == verb)
                return fault;
        return std::nullopt;
    }

    // True when a fault answered the request.
    bool ApplyFault(const QString& book, const QString& verb, httplib::Response& response)
    {
        const auto fault = FaultFor(book, verb);
        // These two kinds spoil the body rather than replace the answer, so Package handles them
        // itself while it sends. For the other verbs they change nothing.
        if (!fault || fault->kind == "short" || fault->kind == "stall")
            return false;
        if (fault->kind == "refuse")
            Refuse(response, fault->code, verb);
        else if (fault->kind == "status500")
            response.status = 500;
        else if (fault->kind == "redirect")
        {
            // No handler is registered for the target path, so a client that follows the redirect
            // finds no package there.
            response.status = 302;
            response.set_header("Location",
                                QString("http://127.0.0.1:%1/elsewhere").arg(port).toStdString());
        }
        return true;
    }

    // Searches the folder instead of composing a file name, so the ending may be in either case
    // while the book id must match exactly. Empty when no file fits.
    QString PackagePath(const QString& book, bool plain) const
    {
        const QDir dir(folder);
        const QStringList endings = plain ? QStringList{"hvx"} : QStringList{"qvx", "kvx"};
        for (const QString& name : dir.entryList(QDir::Files))
        {
            const QFileInfo info(name);
            // The complete base name runs up to the last dot, so "vol.1.qvx" belongs to book
            // "vol.1".
            if (info.completeBaseName() == book && endings.contains(info.suffix().toLower()))
                return dir.filePath(name);
        }
        return {};
    }

    // The account named by the request, when its password is right.
    std::optional<QString> Account(const httplib::Request& request, User& user)
    {
        const QString name = Param(request, "userid");
        const QString password = Param(request, "password");
        // The mutex is not recursive: Borrow and Return therefore call this before they take it.
        std::lock_guard lock(mutex);
        // The guest is settled before the table is searched, so a user added under the name
        // "guest" is not consulted.
        if (name.compare("guest", Qt::CaseInsensitive) == 0)
        {
            // The request carries a digest, so the stored text is put through the same function
            // before comparing.
            if (!guestAllowed || password != PasswordDigest(guest.password))
                return std::nullopt;
            user = guest;
            return QString("guest");
        }
        const auto found = users.constFind(name.toLower());
        if (found == users.constEnd() || password != PasswordDigest(found->password))
            return std::nullopt;
        user = *found;
        // The lower-case name becomes part of the loan key, so "Ann" and "ann" share one quota.
        return name.toLower();
    }

    // Refuses with 208 for the account, 203 for a book without a package and 206 for a full quota,
    // in that order. Success records the loan and ties a new session to the book.
    void Borrow(const httplib::Request& request, httplib::Response& response, const QString& book,
                bool plain)
    {
        {
            // Counted before the checks, so refused and faulted attempts are included. The scope
            // ends here because the fault lookup locks the same mutex.
            std::lock_guard lock(mutex);
            ++borrows[book];
        }
        if (ApplyFault(book, "103", response))
            return;
        User user;
        const auto account = Account(request, user);
        if (!account)
            return Refuse(response, 208, "103");
        if (!SafeId(book) || PackagePath(book, plain).isEmpty())
            return Refuse(response, 203, "103");
        // Held from the count to the increment; otherwise two parallel borrows could both take the
        // last free place.
        std::lock_guard lock(mutex);
        int held = 0;
        // The line break in the prefix keeps "ann" from matching the loans of "anna". A book
        // borrowed twice counts twice: with a quota of 2, two loans of one book make the third
        // borrow fail.
        for (auto it = loans.constBegin(); it != loans.constEnd(); ++it)
            if (it.key().startsWith(*account + "\n"))
                held += it.value();
        if (held >= user.quota)
            return Refuse(response, 206, "103");
        ++loans[*account + "\n" + book];
        const QString session = QString::number(QRandomGenerator::global()->generate64(), 16);
        sessions.insert(session, book);
        // The path covers the whole server, so the cookie is sent back whichever of the two action
        // addresses the client uses next.
        response.set_header("Set-Cookie",
                            ("QVXSESSION=" + session + "; Path=/; HttpOnly").toStdString());
        response.set_content(
            "<?xml version=\"1.0\"?><result><head>0</head><body>ok</body><verb>103</verb></result>",
            "text/xml");
    }

    void Package(const httplib::Request& request, httplib::Response& response, const QString& book,
                 bool plain)
    {
        const QString cookie = QString::fromStdString(request.get_header_value("Cookie"));
        {
            std::lock_guard lock(mutex);
            // Stored before the checks below, so a refused request also replaces the remembered
            // cookie.
            lastCookie = cookie;
        }
        if (ApplyFault(book, "104", response))
            return;
        const QString path = SafeId(book) ? PackagePath(book, plain) : QString();
        if (path.isEmpty())
            return Refuse(response, 203, "104");
        {
            std::lock_guard lock(mutex);
            // The name with its equals sign is 11 characters long. In "a=1; QVXSESSION=9f; b=2" it
            // starts at 5, the value is cut from 16, and the part before the next semicolon is
            // "9f".
            const qsizetype at = cookie.indexOf("QVXSESSION=");
            const QString session =
                at < 0 ? QString() : cookie.mid(at + 11).section(';', 0, 0).trimmed();
            // The plain kind is read online without a loan.
            const bool loanFree = plain && Param(request, "mode") == "online";
            // An unknown session yields an empty string, which cannot equal the book because an
            // empty id was refused above. A session for another book fails here as well.
            if (!loanFree && sessions.value(session) != book)
            {
                response.status = 403;
                return;
            }
        }
        // Reached after the fault, package and loan checks, so a request turned away by them does
        // not count. A client that fetches a package in several ranges adds one for each.
        ++packageRequests;
        // The server itself answers one Range per request with 206 and Content-Range; a service
        // that does not know ranges is played by forgetting them (the request object is the
        // server's own, not a constant).
        if (!ranges)
            const_cast<httplib::Request&>(request).ranges.clear();
        const qint64 size = QFileInfo(path).size();
        const auto fault = FaultFor(book, "104");
        const bool shortBody = fault && fault->kind == "short";
        const bool stall = fault && fault->kind == "stall";
        // Gives the full size even when the body is cut. For a 1000-byte package with the "short"
        // fault this header says "1000;" while 500 bytes are sent, which is how the client can
        // notice.
        response.set_header("QVX_LENGTH", (QString::number(size) + ";").toStdString());
        const qint64 sent = shortBody ? size / 2 : size;
        // The provider runs after this method has returned and is stored in a copyable function
        // object, so the file is shared with it rather than kept on the stack.
        auto file = std::make_shared<QFile>(path);
        if (!file->open(QIODevice::ReadOnly))
        {
            response.status = 500;
            return;
        }
        // Called again with a growing offset until the announced length is sent. Returning false
        // ends the transfer early.
        response.set_content_provider(
            size_t(sent), "application/octet-stream",
            [this, file, stall, size](size_t offset, size_t length, httplib::DataSink& sink)
            {
                // A stall comes halfway, so the progress shows where it stopped.
                if (stall && qint64(offset) >= size / 2)
                {
                    // The wait holds a server thread, so it must watch the stopping flag; without
                    // that, joining in Stop would not finish.
                    while (!stopping)
                        std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    return false;
                }
                // At most 64 KB are read per call, which keeps memory small whatever the package
                // size.
                QByteArray chunk(qsizetype(qMin<size_t>(length, 64 * 1024)), Qt::Uninitialized);
                // Ends the chunk exactly at the halfway point. With 100000 bytes the first chunk
                // shrinks from 65536 to 50000, and the next call, at offset 50000, begins the
                // stall.
                if (stall)
                    chunk.truncate(
                        qMax<qint64>(1, qMin<qint64>(chunk.size(), size / 2 - qint64(offset))));
                if (!file->seek(qint64(offset)))
                    return false;
                const qint64 got = file->read(chunk.data(), chunk.size());
                if (got <= 0 || stopping)
                    return false;
                return sink.write(chunk.constData(), size_t(got));
            });
    }

    void Return(const httplib::Request& request, httplib::Response& response, const QString& book)
    {
        {
            std::lock_guard lock(mutex);
            ++returns[book];
        }
        if (ApplyFault(book, "108", response))
            return;
        User user;
        const auto account = Account(request, user);
        if (!account)
            return Refuse(response, 208, "108");
        std::lock_guard lock(mutex);
        const QString key = *account + "\n" + book;
        // A return without a loan is still answered with "ok", but the count stays at zero and no
        // entry is created for it.
        if (loans.value(key) > 0)
            --loans[key];
        response.set_content("ok", "text/plain");
    }

    // Sleeps without the mutex, so other requests and the getters are not held up.
    void Delay() const
    {
        if (const int ms = delayMs.load(); ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }

    void Action(const httplib::Request& request, httplib::Response& response, bool plain)
    {
        // The delay comes first, so a request appears in the log only after its wait is over.
        Delay();
        Log(request);
        // The same three verbs serve both addresses; the plain flag decides which file endings
        // count as a package.
        const QString verb = Param(request, "verb");
        const QString book = Param(request, "rid");
        if (verb == "103")
            Borrow(request, response, book, plain);
        else if (verb == "104")
            Package(request, response, book, plain);
        else if (verb == "108")
            Return(request, response, book);
        else
            response.status = 400;
    }

    // Answers for ids that have no package too: a missing book shows up at the borrow, with 203.
    // The fault verb here is "qvz".
    void Descriptor(const httplib::Request& request, httplib::Response& response)
    {
        Delay();
        Log(request);
        const QString book = QString::fromStdString(request.matches[1]);
        if (ApplyFault(book, "qvz", response))
            return;
        // A missing or empty type becomes "2", and a missing or empty start becomes "0".
        const QString type =
            Param(request, "type").isEmpty() ? QString("2") : Param(request, "type");
        const QString start =
            Param(request, "start").isEmpty() ? QString("0") : Param(request, "start");
        const QString body =
            QString("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<qvz>\r\n<bookid>%1</bookid>\r\n"
                    "<startpage>%2</startpage>\r\n<url>http://127.0.0.1:%3/</url>\r\n"
                    "<booktype>%4</booktype>\r\n</qvz>\r\n")
                .arg(book.toHtmlEscaped(), start.toHtmlEscaped())
                .arg(port)
                .arg(type.toHtmlEscaped());
        response.set_header("Content-Disposition",
                            ("attachment; filename=" + book + ".qvz").toStdString());
        response.set_content(body.toStdString(), "application/x-qvz");
    }
};

CLibraryService::CLibraryService(QString folder) : m_impl(std::make_unique<Impl>())
{
    m_impl->folder = std::move(folder);
    m_impl->server.set_tcp_nodelay(true);
    // Lets a client send many range requests over one connection before the server closes it.
    m_impl->server.set_keep_alive_max_count(1000);
    // The handlers capture this object, so it has to stay at its address for as long as the server
    // runs. The two addresses differ only in the plain flag.
    m_impl->server.Get("/readeraction", [this](const httplib::Request& q, httplib::Response& r)
                       { m_impl->Action(q, r, false); });
    m_impl->server.Get("/hvxaction", [this](const httplib::Request& q, httplib::Response& r)
                       { m_impl->Action(q, r, true); });
    // The group matches one path segment, which Descriptor reads as the book id.
    m_impl->server.Get(R"(/qvz/([^/]+))", [this](const httplib::Request& q, httplib::Response& r)
                       { m_impl->Descriptor(q, r); });
}

CLibraryService::~CLibraryService()
{
    // Destroying a thread that is still joinable would end the program, and the handlers use the
    // state that is about to go.
    Stop();
}

bool CLibraryService::LoadUsers(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Reads at most 1 MB; a longer file is cut off there, and the broken JSON then makes this
    // return false.
    const QJsonDocument doc = QJsonDocument::fromJson(file.read(1024 * 1024));
    if (!doc.isObject())
        return false;
    // A missing "users" list reads as empty and is no error. A user without a quota gets 1.
    for (const QJsonValue& value : doc.object().value("users").toArray())
    {
        const QJsonObject user = value.toObject();
        AddUser(user.value("name").toString(), user.value("password").toString(),
                user.value("quota").toInt(1));
    }
    const QJsonObject guest = doc.object().value("guest").toObject();
    // Without a guest object the current guest settings stay. With one, keys left out take the
    // defaults given here, not the current values.
    if (!guest.isEmpty())
        SetGuest(guest.value("allowed").toBool(true), guest.value("password").toString("guest"),
                 guest.value("quota").toInt(100));
    return true;
}

void CLibraryService::AddUser(const QString& name, const QString& password, int quota)
{
    std::lock_guard lock(m_impl->mutex);
    // Adding a name again, in whatever case, replaces the earlier password and quota.
    m_impl->users.insert(name.toLower(), {password, quota});
}

void CLibraryService::SetGuest(bool allowed, const QString& password, int quota)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->guestAllowed = allowed;
    m_impl->guest = {password, quota};
}

void CLibraryService::AddFault(const Fault& fault)
{
    std::lock_guard lock(m_impl->mutex);
    // Appended at the end, so it does not override an earlier fault for the same book and verb;
    // clear the list first to change one.
    m_impl->faults.append(fault);
}

bool CLibraryService::AddFault(const QString& spec)
{
    const QStringList parts = spec.split(':');
    if (parts.size() != 3)
        return false;
    // "b1:103:refuse=206" becomes book b1, verb 103, kind "refuse" and code 206. An id that
    // contains a colon cannot be written this way.
    Fault fault{parts[0], parts[1], parts[2], 0};
    if (fault.kind.startsWith("refuse="))
    {
        bool ok = false;
        fault.code = fault.kind.mid(7).toInt(&ok);
        fault.kind = "refuse";
        if (!ok)
            return false;
    }
    static const QStringList kinds{"refuse", "status500", "short", "stall", "redirect"};
    if (!kinds.contains(fault.kind))
        return false;
    AddFault(fault);
    return true;
}

void CLibraryService::SetReplyDelay(int milliseconds)
{
    // Atomic, so it can be changed while the server runs and applies to requests that have not yet
    // begun their wait.
    m_impl->delayMs = milliseconds;
}

void CLibraryService::SetRangeSupport(bool supported)
{
    m_impl->ranges = supported;
}

int CLibraryService::PackageRequests() const
{
    return m_impl->packageRequests;
}

void CLibraryService::ClearFaults()
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->faults.clear();
}

int CLibraryService::Start(const QString& host, int port)
{
    // Copied once here, so SetEcho has to be called before Start to take effect.
    m_impl->echo = m_echo;
    const std::string address = host.toStdString();
    const int bound = port == 0 ? m_impl->server.bind_to_any_port(address)
                                : (m_impl->server.bind_to_port(address, port) ? port : -1);
    if (bound < 0)
        return -1;
    // Set before the thread starts, so the handlers can read it without the lock.
    m_impl->port = bound;
    m_impl->thread = std::thread([this] { m_impl->server.listen_after_bind(); });
    // Waits until the server accepts requests, so a client may connect as soon as this returns and
    // Stop finds a server it can stop.
    while (!m_impl->server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return bound;
}

void CLibraryService::Stop()
{
    // Covers a second call, a Start that failed and a service that was not started.
    if (!m_impl->thread.joinable())
        return;
    // Must come before the join, because a stalled transfer leaves its loop only on this flag. The
    // flag is not reset afterwards, so one object serves one run.
    m_impl->stopping = true;
    m_impl->server.stop();
    m_impl->thread.join();
}

QString CLibraryService::BaseUrl() const
{
    // Meaningful after a successful Start; until then the port is -1.
    return QString("http://127.0.0.1:%1/").arg(m_impl->port);
}

int CLibraryService::Borrows(const QString& bookId) const
{
    std::lock_guard lock(m_impl->mutex);
    // Gives 0 for a book not asked for, without adding an entry.
    return m_impl->borrows.value(bookId);
}

int CLibraryService::Returns(const QString& bookId) const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->returns.value(bookId);
}

int CLibraryService::Loans(const QString& user, const QString& bookId) const
{
    std::lock_guard lock(m_impl->mutex);
    // Builds the key as Borrow does, with the user name in lower case and the book id as given.
    // Guest loans are found under "guest".
    return m_impl->loans.value(user.toLower() + "\n" + bookId);
}

QStringList CLibraryService::RequestLog() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->log;
}

QString CLibraryService::LastPackageCookie() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->lastCookie;
}
