// Response headers come from any server. Beyond not crashing: an announced length is -1 or
// within what a file holds, a cookie never carries a line break or exceeds 4096 bytes, and a
// descriptor name is empty or ends in ".qvz".
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdlib>

#include "service/ServiceReply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray headers(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qint64 length = ServiceReply::AnnouncedLength(headers);
    if (length < -1 || length > (qint64(1) << 50))
        abort();
    QString cookie = "unchanged";
    ServiceReply::TakeCookie(headers, cookie);
    if (cookie.size() > 4096 || cookie.contains('\r') || cookie.contains('\n'))
        abort();
    const QString name = ServiceReply::DescriptorFileName(headers);
    if (!name.isEmpty() && !name.endsWith(".qvz"))
        abort();
    (void)ServiceReply::IsRefused(headers);
    (void)ServiceReply::LeadingDecimal(headers);
    return 0;
}
