/*
 * Installs and removes a reader's desktop entry, MIME package, icons and default-application lines
 * in the user's folders. Register builds the texts with DesktopEntry, MimePackage and WithDefaults
 * and hands them to WriteIfDifferent, so repeating it with the same program path leaves matching
 * files untouched. Unregister deletes the same paths and filters the list through WithoutDefaults,
 * so the file names in both methods must stay in step. The MIME database is refreshed last, and
 * only when its package file was really written or removed.
 */
#include "app/CDesktopRegistration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>

namespace
{
// A path without a reserved character is returned unquoted. Backslashes are doubled before the
// other replacements, since otherwise the backslashes those add would be doubled too: /opt/my $app
// becomes "/opt/my \$app", quotes included.
QString ExecQuoted(const QString& path)
{
    static const QString special = " \t\n\"'\\><~|&;$*?#()`";
    for (QChar c : path)
        if (special.contains(c))
        {
            QString quoted = path;
            quoted.replace("\\", "\\\\").replace("\"", "\\\"").replace("`", "\\`").replace("$", "\\$");
            return '"' + quoted + '"';
        }
    return path;
}

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened gives the same empty array as an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writes when the content differs; answers whether it wrote.
bool WriteIfDifferent(const QString& path, const QByteArray& content)
{
    // The existence test is needed because a missing file reads as empty and would otherwise count
    // as equal to empty content.
    if (QFile::exists(path) && ReadAll(path) == content)
        return false;
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write keeps the old content. A false result means either unchanged or failed.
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
    // The program is optional: if it is not on the PATH nothing starts, and if it is, the caller
    // does not wait for it.
    const QString exe = QStandardPaths::findExecutable(program);
    if (!exe.isEmpty())
        QProcess::startDetached(exe, args);
}

const char* const kSection = "[Default Applications]";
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
    const QString exe = ExecQuoted(programPath);
    // This form of arg fills all markers in one pass, so a %2 inside the program path is not
    // replaced again, and %f stays in the text as the field code for the opened file. The Icon
    // name must match the file that Register puts in apps.
    return QString("[Desktop Entry]\n"
                   "Type=Application\n"
                   "Name=澄页阅读器\n"
                   "GenericName=Reader\n"
                   "Comment=澄页书馆图书阅读器\n"
                   "Exec=%1 %f\n"
                   "Icon=qvx-reader\n"
                   "Terminal=false\n"
                   "MimeType=%2;%3;\n"
                   "Categories=Office;Viewer;\n"
                   "Actions=print;\n"
                   "\n"
                   "[Desktop Action print]\n"
                   "Name=打印\n"
                   "Exec=%1 -p %f\n")
        .arg(exe, QString::fromLatin1(kDocumentType), QString::fromLatin1(kDescriptorType));
}

QString CDesktopRegistration::MimePackage()
{
    return QString("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                   "  <mime-type type=\"%1\">\n"
                   "    <comment>Reader.Document</comment>\n"
                   "    <icon name=\"application-x-qvx-reader-document\"/>\n"
                   "    <glob pattern=\"*.qvx\"/>\n"
                   "  </mime-type>\n"
                   "  <mime-type type=\"%2\">\n"
                   "    <comment>QVX EBOOK</comment>\n"
                   "    <icon name=\"application-x-qvx-zidevev\"/>\n"
                   "    <glob pattern=\"*.qvz\"/>\n"
                   "  </mime-type>\n"
                   "</mime-info>\n")
        .arg(QString::fromLatin1(kDocumentType), QString::fromLatin1(kDescriptorType));
}

QString CDesktopRegistration::WithDefaults(const QString& mimeapps)
{
    QStringList lines = mimeapps.split('\n');
    // The empty piece after a final newline is dropped because the join at the end adds a newline
    // back. Empty input thus leaves no lines and ends up as the header and two entries.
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
    // With the header at 0, an entry at 1, a blank line at 2 and [Added Associations] at 3, end is
    // 3. Missing entries go in at 3 and then 4, just before the next header, so they still belong
    // to this section.
    qsizetype end = section + 1;
    while (end < lines.size() && !lines.at(end).startsWith('['))
        ++end;
    for (const char* type : {kDocumentType, kDescriptorType})
    {
        // The '=' keeps a longer type name with the same beginning from matching.
        const QString key = QString::fromLatin1(type) + '=';
        bool present = false;
        for (qsizetype i = section + 1; i < end; ++i)
            if (lines.at(i).startsWith(key))
                present = true; // ours or another program's: left as it is
        if (!present)
        {
            lines.insert(end, key + kDesktopFile + ';');
            ++end;
        }
    }
    return lines.join('\n') + '\n';
}

QString CDesktopRegistration::WithoutDefaults(const QString& mimeapps)
{
    QStringList lines = mimeapps.split('\n');
    for (const char* type : {kDocumentType, kDescriptorType})
    {
        // Only a whole line equal to the one WithDefaults adds is removed, in whatever section it
        // stands. A line that names further programs stays, as does the section header.
        const QString ours = QString::fromLatin1(type) + '=' + kDesktopFile + ';';
        lines.removeAll(ours);
    }
    return lines.join('\n');
}

void CDesktopRegistration::Register(const QString& programPath)
{
    const QString data = DataFolder();
    if (data.isEmpty())
        return;
    WriteIfDifferent(data + "/applications/" + kDesktopFile, DesktopEntry(programPath).toUtf8());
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
    // Started after the package is in place, because the tool builds its database from that
    // folder.
    if (mimeChanged)
        RunQuietly("update-mime-database", {data + "/mime"});
}

void CDesktopRegistration::Unregister()
{
    const QString data = DataFolder();
    if (data.isEmpty())
        return;
    QFile::remove(data + "/applications/" + kDesktopFile);
    // remove answers false for a missing file, so a second Unregister does not start the database
    // update again.
    const bool hadMime = QFile::remove(data + "/mime/packages/qvx-reader.xml");
    const QString icons = data + "/icons/hicolor/scalable/";
    QFile::remove(icons + "apps/qvx-reader.svg");
    QFile::remove(icons + "mimetypes/application-x-qvx-reader-document.svg");
    QFile::remove(icons + "mimetypes/application-x-qvx-zidevev.svg");
    const QString list = ConfigFolder() + "/mimeapps.list";
    if (QFile::exists(list))
    {
        const QString before = QString::fromUtf8(ReadAll(list));
        const QString after = WithoutDefaults(before);
        // Split and join give back the same text when no line was removed, so a list without our
        // entries is not written.
        if (after != before)
            WriteIfDifferent(list, after.toUtf8());
    }
    if (hadMime)
        RunQuietly("update-mime-database", {data + "/mime"});
}
