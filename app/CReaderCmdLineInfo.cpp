/*
 * Turns the argument list into one shell command and its operands, held in public fields for the
 * caller to act on. Arguments pass one at a time through ParseParam, which keeps pending states
 * between calls, so a switch decides what a later plain parameter means. The default command is
 * settled only at the last argument. Nothing is reset when a parse begins, so each command line
 * needs a fresh object.
 */
#include "app/CReaderCmdLineInfo.h"

#include "base/TextNumber.h"

void CReaderCmdLineInfo::ParseCommandLine(const QStringList& arguments)
{
    for (qsizetype i = 0; i < arguments.size(); ++i)
    {
        const QString& arg = arguments.at(i);
        // A lone "-" is too short to be a switch and goes on as a plain parameter.
        const bool isSwitch = arg.size() > 1 && arg.startsWith('-');
        ParseParam(isSwitch ? arg.mid(1) : arg, isSwitch, i + 1 == arguments.size());
    }
}

void CReaderCmdLineInfo::ParseParam(const QString& text, bool isSwitch, bool isLast)
{
    // Switches are sorted out before pending values, so a switch is never taken as a value. In
    // "-burl -p x", "-p" selects printing and x still becomes the burl value.
    if (isSwitch)
    {
        if (text == "burl")
        {
            m_nBurlState = 1;
            m_nLurlState = 0;
        }
        else if (text == "lurl")
        {
            m_nBurlState = 0;
            m_nLurlState = 1;
        }
        else if (text == "t")
        {
            m_bNumberPending = true;
        }
        else
        {
            ParseStandardSwitch(text);
        }
    }
    else if (m_nBurlState == 1)
    {
        m_strBurl = text;
        m_nBurlState = 2;
    }
    else if (m_nLurlState == 1)
    {
        m_strLurl = text;
        m_nLurlState = 2;
    }
    else if (m_bNumberPending)
    {
        m_nNumber = ReadDecimal(text);
        m_bNumberPending = false;
    }
    else
    {
        ParseStandardParam(text);
    }
    ParseLast(isLast);
}

// When several command switches are given the last one wins, but of the unknown ones the first is
// kept. The "-" cut off by ParseCommandLine is put back for the help test: "--help" arrives here
// as "-help".
void CReaderCmdLineInfo::ParseStandardSwitch(const QString& text)
{
    if (text.compare("pt", Qt::CaseInsensitive) == 0)
        m_nShellCommand = FilePrintTo;
    else if (text.compare("p", Qt::CaseInsensitive) == 0)
        m_nShellCommand = FilePrint;
    else if (text.compare("unregister", Qt::CaseInsensitive) == 0 ||
             text.compare("unregserver", Qt::CaseInsensitive) == 0)
        m_nShellCommand = AppUnregister;
    else if (text.compare("dde", Qt::CaseInsensitive) == 0)
        m_nShellCommand = FileDDE;
    else if (text.compare("embedding", Qt::CaseInsensitive) == 0)
        m_bRunEmbedded = true;
    else if (text.compare("automation", Qt::CaseInsensitive) == 0)
        m_bRunAutomated = true;
    else if (IsHelpArgument('-' + text))
        m_bHelp = true;
    else if (text == "v")
        m_bVerbose = true;
    else if (m_strUnknownSwitch.isEmpty())
        m_strUnknownSwitch = '-' + text;
}

bool CReaderCmdLineInfo::IsHelpArgument(const QString& argument)
{
    return argument == "--help" || argument == "-h" || argument == "-help";
}

QString CReaderCmdLineInfo::Usage()
{
    return QString::fromUtf8(
        "用法: qvx-reader [选项] [图书]\n"
        "澄页阅读器：打开图书包（.qvx .hvx .kvx）、图书信息文件（.qvz）或 qvx-book:// 链接。\n"
        "\n"
        "  --help, -h          显示本说明\n"
        "  -v                  日志同时写到标准错误输出（也可设 QVX_LOG=stderr）\n"
        "  -p 图书             用默认打印机打印图书打开时显示的页，然后退出（打印了返回 0）\n"
        "  -pt 图书 打印机 [驱动 端口]\n"
        "                      同上，用指定的打印机（驱动和端口不用）\n"
        "  -burl 值            记下图书地址，后面的图书参数原样交给文档\n"
        "  -lurl 值, -t 数字   接受并忽略\n"
        "  -unregister         删除文件类型登记后退出\n"
        "  -dde                启动后等待打开请求\n");
}

void CReaderCmdLineInfo::ParseStandardParam(const QString& text)
{
    if (m_strFileName.isEmpty())
        m_strFileName = text;
    else if (m_nShellCommand == FilePrintTo && m_strPrinterName.isEmpty())
        m_strPrinterName = text;
    else if (m_nShellCommand == FilePrintTo && m_strDriverName.isEmpty())
        m_strDriverName = text;
    else if (m_nShellCommand == FilePrintTo && m_strPortName.isEmpty())
        m_strPortName = text;
}

void CReaderCmdLineInfo::ParseLast(bool isLast)
{
    if (!isLast)
        return;
    // Only the default command turns into an open. "-p book" stays a print, and a run without a
    // file stays FileNew.
    if (m_nShellCommand == FileNew && !m_strFileName.isEmpty())
        m_nShellCommand = FileOpen;
}
