#pragma once
#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

// The stand-in library service: lends, serves and takes back the packages of one folder
// ("<book id>.qvx", ".hvx" or ".kvx"), and hands out a ".qvz" descriptor per book at
// "/qvz/<book id>?type=N". Faults and refusals can be switched on per book and verb, so every
// failure the reader handles can be tried. Thread-safe; the server runs on its own thread.
class CLibraryService
{
public:
    struct User
    {
        QString password; // the text; the reader sends its digest
        int quota = 1;
    };
    // What a request for a book and verb ("103", "104", "108") runs into instead of the normal
    // answer: "refuse=CODE" (a result document with CODE), "status500", "short" (announces more
    // than it sends), "stall" (sends nothing more), "redirect".
    struct Fault
    {
        QString bookId;
        QString verb;
        QString kind;
        int code = 0;
    };

    explicit CLibraryService(QString folder);
    ~CLibraryService();

    // Users from a JSON file: {"users":[{"name":..,"password":..,"quota":N}],
    // "guest":{"password":"guest","quota":N,"allowed":true}}. False when it cannot be read.
    bool LoadUsers(const QString& path);
    void AddUser(const QString& name, const QString& password, int quota);
    // The guest account: allowed (else every guest borrow is refused with 208) and its password.
    void SetGuest(bool allowed, const QString& password = "guest", int quota = 100);
    void AddFault(const Fault& fault);
    // "ID:VERB:KIND" as on the command line; false when it does not parse.
    bool AddFault(const QString& spec);
    void ClearFaults();
    // Every reply waits this long first (a slow link on one machine).
    void SetReplyDelay(int milliseconds);
    // Package requests are answered in ranges (206 with Content-Range) unless switched off: the
    // whole package then comes with 200, as from a server that ignores Range.
    void SetRangeSupport(bool supported);

    // Listens on host with port (0: any free port); the port, or -1.
    int Start(const QString& host = "127.0.0.1", int port = 0);
    void Stop();
    QString BaseUrl() const;

    // What the service saw, for tests.
    int Borrows(const QString& bookId) const;
    int Returns(const QString& bookId) const;
    int Loans(const QString& user, const QString& bookId) const;
    QStringList RequestLog() const;
    // Package requests (verb 104) answered or refused so far.
    int PackageRequests() const;
    // The Cookie header of the last package request ("" when it had none).
    QString LastPackageCookie() const;

    // Logs to standard error as well (the command-line service).
    void SetEcho(bool echo) { m_echo = echo; }

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    bool m_echo = false;
};
