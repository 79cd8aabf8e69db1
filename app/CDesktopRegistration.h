#pragma once
#include <QString>
#include <QStringList>

// The per-user desktop registration of a program run from a build folder: a desktop entry with
// open and print actions, the MIME types of the book packages (".qvx", ".hvx", ".kvx") and of
// ".qvz" book descriptors with their icons, and the program as their default application unless
// another program already is. An installed program (its prefix holds the system entry, which the
// package or `cmake --install` put there with the MIME types) writes nothing for its user. Files
// are written only when missing or different, so a build folder registers once and again only
// when its path changed; every failure is ignored. All under the user's data and configuration
// folders.
class CDesktopRegistration
{
public:
    static constexpr const char* kDocumentType = "application/x-qvx-reader-document";
    static constexpr const char* kPlainPackageType = "application/x-qvx-hvx";
    static constexpr const char* kPdfPackageType = "application/x-qvx-kvx";
    static constexpr const char* kDescriptorType = "application/x-qvx-zidevev";
    // The four types, packages first.
    static QStringList MimeTypes();
    static constexpr const char* kDesktopFile = "qvx-reader.desktop";

    // Registers programPath for the user unless it is installed; an installed program only takes
    // away a per-user entry of ours whose program has gone (it would hide the system entry).
    static void Register(const QString& programPath);
    // Whether programPath is an installed program: <prefix>/bin/PROGRAM with the system entry in
    // <prefix>/share/applications.
    static bool IsInstalled(const QString& programPath);
    // Removes what Register wrote; another program's association stays.
    static void Unregister();

    static QString DesktopEntry(const QString& programPath);
    static QString MimePackage();
    // mimeapps.list text with the program as the default for each type where none is set.
    static QString WithDefaults(const QString& mimeapps);
    // mimeapps.list text with the program's default entries removed.
    static QString WithoutDefaults(const QString& mimeapps);

    static QString DataFolder();
    static QString ConfigFolder();
};
