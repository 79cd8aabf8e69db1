/*
 * Adds the program to a user's desktop by writing files below the data and configuration folders,
 * and takes them away again. Register first asks IsInstalled: an installed program only clears out
 * a stale per-user entry, while another one writes its entry, MIME package and icons and then
 * merges itself into mimeapps.list. The text of these files is built apart from the writing, which
 * goes through WriteIfDifferent. No state is held between calls, so what is on disk decides what
 * is done.
 */
#include "app/CDesktopRegistration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>

#include "log/CLog.h"

namespace
{
// A path without special characters is returned bare; one with a space comes back in double
// quotes. EntryProgram undoes this, so the two must change together.
QString ExecQuoted(const QString& path)
{
    static const QString special = " \t\n\"'\\><~|&;$*?#()`";
    for (QChar c : path)
        if (special.contains(c))
        {
            QString quoted = path;
            // Backslashes are doubled first; done later, the ones put before quotes, backticks and
            // dollars would be doubled too.
            quoted.replace("\\", "\\\\").replace("\"", "\\\"").replace("`", "\\`").replace("$", "\\$");
            return '"' + quoted + '"';
        }
    return path;
}

// A file that is missing or can't be opened reads as empty.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writes when the content differs; answers whether it wrote.
bool WriteIfDifferent(const QString& path, const QByteArray& content)
{
    // Existence is tested apart from content, because ReadAll gives the same empty bytes for a
    // missing file as for an empty one.
    if (QFile::exists(path) && ReadAll(path) == content)
        return false;
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The content goes to a temporary file that replaces the old one at commit, so a failed write
    // leaves the old file whole.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(content);
    return f.commit();
}

QByteArray ResourceBytes(const QString& name)
{
    return ReadAll(":/qvx/icons/" + name);
}

void RunQuietly(const QString& program, const QStringList& args)
{
    // A tool that isn't on the PATH is skipped; a found one is started without waiting for its
    // result.
    const QString exe = QStandardPaths::findExecutable(program);
    if (!exe.isEmpty())
        QProcess::startDetached(exe, args);
}

const char* const kSection = "[Default Applications]";

// The names must match those Register writes, or icons stay behind.
void RemoveIcons(const QString& data)
{
    const QString icons = data + "/icons/hicolor/scalable/";
    QFile::remove(icons + "apps/qvx-reader.svg");
    QFile::remove(icons + "mimetypes/application-x-qvx-reader-document.svg");
    QFile::remove(icons + "mimetypes/application-x-qvx-zidevev.svg");
}
} // namespace

QString CDesktopRegistration::DataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString CDesktopRegistration::ConfigFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

QString CDesktopRegistration::DesktopEntry(const QString& programPath)
{
    // The same template the installation configures (res/qvx-reader.desktop.in).
    return QString::fromUtf8(ReadAll(":/qvx/qvx-reader.desktop.in"))
        .replace("@QVX_INSTALLED_PROGRAM@", ExecQuoted(programPath));
}

QString CDesktopRegistration::MimePackage()
{
    return QString::fromUtf8(ReadAll(":/qvx/qvx-reader.xml"));
}

QStringList CDesktopRegistration::MimeTypes()
{
    return {kDocumentType, kPlainPackageType, kPdfPackageType, kDescriptorType};
}

QString CDesktopRegistration::WithDefaults(const QString& mimeapps)
{
    // The empty piece after a final newline is dropped, since the return adds that newline again.
    // Empty text leaves no lines, so the result then starts with the section header.
    QStringList lines = mimeapps.split('\n');
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    qsizetype section = lines.indexOf(QString::fromLatin1(kSection));
    if (section < 0)
    {
        if (!lines.isEmpty() && !lines.constLast().isEmpty())
            lines.append(QString());
        lines.append(QString::fromLatin1(kSection));
        section = lines.size() - 1;
    }
    // end becomes the index of the next header, or the line count when the section is the last
    // one.
    qsizetype end = section + 1;
    while (end < lines.size() && !lines.at(end).startsWith('['))
        ++end;
    for (const QString& type : MimeTypes())
    {
        const QString key = type + '=';
        bool present = false;
        for (qsizetype i = section + 1; i < end; ++i)
            if (lines.at(i).startsWith(key))
                present = true; // ours or another program's: left as it is
        if (!present)
        {
            // With the section at 0 and the next header at 2, the first missing type goes in at 2,
            // end moves to 3 and the next one follows it, still ahead of that header.
            lines.insert(end, key + kDesktopFile + ';');
            ++end;
        }
    }
    return lines.join('\n') + '\n';
}

QString CDesktopRegistration::WithoutDefaults(const QString& mimeapps)
{
    QStringList lines = mimeapps.split('\n');
    for (const QString& type : MimeTypes())
    {
        // The whole line must be equal, in whatever section it stands; a line that also names
        // another program stays.
        const QString ours = type + '=' + kDesktopFile + ';';
        lines.removeAll(ours);
    }
    return lines.join('\n');
}

bool CDesktopRegistration::IsInstalled(const QString& programPath)
{
    // For /opt/q/bin/prog this looks for /opt/q/bin/../share/applications/qvx-reader.desktop.
    const QDir bin = QFileInfo(programPath).absoluteDir();
    return QFileInfo::exists(bin.absoluteFilePath(QString("../share/applications/") + kDesktopFile));
}

namespace
{
// The program a per-user entry of ours starts, or empty when the entry is not ours as written.
QString EntryProgram(const QString& entry)
{
    const QStringList lines = entry.split('\n');
    for (const QString& line : lines)
        if (line.startsWith("Exec=") && line.endsWith(" %f"))
        {
            // Cuts 5 characters of "Exec=" and 3 of " %f": "Exec=/a/b %f" has 12, so mid(5, 4)
            // gives "/a/b".
            QString program = line.mid(5, line.size() - 8);
            if (program.startsWith('"') && program.endsWith('"'))
                program = program.mid(1, program.size() - 2).replace("\\\"", "\"").replace("\\`", "`")
                              .replace("\\$", "$").replace("\\\\", "\\");
            // The entry is built again from the program found and compared whole, so one edited by
            // hand answers empty and Register leaves it alone.
            return CDesktopRegistration::DesktopEntry(program) == entry ? program : QString();
        }
    return {};
}
} // namespace

void CDesktopRegistration::Register(const QString& programPath)
{
    const QString data = DataFolder();
    if (data.isEmpty())
        return;
    if (IsInstalled(programPath))
    {
        CLog::Instance().LogString(2, QString("桌面登记：%1 已安装，不写个人登记").arg(programPath));
        const QString entry = data + "/applications/" + kDesktopFile;
        const QString program = EntryProgram(QString::fromUtf8(ReadAll(entry)));
        // A per-user entry whose program still runs is kept, even beside an installed one.
        if (!program.isEmpty() && !QFileInfo(program).isExecutable())
        {
            // The defaults in mimeapps.list name the entry's file, which is now the system one.
            QFile::remove(entry);
            const bool hadMime = QFile::remove(data + "/mime/packages/qvx-reader.xml");
            RemoveIcons(data);
            if (hadMime)
                RunQuietly("update-mime-database", {data + "/mime"});
        }
        return;
    }
    WriteIfDifferent(data + "/applications/" + kDesktopFile, DesktopEntry(programPath).toUtf8());
    // Remembered so that the MIME database is rebuilt only for a changed package, and after the
    // files are in place.
    const bool mimeChanged = WriteIfDifferent(data + "/mime/packages/qvx-reader.xml", MimePackage().toUtf8());
    const QString icons = data + "/icons/hicolor/scalable/";
    WriteIfDifferent(icons + "apps/qvx-reader.svg", ResourceBytes("app.svg"));
    WriteIfDifferent(icons + "mimetypes/application-x-qvx-reader-document.svg", ResourceBytes("doc-package.svg"));
    WriteIfDifferent(icons + "mimetypes/application-x-qvx-zidevev.svg", ResourceBytes("doc-descriptor.svg"));
    const QString config = ConfigFolder();
    if (!config.isEmpty())
    {
        const QString list = config + "/mimeapps.list";
        const QString before = QString::fromUtf8(ReadAll(list));
        WriteIfDifferent(list, WithDefaults(before).toUtf8());
    }
    if (mimeChanged)
        RunQuietly("update-mime-database", {data + "/mime"});
}

void CDesktopRegistration::Unregister()
{
    const QString data = DataFolder();
    if (data.isEmpty())
        return;
    QFile::remove(data + "/applications/" + kDesktopFile);
    const bool hadMime = QFile::remove(data + "/mime/packages/qvx-reader.xml");
    RemoveIcons(data);
    const QString list = ConfigFolder() + "/mimeapps.list";
    if (QFile::exists(list))
    {
        const QString before = QString::fromUtf8(ReadAll(list));
        const QString after = WithoutDefaults(before);
        // Compared as text first: a list with none of our lines is left untouched, even if its
        // bytes would not survive the trip through QString.
        if (after != before)
            WriteIfDifferent(list, after.toUtf8());
    }
    if (hadMime)
        RunQuietly("update-mime-database", {data + "/mime"});
}
