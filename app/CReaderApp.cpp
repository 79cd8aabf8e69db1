#include "app/CReaderApp.h"

#include <QCoreApplication>
#include <QDir>
#include <QDynamicPropertyChangeEvent>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <utility>

#include "app/CCommandLinePrint.h"
#include "app/CDesktopRegistration.h"
#include "app/CMainFrame.h"
#include "app/CReaderCmdLineInfo.h"
#include "app/CReaderDocManager.h"
#include "app/CSettingsDialog.h"
#include "app/QtTranslations.h"
#include "base/ModuleFolders.h"
#include "base/ThreadHandOff.h"
#include "document/CReaderDoc.h"
#include "kit/CSvgIcon.h"
#include "base/CReaderSettings.h"
#include "log/CLog.h"
#include "view/CReaderView.h"
#include "view/CRecognizer.h"

namespace
{
// Calls back once the watched view has painted a page (the view names the page it painted in its
// property "shownEntry", set in the paint): after that paint, when the frame is on the screen.
class CFirstPageWatch final : public QObject
{
public:
    explicit CFirstPageWatch(std::function<void()> painted) : m_painted(std::move(painted)) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::DynamicPropertyChange &&
            static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName() == "shownEntry" &&
            !watched->property("shownEntry").toString().isEmpty())
        {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, m_painted);
        }
        return false;
    }

private:
    std::function<void()> m_painted;
};
} // namespace

CReaderApp::CReaderApp() = default;

CReaderApp::~CReaderApp()
{
    StopDeferredWork();
    CUserPrompt::Install(nullptr);
}

void CReaderApp::CapPaintHelpers()
{
    QThreadPool* pool = QThreadPool::globalInstance();
    if (m_poolThreads == 0 && pool->maxThreadCount() > kStartupPoolThreads)
    {
        m_poolThreads = pool->maxThreadCount();
        pool->setMaxThreadCount(kStartupPoolThreads);
    }
}

void CReaderApp::RestorePaintHelpers()
{
    if (m_poolThreads != 0)
        QThreadPool::globalInstance()->setMaxThreadCount(std::exchange(m_poolThreads, 0));
}

void CReaderApp::StopDeferredWork()
{
    RestorePaintHelpers();
    m_print.reset();
    m_firstPageWatch.reset();
    if (m_auxLoader)
        m_auxLoader->wait();
}

void CReaderApp::LoadAuxiliaryLibrary()
{
    // OpenMP's thread limit was set in main (ProcessEnvironment.h): workers run by now.
    // The recognition plug-in sits beside the program or in the library folder of its prefix.
    // Its libraries and models take a while to load: a worker loads them (called with no paths,
    // the entry loads the models and says whether the language data is there), and recognition
    // becomes available (its commands enabled) when they are in.
    m_auxLoader.reset(QThread::create([this, folders = ModuleFolders()] {
        // What the worker found is read on the GUI thread once it has finished.
        const auto handOff = qScopeGuard([] { ThreadHandOff::Sync(); });
        for (const QString& folder : folders)
        {
            m_auxLibrary.setFileName(QDir(folder).filePath("libauxlet.so"));
            if (m_auxLibrary.load())
            {
                m_auxLoaded = CRecognizer::EntryOf(m_auxLibrary);
                m_auxProbe = m_auxLoaded ? m_auxLoaded(nullptr, nullptr) : -1;
                return;
            }
        }
    }));
    QObject::connect(m_auxLoader.get(), &QThread::finished, m_firstPageWatch.get(), [this] {
        ThreadHandOff::Sync();
        m_auxEntry = m_auxProbe == 0 ? m_auxLoaded : nullptr;
        CRecognizer::SetUnavailableReason(m_auxProbe == CRecognizer::kNoLanguageData ? CRecognizer::NoLanguageDataText()
                                                                                    : CRecognizer::NoPlugInText());
        if (!m_auxEntry)
            CFuncLog("CReaderApp::LoadAuxiliaryLibrary:\t").LogString(1, CRecognizer::UnavailableReason());
        CRecognizer::SetEntry(m_auxEntry);
        if (m_frame)
            m_frame->View()->ScheduleCommandUpdate();
    });
    m_auxLoader->start(QThread::LowPriority);
}

void CReaderApp::FinishAfterFirstPage()
{
    m_firstPageWatch = std::make_unique<CFirstPageWatch>([this] { FinishStartup(); });
    CReaderView* view = m_frame->View();
    // Without a book (or with one that did not open) the window as it stands is the first frame.
    if (!view->BookOpen() || !view->property("shownEntry").toString().isEmpty())
    {
        QTimer::singleShot(0, m_firstPageWatch.get(), [this] { FinishStartup(); });
        return;
    }
    view->installEventFilter(m_firstPageWatch.get());
    QTimer::singleShot(kFirstPageWaitMs, m_firstPageWatch.get(), [this] { FinishStartup(); });
}

void CReaderApp::FinishStartup()
{
    if (m_startupFinished)
        return;
    m_startupFinished = true;
    RestorePaintHelpers();
    if (m_frame)
        m_frame->View()->removeEventFilter(m_firstPageWatch.get());
    CDesktopRegistration::Register(QCoreApplication::applicationFilePath());
    // The icons' other sizes (the menus') are drawn now, before a menu is opened.
    DrawSvgIconsAhead();
    LoadAuxiliaryLibrary();
}

bool CReaderApp::InitInstance(const QStringList& arguments)
{
    CFuncLog log("CReaderApp::InitInstance:\t\t");
    QCoreApplication::setOrganizationName("澄页书馆");
    QCoreApplication::setApplicationName("澄页阅读器");
    QGuiApplication::setDesktopFileName("qvx-reader");

    CUserPrompt::Install(&m_prompt);
    CSettingsDialog::Install();

    m_doc = std::make_unique<CReaderDoc>();
    m_docManager = std::make_unique<CReaderDocManager>(m_doc.get());

    CReaderCmdLineInfo info;
    info.ParseCommandLine(arguments);
    if (info.m_bHelp || !info.m_strUnknownSwitch.isEmpty())
    {
        if (info.m_bHelp)
            std::fputs(CReaderCmdLineInfo::Usage().toUtf8().constData(), stdout);
        else
            std::fprintf(stderr, "qvx-reader: 未知选项 %s\n%s",
                         info.m_strUnknownSwitch.toUtf8().constData(),
                         CReaderCmdLineInfo::Usage().toUtf8().constData());
        m_exitCode = info.m_bHelp ? 0 : 2;
        m_endsAtOnce = true;
        return false;
    }
    if (info.m_bVerbose)
        CLog::Instance().SetEchoToStandardError(true);
    InstallQtChinese(m_qtTranslator);
    m_nBurlState = info.m_nBurlState;
    m_strBurl = info.m_strBurl;
    m_nNumber = info.m_nNumber;
    m_docManager->SetBurlState(m_nBurlState);

    if (info.m_nShellCommand == CReaderCmdLineInfo::AppUnregister)
    {
        CDesktopRegistration::Unregister();
        m_endsAtOnce = true;
        return false;
    }

    CapPaintHelpers();
    m_frame = std::make_unique<CMainFrame>(m_doc.get(), m_docManager.get());
    m_prompt.SetParent(m_frame.get(), m_frame.get());
    m_docManager->SetCloseBook([this] { m_frame->OnBookClose(); });
    m_docManager->SetActivateMain([this] { m_frame->activateWindow(); });
    // The window stands before a book is opened, so that a message about the book sits over it.
    // It is painted once the book's first page has been asked for: the page loads on a worker
    // meanwhile.
    const bool prints = info.m_nShellCommand == CReaderCmdLineInfo::FilePrint ||
                        info.m_nShellCommand == CReaderCmdLineInfo::FilePrintTo;
    if (!prints)
        m_frame->ShowPlaced();
    else
    {
        // Printing shows no window: no page is painted to wait for.
        CDesktopRegistration::Register(QCoreApplication::applicationFilePath());
    }
    if (!ProcessShellCommand(info))
        return false;
    QDir().mkpath(CReaderSettings::DefaultBookFolder());
    if (m_endsAtOnce)
        return false;
    if (m_print)
    {
        RestorePaintHelpers(); // no window to paint
        return true;
    }
    FinishAfterFirstPage();
    return true;
}

bool CReaderApp::ProcessShellCommand(const CReaderCmdLineInfo& info)
{
    switch (info.m_nShellCommand)
    {
    case CReaderCmdLineInfo::FileNew:
    case CReaderCmdLineInfo::FileDDE:
    case CReaderCmdLineInfo::FileNothing: m_doc->OnNewDocument(); return true;
    case CReaderCmdLineInfo::FileOpen: m_docManager->OpenDocumentFile(info.m_strFileName); return true;
    case CReaderCmdLineInfo::FilePrint:
    case CReaderCmdLineInfo::FilePrintTo:
        // Open, print on the default printer (or the one named) once the page is in, then end.
        if (info.m_strFileName.isEmpty())
        {
            std::fprintf(stderr, "qvx-reader: %s 后面要有图书\n%s",
                         info.m_nShellCommand == CReaderCmdLineInfo::FilePrint ? "-p" : "-pt",
                         CReaderCmdLineInfo::Usage().toUtf8().constData());
            m_exitCode = 2;
            m_endsAtOnce = true;
            return true;
        }
        m_docManager->OpenDocumentFile(info.m_strFileName);
        m_print = std::make_unique<CCommandLinePrint>(m_frame->View(), info.m_strPrinterName, [this](int status) {
            m_exitCode = status;
            m_printFinished = true;
            // Outside a running loop (a caller driving the events itself) exit() would end the
            // next loop at once instead, a message box's among them.
            if (QThread::currentThread()->loopLevel() > 0)
                QCoreApplication::exit(status);
        });
        m_print->Start();
        return true;
    case CReaderCmdLineInfo::AppUnregister: return false;
    }
    return true;
}

int CReaderApp::ExitInstance()
{
    StopDeferredWork();
    m_frame.reset();
    m_doc.reset();
    CRecognizer::Instance().Wait();
    CRecognizer::SetEntry(nullptr);
    if (m_auxLibrary.isLoaded())
        m_auxLibrary.unload();
    return 0;
}
