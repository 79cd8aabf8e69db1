// The remote archive reads whatever a server sends. The input is a script and a package: the
// first 8 bytes decide, one request each, how the reply is bent (honest, the wrong Content-Range,
// a short or long body, a 200 with the whole body, a dropped connection, another total), the
// rest is the package the server holds. The archive is opened and a few entries read. Beyond
// not crashing: what the archive returns as an entry's bytes is what libzip reads from the same
// package held in memory whole.
#include <QByteArray>
#include <QStandardPaths>
#include <cstdint>
#include <cstdlib>
#include <zip.h>

#include "book/platform/COnlineZipArchive.h"
#include "log/CLog.h"

namespace
{
constexpr int kScript = 8;

class CScriptedTransport : public COnlineRangeTransport
{
public:
    CScriptedTransport(QByteArray script, QByteArray package) : m_script(std::move(script)), m_package(std::move(package))
    {
    }
    Reply Fetch(qint64 from, qint64 length) override
    {
        const quint8 c = quint8(m_script.at(m_calls++ % m_script.size()));
        const qint64 size = m_package.size();
        Reply reply;
        if (from < 0)
        {
            length = std::min(-from, size);
            from = size - length;
        }
        const qint64 bend = c >> 3; // 0..31
        switch (c & 7)
        {
        case 4:
            reply.transportError = true;
            reply.errorText = "dropped";
            return reply;
        case 3:
            reply.status = 200;
            reply.body = m_package.mid(from, length);
            reply.wholeLength = size;
            return reply;
        case 5:
            reply.status = int(bend) % 2 ? 404 : 500;
            return reply;
        default: break;
        }
        reply.status = 206;
        qint64 first = from, last = from + length - 1, total = size;
        if ((c & 7) == 1)
            first += bend - 16;
        if ((c & 7) == 6)
            total += bend - 16;
        reply.contentRange = "bytes " + QByteArray::number(first) + "-" + QByteArray::number(last) + "/" +
                             QByteArray::number(total);
        reply.body = m_package.mid(from, length);
        if ((c & 7) == 2)
            reply.body.chop(bend + 1);
        if ((c & 7) == 7)
            reply.body.append(QByteArray(int(bend), 'x'));
        return reply;
    }
    std::unique_ptr<COnlineRangeTransport> Clone() const override
    {
        return std::make_unique<CScriptedTransport>(m_script, m_package);
    }

private:
    QByteArray m_script, m_package;
    int m_calls = 0;
};

// The entry as libzip reads it from the whole package in memory; false when it cannot.
bool Reference(const QByteArray& package, const char* name, QByteArray& out)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(package.constData(), zip_uint64_t(package.size()), 0, &error);
    zip_t* zip = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    bool ok = false;
    if (zip)
    {
        zip_stat_t st;
        const zip_int64_t index = zip_name_locate(zip, name, ZIP_FL_ENC_GUESS);
        if (index >= 0 && zip_stat_index(zip, zip_uint64_t(index), 0, &st) == 0 && st.size <= 64 * 1024 * 1024)
        {
            if (zip_file_t* file = zip_fopen_index(zip, zip_uint64_t(index), 0))
            {
                out = QByteArray(qsizetype(st.size), Qt::Uninitialized);
                ok = zip_fread(file, out.data(), st.size) == zip_int64_t(st.size);
                zip_fclose(file);
            }
        }
        zip_discard(zip);
    }
    else if (source)
        zip_source_free(source);
    zip_error_fini(&error);
    return ok;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    QStandardPaths::setTestModeEnabled(true);
    CLog::Instance().SetThreshold(-1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < kScript + 22 || size > 4 * 1024 * 1024)
        return 0;
    const QByteArray script(reinterpret_cast<const char*>(data), kScript);
    const QByteArray package(reinterpret_cast<const char*>(data) + kScript, qsizetype(size - kScript));
    COnlineZipArchive archive;
    if (!archive.Open(std::make_unique<CScriptedTransport>(script, package)))
        return 0;
    static const char* const names[] = {"DOB.XML", "T00001_00.WQP", "A00001_00.WQP", "T00001_00.ANN",
                                        "BookMark.XML", "Z00001_00.WQP", "T00002_00.WQP"};
    for (const char* name : names)
    {
        QByteArray got;
        if (archive.ExtractFile(QString::fromLatin1(name), got) != 1)
            continue;
        QByteArray want;
        // Names are found ignoring case too; compare only exact hits.
        if (Reference(package, name, want) && got != want)
            abort();
    }
    if (auto copy = archive.Clone())
    {
        QByteArray got;
        copy->ExtractFile("DOB.XML", got);
    }
    return 0;
}
