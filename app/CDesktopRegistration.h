#pragma once
#include <QString>

// The per-user desktop registration: a desktop entry for the program with open and print
// actions, the MIME types of ".qvx" packages ("Reader.Document") and ".qvz" book descriptors
// ("ZIDEVEV", "QVX EBOOK") with their icons, and the program as their default application
// unless another program already is. Files are written only when missing or different; every
// failure is ignored. All under the user's data and configuration folders.
class CDesktopRegistration
{
public:
    static constexpr const char* kDocumentType = "application/x-qvx-reader-document";
    static constexpr const char* kDescriptorType = "application/x-qvx-zidevev";
    static constexpr const char* kDesktopFile = "qvx-reader.desktop";

    static void Register(const QString& programPath);
    // Removes what Register wrote; another program's association stays.
    static void Unregister();

    static QString DesktopEntry(const QString& programPath);
    static QString MimePackage();
    // mimeapps.list text with the program as the default for both types where none is set.
    static QString WithDefaults(const QString& mimeapps);
    // mimeapps.list text with the program's default entries removed.
    static QString WithoutDefaults(const QString& mimeapps);

    static QString DataFolder();
    static QString ConfigFolder();
};
