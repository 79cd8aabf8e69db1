#pragma once
#include <QString>
#include <QStringList>

// The command line. Switches begin with "-" (every absolute path begins with "/" here): "-burl"
// and "-lurl" take the next parameter as their value, "-t" a number; "-p", "-pt", "-dde",
// "-unregister" (or "-unregserver"), "-embedding", "-automation" are the standard ones; "--help"
// (or "-h") asks for the usage and "-v" echoes the log to standard error. Any other switch is
// refused. The first other parameter is the file; after "-pt" the next three are printer, driver
// and port.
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
    // The usage text "--help" prints.
    static QString Usage();
    // True for the switches that ask for the usage, as given on the command line ("--help", "-h").
    static bool IsHelpArgument(const QString& argument);

    ShellCommand m_nShellCommand = FileNew;
    QString m_strFileName;
    QString m_strPrinterName;
    QString m_strDriverName;
    QString m_strPortName;
    bool m_bRunEmbedded = false;
    bool m_bRunAutomated = false;
    bool m_bHelp = false;
    bool m_bVerbose = false;
    // The first switch that is none of the above, with its "-"; empty when there was none.
    QString m_strUnknownSwitch;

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
