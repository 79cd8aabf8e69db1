#pragma once
#include <QString>

// A file made from outside input (a downloaded package) that replaces its name in a folder only
// when complete, and never writes outside that folder: the bytes go to a new temporary file in
// the folder (O_EXCL | O_NOFOLLOW), which renameat then puts in the name's place within the same
// folder, replacing a link as a name and never following it. A name held by a symbolic link or
// by anything but a regular file is refused, when opening and again just before the rename.
// One thread at a time.
class CFolderFile
{
public:
    enum Status
    {
        Ok,
        NotRegular,  // a symbolic link, a folder, a device ... holds the name
        NotWritable, // a regular file is there that may not be written
        Failed       // the folder cannot be opened, the temporary file not made, a write failed
    };

    CFolderFile() = default;
    ~CFolderFile();
    CFolderFile(const CFolderFile&) = delete;
    CFolderFile& operator=(const CFolderFile&) = delete;

    // Checks name in folder and opens the temporary file; name is a single file name.
    Status Open(const QString& folder, const QString& name);
    bool IsOpen() const { return m_fd >= 0; }
    bool Write(const char* data, qint64 size);
    // The temporary file's descriptor (for writing back early), or -1.
    int Handle() const { return m_fd; }
    // Syncs the temporary file and renames it over the name; on anything but Ok it is removed.
    Status Commit();
    // Removes the temporary file; the name keeps what it held.
    void Discard();

    // The full path of the name, for messages.
    QString TargetPath() const { return m_folder + '/' + m_name; }

private:
    Status CheckTarget() const;

    QString m_folder;
    QString m_name;
    QByteArray m_tempName;
    int m_dirFd = -1;
    int m_fd = -1;
};
