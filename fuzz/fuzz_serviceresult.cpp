// The service's result document comes from any server a reader is sent to. Beyond not crashing:
// an empty text is refused without a message, and a document that reads has all three nodes.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdlib>
#include <pugixml.hpp>

#include "base/CUserPrompt.h"
#include "service/CServiceResult.h"

namespace
{
class CCountingPrompt final : public CUserPrompt
{
public:
    void Message(const QString&) override { ++shown; }
    bool YesNo(const QString&) override { return false; }
    bool OkCancel(const QString&) override { return false; }
    int shown = 0;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CCountingPrompt prompt;
    CUserPrompt::Install(&prompt);
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    CServiceResult result;
    const bool ok = result.Parse(text);
    CUserPrompt::Install(nullptr);
    if (text.isEmpty() && (ok || prompt.shown))
        abort();
    // Either a reading or exactly one "解释服务器返回结果失败", never both.
    if (!text.isEmpty() && ok == (prompt.shown == 1))
        abort();
    if (ok)
    {
        pugi::xml_document doc;
        const QByteArray utf8 = text.toUtf8();
        doc.load_buffer(utf8.constData(), size_t(utf8.size()), pugi::parse_default,
                        pugi::encoding_utf8);
        if (!doc.select_node("/result/head") || !doc.select_node("/result/body") ||
            !doc.select_node("/result/verb"))
            abort();
    }
    return 0;
}
