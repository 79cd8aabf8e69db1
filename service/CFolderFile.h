#pragma once
#include <QString>
#include <memory>

// A file made from outside input (a downloaded package) that replaces its name in a folder only
// when complete, and never writes outside that folder: the bytes go to a new temporary file in
// the folder (O_EXCL | O_NOFOLLOW), which renameat then puts in the name's place within the same
// folder, replacing a link as a name and never following it. A name held by a symbolic link or
// by anything but a regular file is refused, when opening and again just before the rename.
// Once a few megabytes are written, a thread of the file's own starts writing them to the disk
// while more arrive, so the sync before the rename waits only for the last of them and the
// writer never waits for the disk. One thread at a time.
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

    CFolderFile();
    ~CFolderFile();
    CFolderFile(const CFolderFile&) = delete;
    CFolderFile& operator=(const CFolderFile&) = delete;

    // Checks name in folder and opens the temporary file; name is a single file name.
    Status Open(const QString& folder, const QString& name);
    bool IsOpen() const { return m_fd >= 0; }
    bool Write(const char* data, qint64 size);
    // Syncs the temporary file, renames it over the name and syncs the folder; on anything but
    // Ok before the rename it is removed. Failed after the rename means the folder could not be
    // synced: the name holds the new file, but a crash may still lose it.
    Status Commit();
    // Removes the temporary file; the name keeps what it held.
    void Discard();

    // The full path of the name, for messages.
    QString TargetPath() const { return m_folder + '/' + m_name; }

private:
    class WriteBack;

    Status CheckTarget() const;
    // Ends the early write-back; before the descriptor is synced or closed.
    void StopWriteBack();

    QString m_folder;
    QString m_name;
    QByteArray m_tempName;
    int m_dirFd = -1;
    int m_fd = -1;
    qint64 m_size = 0;   // bytes written
    qint64 m_posted = 0; // what the write-back was last told
    std::unique_ptr<WriteBack> m_writeBack;
};
