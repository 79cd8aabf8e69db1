#pragma once
#include <QLibrary>
#include <QString>
#include <QTranslator>
#include <memory>

#include "app/CMessageBoxPrompt.h"

class CMainFrame;
class CReaderDoc;
class CReaderDocManager;
class CReaderCmdLineInfo;

// The application: from process start until the main window is shown, and exit. Owns the
// document, the document manager and the main frame. Construct after QApplication.
class CReaderApp
{
public:
    CReaderApp();
    ~CReaderApp();

    // The start-up sequence over the command-line arguments (without the program name); false
    // ends the process (also after "-unregister" and printing, which end at once).
    bool InitInstance(const QStringList& arguments);
    int ExitInstance();
    // True when start-up finished its work and the process should end without an event loop.
    bool EndsAtOnce() const { return m_endsAtOnce; }
    // The process's exit status when start-up ends it: 2 after an unknown option, else 0.
    int ExitCode() const { return m_exitCode; }

    using AuxEntry = int (*)(const char* input, const char* output);
    AuxEntry GetAuxEntry() const { return m_auxEntry; }

    CReaderDoc* Doc() const { return m_doc.get(); }
    CMainFrame* Frame() const { return m_frame.get(); }
    CReaderDocManager* DocManager() const { return m_docManager.get(); }

    int m_nBurlState = 0;
    QString m_strBurl;
    int m_nNumber = 0;

private:
    void LoadAuxiliaryLibrary();
    bool ProcessShellCommand(const CReaderCmdLineInfo& info);

    CMessageBoxPrompt m_prompt;
    QTranslator m_qtTranslator;
    QLibrary m_auxLibrary;
    AuxEntry m_auxEntry = nullptr;
    std::unique_ptr<CReaderDoc> m_doc;
    std::unique_ptr<CReaderDocManager> m_docManager;
    std::unique_ptr<CMainFrame> m_frame;
    bool m_endsAtOnce = false;
    int m_exitCode = 0;
};
