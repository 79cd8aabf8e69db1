#include "service/CServiceResult.h"

#include <limits>
#include <pugixml.hpp>

#include "base/CUserPrompt.h"
#include "service/ServiceReply.h"

namespace
{
// Only the leading number counts: "205 x" gives 205, and a text without digits gives 0.
int ReadCode(const char* text)
{
    const qint64 value = ServiceReply::LeadingDecimal(QByteArray(text).toLower());
    // A huge number is no code the reader knows; clamp so it stays one.
    if (value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min())
        return -1;
    return int(value);
}

bool Fail()
{
    CUserPrompt::Current().Message("解释服务器返回结果失败");
    return false;
}
} // namespace

bool CServiceResult::Parse(const QString& text)
{
    if (text.isEmpty())
        return false;
    pugi::xml_document doc;
    const QByteArray utf8 = text.toUtf8();
    if (!doc.load_buffer(utf8.constData(), size_t(utf8.size()), pugi::parse_default,
                         pugi::encoding_utf8))
        return Fail();
    const pugi::xml_node head = doc.select_node("/result/head").node();
    // Only a missing node fails. One that is present but empty passes: head or verb then reads as
    // 0, body as an empty text.
    if (!head)
        return Fail();
    code = ReadCode(head.text().get());
    const pugi::xml_node bodyNode = doc.select_node("/result/body").node();
    if (!bodyNode)
        return Fail();
    body = QString::fromUtf8(bodyNode.text().get());
    const pugi::xml_node verbNode = doc.select_node("/result/verb").node();
    if (!verbNode)
        return Fail();
    verb = ReadCode(verbNode.text().get());
    return true;
}

QString BorrowRefusalText(int code)
{
    switch (code)
    {
    case 203:
        return "找不到这本书，请与管理员联系";
    case 205:
        return "该书已经被借完，请稍后再借";
    case 206:
        return "您的借阅配额已经用完，现在不能借阅";
    case 207:
        return "无效的借阅方式";
    case 208:
    case 302:
        return {};
    case 401:
        return "发生系统错误，请稍后再来";
    default:
        return "未知错误";
    }
}
