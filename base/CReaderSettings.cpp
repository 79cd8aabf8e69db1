#include "base/CReaderSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "base/TextNumber.h"

namespace
{
const QString kOrganisation = QString::fromUtf8("澄页书馆");
const QString kApplication = QString::fromUtf8("澄页阅读器");
const QString kBackgroundFile = QStringLiteral("background.jpg");
// The stored name of a setting's bundled file.
const QString kDefaultDataFile = QStringLiteral("default");

// The profile names users, services and books: its folder is kept 0700 and the file 0600 (a
// rewrite keeps the file's permissions), checked once a process.
void KeepProfilePrivate()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const QString file =
            QSettings(QSettings::IniFormat, QSettings::UserScope, kOrganisation, kApplication).fileName();
        const QString folder = QFileInfo(file).absolutePath();
        QDir().mkpath(folder);
        ::chmod(QFile::encodeName(folder).constData(), 0700);
        // A profile made now starts 0600; the rewrites keep that.
        const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0)
        {
            ::fchmod(fd, 0600);
            ::close(fd);
        }
    });
}

QSettings Profile()
{
    KeepProfilePrivate();
    return QSettings(QSettings::IniFormat, QSettings::UserScope, kOrganisation, kApplication);
}

QString ReadText(const QString& section, const QString& fallback)
{
    return CReaderSettings::GetProfileString(section, "Path", fallback);
}

int ReadNumber(const QString& section, const QString& fallback)
{
    return ReadDecimal(ReadText(section, fallback));
}

void WriteNumber(const QString& section, int value)
{
    CReaderSettings::WriteProfileString(section, "Path", QString::asprintf("%d", value));
}
} // namespace

QString CReaderSettings::GetProfileString(const QString& section, const QString& entry,
                                          const QString& defaultValue)
{
    const QVariant value = Profile().value(section + "/" + entry);
    return value.isValid() ? value.toString() : defaultValue;
}

void CReaderSettings::WriteProfileString(const QString& section, const QString& entry,
                                         const QString& value)
{
    QSettings profile = Profile();
    profile.setValue(section + "/" + entry, value);
}

int CReaderSettings::GetProfileInt(const QString& section, const QString& entry, int defaultValue)
{
    const QVariant value = Profile().value(section + "/" + entry);
    return value.isValid() ? ReadDecimal(value.toString()) : defaultValue;
}

void CReaderSettings::WriteProfileInt(const QString& section, const QString& entry, int value)
{
    QSettings profile = Profile();
    profile.setValue(section + "/" + entry, value);
}

int CReaderSettings::FlipSpeed() { return ReadNumber("FlipSpeed", "1"); }
int CReaderSettings::ScrollSpeed() { return ReadNumber("ScrollSpeed", "10"); }
int CReaderSettings::RotateDir() { return ReadNumber("RotateDir", "0"); }
int CReaderSettings::ZoomStepChoice() { return ReadText("ZoomStep", "1") == "1" ? 1 : 0; }
void CReaderSettings::WriteFlipSpeed(int seconds) { WriteNumber("FlipSpeed", seconds); }
void CReaderSettings::WriteScrollSpeed(int pixels) { WriteNumber("ScrollSpeed", pixels); }
void CReaderSettings::WriteRotateDir(int dir) { WriteNumber("RotateDir", dir); }
void CReaderSettings::WriteZoomStepChoice(int choice) { WriteNumber("ZoomStep", choice); }

bool CReaderSettings::BackgroundEnabled() { return GetProfileInt("BackGround", "Set", 1) != 0; }
void CReaderSettings::WriteBackgroundEnabled(bool on) { WriteProfileInt("BackGround", "Set", on ? 1 : 0); }
bool CReaderSettings::NightMode() { return GetProfileInt("View", "Night", 0) != 0; }
void CReaderSettings::WriteNightMode(bool on) { WriteProfileInt("View", "Night", on ? 1 : 0); }
QString CReaderSettings::ToStoredDataPath(const QString& path, const QString& dataFolder, const QString& defaultName)
{
    if (path.isEmpty() || dataFolder.isEmpty() || QDir::isRelativePath(path))
        return path;
    const QString relative = QDir(dataFolder).relativeFilePath(QDir::cleanPath(path));
    if (relative.startsWith("../") || relative == ".." || QDir::isAbsolutePath(relative))
        return path;
    return relative == defaultName ? kDefaultDataFile : relative;
}

QString CReaderSettings::FromStoredDataPath(const QString& stored, const QString& dataFolder,
                                            const QString& defaultName)
{
    if (stored.isEmpty() || QDir::isAbsolutePath(stored))
        return stored;
    // A relative value names a file of the data folder; with none, there is nothing it can name.
    if (dataFolder.isEmpty())
        return {};
    return QDir::cleanPath(QDir(dataFolder).filePath(stored == kDefaultDataFile ? defaultName : stored));
}

QString CReaderSettings::BackgroundPath()
{
    return FromStoredDataPath(ReadText("BackGround", ""), InstallFolder(), kBackgroundFile);
}

void CReaderSettings::WriteBackgroundPath(const QString& path)
{
    WriteProfileString("BackGround", "Path", ToStoredDataPath(path, InstallFolder(), kBackgroundFile));
}

QString CReaderSettings::BookFolder()
{
    QString folder = ReadText("SaveBookPath", QString());
    if (folder.isEmpty())
        folder = DefaultBookFolder();
    while (folder.size() > 1 && folder.endsWith('/'))
        folder.chop(1);
    return folder;
}

void CReaderSettings::WriteBookFolder(const QString& folder)
{
    WriteProfileString("SaveBookPath", "Path", folder);
}

QString CReaderSettings::UsableBookFolder()
{
    const QString folder = BookFolder();
    return QFileInfo(folder).isDir() ? folder : DefaultBookFolder();
}

QString CReaderSettings::BrowseFolder() { return ReadText("Action", "/"); }
void CReaderSettings::WriteBrowseFolder(const QString& folder)
{
    WriteProfileString("Action", "Path", folder);
}
QString CReaderSettings::WindowPos() { return GetProfileString("Settings", "WindowPos", QString()); }
void CReaderSettings::WriteWindowPos(const QString& text)
{
    WriteProfileString("Settings", "WindowPos", text);
}

QString CReaderSettings::DefaultBookFolder()
{
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.endsWith('/'))
        documents += '/';
    const QString folder = documents + "ZidEvevs";
    QDir().mkpath(folder);
    return folder;
}

QString CReaderSettings::InstallFolder()
{
    const QString forced = qEnvironmentVariable("QVX_DATA_DIR");
    if (!forced.isEmpty())
        return forced;
    // The system-wide setting stands for the installer's machine key.
    QSettings system(QSettings::IniFormat, QSettings::SystemScope, kOrganisation, kApplication);
    const QString recorded = system.value("path").toString();
    if (!recorded.isEmpty())
        return recorded;
    if (!QCoreApplication::instance())
        return {};
    const QDir bin(QCoreApplication::applicationDirPath());
    const QString data = QDir::cleanPath(bin.absoluteFilePath("../share/qvx-reader"));
    return QFileInfo(data).isDir() ? data : QString();
}

QString CReaderSettings::DefaultBackground()
{
    QString folder = InstallFolder();
    if (folder.isEmpty())
        return {};
    if (!folder.endsWith('/'))
        folder += '/';
    return folder + kBackgroundFile;
}

QString CReaderSettings::GuestPassword()
{
    return GetProfileString("GuestPassword", "Path", "guest");
}

void CReaderSettings::WriteGuestPassword(const QString& text)
{
    WriteProfileString("GuestPassword", "Path", text);
}

std::unique_ptr<QSettings> CReaderSettings::OpenProfile()
{
    KeepProfilePrivate();
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, kOrganisation, kApplication);
}
