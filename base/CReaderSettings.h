#pragma once
#include <QString>
#include <memory>

class QSettings;

// The reader's per-user profile: one group per section, the same entries, forms and defaults in
// every run. Strings are stored as text, viewing numbers as decimal text. Backed by QSettings in
// INI form, organisation "澄页书馆", application "澄页阅读器". GUI thread only.
class CReaderSettings
{
public:
    static QString GetProfileString(const QString& section, const QString& entry,
                                    const QString& defaultValue = {});
    static void WriteProfileString(const QString& section, const QString& entry, const QString& value);
    static int GetProfileInt(const QString& section, const QString& entry, int defaultValue);
    static void WriteProfileInt(const QString& section, const QString& entry, int value);

    // Viewing settings, read with the decimal rule (blanks and a sign, up to the first other
    // character, no digits give 0).
    static int FlipSpeed();   // "FlipSpeed"/"Path", default "1"
    static int ScrollSpeed(); // "ScrollSpeed"/"Path", default "10"
    static int RotateDir();   // "RotateDir"/"Path", default "0": 0 counter-clockwise, else clockwise
    // "ZoomStep"/"Path" compared as text: "1" (the default) gives choice 1 (20 %), anything else 0.
    static int ZoomStepChoice();
    static void WriteFlipSpeed(int seconds);
    static void WriteScrollSpeed(int pixels);
    static void WriteRotateDir(int dir);
    static void WriteZoomStepChoice(int choice);

    static bool BackgroundEnabled(); // "BackGround"/"Set", default 1
    static void WriteBackgroundEnabled(bool on);
    static bool NightMode(); // "View"/"Night", default 0
    static void WriteNightMode(bool on);
    // "BackGround"/"Path", default "": the paper under the pages, answered as an absolute path.
    // A file of the data folder is stored relative to it, the bundled paper as "default", so the
    // installed program, a moved clone and the build tree each find their own; any other file is
    // stored as given.
    static QString BackgroundPath();
    static void WriteBackgroundPath(const QString& path);
    // The stored form of path / the path a stored value names, for the data folder dataFolder
    // (which may be empty: nothing is then relative) and its bundled file defaultName.
    static QString ToStoredDataPath(const QString& path, const QString& dataFolder, const QString& defaultName);
    static QString FromStoredDataPath(const QString& stored, const QString& dataFolder, const QString& defaultName);

    // "SaveBookPath"/"Path", default DefaultBookFolder(); never ends with a separator.
    static QString BookFolder();
    static void WriteBookFolder(const QString& folder);
    // The folder to keep books in: the stored one while it exists, else the default one (created).
    // The profile is not written, so a folder on a medium that is away comes back with it.
    static QString UsableBookFolder();
    static QString BrowseFolder(); // "Action"/"Path", default "/" (the root stands for "c:\")
    static void WriteBrowseFolder(const QString& folder);
    static QString WindowPos();    // "Settings"/"WindowPos", empty when absent
    static void WriteWindowPos(const QString& text);

    // The text whose digest is the guest account's password: "GuestPassword"/"Path", default
    // "guest".
    static QString GuestPassword();
    static void WriteGuestPassword(const QString& text);
    // The profile itself, for stores that keep groups of their own in it. Any thread.
    static std::unique_ptr<QSettings> OpenProfile();

    // The documents folder + "ZidEvevs", created when missing (errors ignored).
    static QString DefaultBookFolder();
    // The program's data folder: the system-wide setting "path" when present, else
    // <prefix>/share/qvx-reader found relative to the executable (QVX_DATA_DIR overrides both,
    // for tests). Empty when none of them exists.
    static QString InstallFolder();
    // The install folder + "background.jpg".
    static QString DefaultBackground();
};
