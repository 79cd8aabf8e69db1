/*
 * Carries out two commands on journaled package changes and turns their outcome into an exit code
 * and printed text. Committing opens the archive for writing, refuses when the archive reports
 * itself read-only, and otherwise relies on closing it to write the changes. Listing walks the
 * journals and prints one JSON object for each, without opening any archive. Results go to
 * standard output and failures to standard error, so the output can be piped.
 */
#include "tools/qvxtool/JournalCommands.h"

#include <QDateTime>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <cstdio>

#include "book/platform/CPackageJournal.h"
#include "book/platform/CZipArchive.h"
#include "tools/qvxtool/QvxTool.h"

namespace
{
constexpr int kDone = 0, kFailed = 1;

void Out(const QString& text)
{
    std::fprintf(stdout, "%s\n", text.toUtf8().constData());
}

void Err(const QString& text)
{
    std::fprintf(stderr, "%s\n", text.toUtf8().constData());
}
} // namespace

int RunCommit(const QString& path)
{
    CZipArchive archive;
    if (!archive.Open(path, CZipArchive::OpenMode::ReadWrite))
    {
        Err("qvxtool: cannot open " + path + ": " + archive.LastError());
        return kFailed;
    }
    // Open can succeed and still leave the archive read-only, so the reason is checked before
    // anything is closed. Each refusal returns here with its own message, and the default covers
    // the reasons not named.
    switch (archive.GetReadOnlyReason())
    {
    case CZipArchive::ReadOnlyReason::None: break;
    case CZipArchive::ReadOnlyReason::HeldByOtherReader:
        Err("qvxtool: " + path + " is open in a running reader, which writes it when it closes the book");
        return kFailed;
    case CZipArchive::ReadOnlyReason::JournalOfAnotherFile:
        Err("qvxtool: the journaled changes belong to " + archive.JournalOwner() + ", of which " + path +
            " is a copy; commit that file");
        return kFailed;
    case CZipArchive::ReadOnlyReason::JournalUnreadable:
        Err("qvxtool: the journal of " + path + " cannot be read (" + archive.JournalProblem() +
            "); nothing is written until it can");
        return kFailed;
    default:
        Err("qvxtool: " + path + " cannot be written");
        return kFailed;
    }
    // Read before Close, because Close writes the pending changes and the count is needed for the
    // message afterwards.
    const int changes = archive.PendingChangeCount();
    // This is the step that writes the package. When it fails, the message says the changes are
    // still journaled only if the archive reports so.
    if (!archive.Close())
    {
        Err("qvxtool: writing " + path + " failed: " + archive.LastError() +
            (archive.PendingChangesJournaled() ? " (the changes stay journaled)" : ""));
        return kFailed;
    }
    Out(QString("committed %1 change%2").arg(changes).arg(changes == 1 ? "" : "s"));
    return kDone;
}

int RunJournalList()
{
    // With no journals the loop prints nothing and the command still succeeds.
    for (const CPackageJournal::Info& info : CPackageJournal::List())
    {
        QStringList entries;
        for (const QString& entry : info.changedEntries)
            entries.append(JsonString(entry));
        // The tests run left to right, so a fingerprint is taken only for a readable journal that
        // names a package. A package whose fingerprint differs from the recorded one counts as not
        // present, even if a file exists at that path.
        const bool present = info.readable && !info.packagePath.isEmpty() &&
                             PackageFingerprint::Of(info.packagePath) == info.fingerprint;
        const QDateTime expires = info.lastSeen.addDays(CPackageJournal::kExpiryDays);
        // Each arg call fills the lowest markers left: the four strings take %1 to %4, the count
        // %5 and the last three %6 to %8. The calls must keep that order. String values have no
        // quotes in the format, so they have to go through JsonString.
        Out(QString("{\"journal\":%1,\"package\":%2,\"present\":%3,\"readable\":%4,\"changes\":%5,"
                    "\"entries\":[%6],\"lastSeen\":%7,\"expires\":%8}")
                .arg(JsonString(info.journalPath), JsonString(info.packagePath), present ? "true" : "false",
                     info.readable ? "true" : "false")
                .arg(info.changedEntries.size())
                .arg(entries.join(','), JsonString(info.lastSeen.toString(Qt::ISODate)),
                     JsonString(expires.toString(Qt::ISODate))));
    }
    return kDone;
}
