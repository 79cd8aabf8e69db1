// The descriptor lookup of a "qvx-book:" link: the ".qvz" file the service names, fetched into
// the process's private scratch folder.
#include "document/CReaderDoc.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <fcntl.h>
#include <unistd.h>

#include "log/CLog.h"
#include "service/CServiceExchange.h"
#include "service/ServiceReply.h"

namespace
{
// The process's own scratch folder (0700): two running copies never meet in it.
const QTemporaryDir& ScratchFolder()
{
    static QTemporaryDir folder(QDir::tempPath() + "/qvx-reader-XXXXXX");
    return folder;
}

// A name the server chose may not leave the scratch folder.
bool SafeName(const QString& name)
{
    if (name.size() <= 4 || name.toUtf8().size() > 255 || name.contains("..") || name.startsWith('.'))
        return false;
    for (QChar c : name)
        if (c == '/' || c == '\\' || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    return true;
}

// Writes bytes as a new file at path, never through a link left there.
bool WriteNew(const QString& path, const QByteArray& bytes)
{
    const QByteArray name = QFile::encodeName(path);
    ::unlink(name.constData());
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    ::close(fd);
    return written;
}
} // namespace

bool CReaderDoc::GetTargetQVZ(const QString& address, QString& file)
{
    CFuncLog log("GetTargetQVZ:\t\t");
    CServiceExchange exchange(address, address);
    const CServiceExchange::Outcome outcome = exchange.Run(CServiceExchange::TextBody);
    if (outcome == CServiceExchange::TransportError)
        throw CInternetError(exchange.ErrorText().toStdString());
    if (outcome != CServiceExchange::Done)
    {
        log.LogString(2, QString("抛出异常%1").arg(exchange.Status()));
        return false;
    }
    const QString name = ServiceReply::DescriptorFileName(exchange.Headers());
    if (!SafeName(name) || !ScratchFolder().isValid())
        return false;
    const QString path = ScratchFolder().path() + "/" + name;
    // The body's lines are joined: line terminators are not written.
    QByteArray body = exchange.Body();
    body.replace("\r", "").replace("\n", "");
    if (!WriteNew(path, body))
        return false;
    file = path;
    return true;
}
