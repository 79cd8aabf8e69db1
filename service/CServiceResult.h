#pragma once
#include <QString>

// The service's result document: why a request was refused.
class CServiceResult
{
public:
    // False at once for an empty text; otherwise reads "/result/head", "/result/body" and
    // "/result/verb" and answers true when all three were there. A document that is not XML or
    // lacks a node shows "解释服务器返回结果失败" through CUserPrompt (callable from a worker:
    // the prompt in force decides how it reaches the screen).
    bool Parse(const QString& text);

    int verb = 0;
    QString body;
    int code = 0;
};

// The message for the code of a refused borrow request; empty for 208 and 302 (a login is due).
QString BorrowRefusalText(int code);
