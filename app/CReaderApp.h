#pragma once
#include <QLibrary>
#include <QString>
#include <QTranslator>
#include <memory>

class QObject;
class QThread;

#include "app/CMessageBoxPrompt.h"

class CMainFrame;
class CReaderDoc;
class CReaderDocManager;
class CReaderCmdLineInfo;
class CCommandLinePrint;

// The application: from process start until the main window is shown, and exit. Owns the
// document, the document manager and the main frame. Construct after QApplication.
class CReaderApp
{
public:
    CReaderApp();
    ~CReaderApp();

    // The start-up sequence over the command-line arguments (without the program name); false
    // ends the process (also after "-unregister", which ends at once). Printing from the command
    // line runs in the event loop without a window and ends it when done.
    bool InitInstance(const QStringList& arguments);
    int ExitInstance();
    // True when start-up finished its work and the process should end without an event loop.
    bool EndsAtOnce() const { return m_endsAtOnce; }
    // The process's exit status when start-up ends it (2 after a usage error, else 0), and after
    // printing from the command line (0 printed, 1 not).
    int ExitCode() const { return m_exitCode; }
    // Whether a print asked for on the command line has finished (the event loop then ends).
    bool PrintFinished() const { return m_printFinished; }

    using AuxEntry = int (*)(const char* input, const char* output);
    // The recognition plug-in's entry once it has loaded (after the first page, see below);
    // GUI thread.
    AuxEntry GetAuxEntry() const { return m_auxEntry; }
    // Whether the work start-up leaves until the first page is on the screen (the desktop
    // registration, loading the recognition plug-in) has been started.
    bool StartupFinished() const { return m_startupFinished; }

    CReaderDoc* Doc() const { return m_doc.get(); }
    CMainFrame* Frame() const { return m_frame.get(); }
    CReaderDocManager* DocManager() const { return m_docManager.get(); }

    int m_nBurlState = 0;
    QString m_strBurl;
    int m_nNumber = 0;

    // How long start-up waits for the first page before doing the rest of its work anyway (a
    // page that cannot be loaded is never painted).
    static constexpr int kFirstPageWaitMs = 2000;
    // The threads Qt's global pool keeps until the first page is painted (see CapPaintHelpers):
    // fewer made the first frame of a large window on an X server wait for its fills.
    static constexpr int kStartupPoolThreads = 6;

private:
    // What the first painted page does not need runs after it: the page is what the user waits
    // for, and the plug-in's libraries alone cost a large part of the start-up.
    void FinishAfterFirstPage();
    void FinishStartup();
    // Drops the first-page watch with its timers and waits for the plug-in's loader to end.
    void StopDeferredWork();
    void LoadAuxiliaryLibrary();
    // Qt's raster engine hands every fill taller than about a hundred rows to its global thread
    // pool in pieces and waits for them: the first frame's widget backgrounds would make and wake
    // a dozen threads for microseconds of work each. Until the first page is painted the pool
    // keeps a few (room for the fills beside pages being scaled ahead, ScaledOnOneThread); then
    // it gets its own count back.
    void CapPaintHelpers();
    void RestorePaintHelpers();
    bool ProcessShellCommand(const CReaderCmdLineInfo& info);

    CMessageBoxPrompt m_prompt;
    QTranslator m_qtTranslator;
    QLibrary m_auxLibrary;
    AuxEntry m_auxEntry = nullptr;
    // Loads m_auxLibrary off the GUI thread into m_auxLoaded; neither is touched elsewhere until
    // it has ended (m_auxEntry takes the entry over on the GUI thread then).
    std::unique_ptr<QThread> m_auxLoader;
    AuxEntry m_auxLoaded = nullptr;
    int m_auxProbe = -1; // what the entry answered when asked to load its models
    // Watches the view for its first painted page and carries the deferred work's timers and
    // signals (destroyed first on exit, so none of them runs into a closed window).
    std::unique_ptr<QObject> m_firstPageWatch;
    bool m_startupFinished = false;
    int m_poolThreads = 0; // the global pool's own count while it is capped, else 0
    std::unique_ptr<CReaderDoc> m_doc;
    std::unique_ptr<CReaderDocManager> m_docManager;
    std::unique_ptr<CMainFrame> m_frame;
    std::unique_ptr<CCommandLinePrint> m_print;
    bool m_printFinished = false;
    bool m_endsAtOnce = false;
    int m_exitCode = 0;
};
