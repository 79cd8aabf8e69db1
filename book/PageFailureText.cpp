/*
 * Maps a failure code to a Chinese sentence holding the page number; two codes have their own
 * wording, others share a pattern ending in a reason or the bare code.
 */
#include "book/PageFailureText.h"

QString PageFailureText(int code, int page)
{
    const char* reason = nullptr;
    switch (code)
    {
    case -5: return QString::fromUtf8("此页已加密，无法显示（第 %1 页）").arg(page);
    case -2: return QString::fromUtf8("此页太大，无法显示（第 %1 页）").arg(page);
    case -1: reason = "图像格式无法识别"; break;
    case -3: reason = "图像数据已损坏"; break;
    case -4: reason = "PDF 页面数据无法解释"; break;
    default: return QString::fromUtf8("此页已损坏，无法显示（第 %1 页）：代码 %2").arg(page).arg(code);
    }
    return QString::fromUtf8("此页已损坏，无法显示（第 %1 页）：%2").arg(page).arg(QString::fromUtf8(reason));
}
