#pragma once
#include <QString>
#include <QStringList>

// The command line. Switches begin with "-" (every absolute path begins with "/" here): "-burl"
// and "-lurl" take the next parameter as their value, "-t" a number; "-p", "-pt", "-dde",
// "-unregister" (or "-unregserver"), "-embedding", "-automation" are the standard ones. The first
// other parameter is the file; after "-pt" the next three are printer, driver and port.
class CReaderCmdLineInfo
{
public:
    enum ShellCommand
    {
        FileNew,
        FileOpen,
        FilePrint,
        FilePrintTo,
        FileDDE,
        AppUnregister,
        FileNothing,
    };

    // Parses arguments without the program name.
    void ParseCommandLine(const QStringList& arguments);
    // One parameter; a switch arrives without its "-".
    void ParseParam(const QString& text, bool isSwitch, bool isLast);

    ShellCommand m_nShellCommand = FileNew;
    QString m_strFileName;
    QString m_strPrinterName;
    QString m_strDriverName;
    QString m_strPortName;
    bool m_bRunEmbedded = false;
    bool m_bRunAutomated = false;

    int m_nBurlState = 0; // 0 none, 1 value pending, 2 value taken
    QString m_strBurl;
    int m_nLurlState = 0;
    QString m_strLurl;
    int m_nNumber = 0;
    bool m_bNumberPending = false;

private:
    void ParseStandardSwitch(const QString& text);
    void ParseStandardParam(const QString& text);
    void ParseLast(bool isLast);
};
