#pragma once
#include <QByteArray>
#include <QString>
#include <ctime>
#include <functional>
#include <sys/types.h>
#include <zip.h>

// A libzip source over an opened package file (reads through fd with pread). Its rewrite goes
// through a temporary file beside the package that we name ourselves, so that the commit marker
// can record the name before the file exists; the temporary is synced before it is renamed over
// the package, and the folder after. libzip owns the object once the source is created from it
// (ZIP_SOURCE_FREE deletes it).
struct CPackageFileSource
{
    int fd = -1; // owned
    QString path;
    qint64 size = 0;
    time_t mtime = 0;
    mode_t mode = 0644;
    std::function<void(const QString&)> beforeCreate; // gets the temporary's name before it exists
    std::function<void(const QString&)> beforeRename; // gets the complete, synced temporary

    CPackageFileSource();
    ~CPackageFileSource();
    CPackageFileSource(const CPackageFileSource&) = delete;
    CPackageFileSource& operator=(const CPackageFileSource&) = delete;

    static zip_int64_t Callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command);

private:
    void Rollback();
    zip_int64_t Fail(int code);
    zip_int64_t BeginWrite();
    zip_int64_t Read(void* data, zip_uint64_t length);
    zip_int64_t Write(const void* data, zip_uint64_t length);
    zip_int64_t CommitWrite();

    qint64 m_readPos = 0;
    QByteArray m_buffer; // read ahead from m_bufferStart
    qint64 m_bufferStart = 0;
    QString m_tempPath;
    int m_writeFd = -1;
    qint64 m_writeSize = 0;
    qint64 m_writePos = 0;
    zip_error_t m_error;
};
