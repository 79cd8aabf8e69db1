/*
 * Turns a failure code into a Chinese sentence, with a reason for the four listed codes and the
 * bare number for others.
 */
#include "book/PageFailureText.h"

QString PageFailureText(int code)
{
    const char* reason = nullptr;
    switch (code)
    {
    case -1:
        reason = "图像格式无法识别";
        break;
    case -2:
        reason = "图像太大";
        break;
    case -3:
        reason = "图像数据已损坏";
        break;
    case -4:
        reason = "PDF页面无法显示";
        break;
    default:
        return QString::fromUtf8("无法显示此页（代码 %1）").arg(code);
    }
    // The first arg fills %1, which leaves %2 for the code.
    return QString::fromUtf8("无法显示此页：%1（代码 %2）")
        .arg(QString::fromUtf8(reason))
        .arg(code);
}
