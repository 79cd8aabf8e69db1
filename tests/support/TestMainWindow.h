#pragma once
#include <QSize>
#include <memory>

#include "app/CMainFrame.h"
#include "app/CReaderDocManager.h"
#include "document/CReaderDoc.h"
#include "tests/support/CScriptedPrompt.h"

// The reader's main window as the program puts it together (document, document manager, frame,
// the manager closing books through the frame), with a scripted prompt, shown at a size. It goes
// down frame first, then the manager, the document and the prompt, as the program's does.
class CTestMainWindow
{
public:
    explicit CTestMainWindow(QSize size)
    {
        m_manager->SetCloseBook([this] { m_frame->OnBookClose(); });
        m_frame->resize(size);
        m_frame->show();
    }

    CScriptedPrompt& Prompt() { return *m_prompt; }
    CReaderDoc& Doc() { return *m_doc; }
    CReaderDocManager& Manager() { return *m_manager; }
    CMainFrame& Frame() { return *m_frame; }

private:
    std::unique_ptr<CScriptedPrompt> m_prompt = std::make_unique<CScriptedPrompt>();
    std::unique_ptr<CReaderDoc> m_doc = std::make_unique<CReaderDoc>();
    std::unique_ptr<CReaderDocManager> m_manager = std::make_unique<CReaderDocManager>(m_doc.get());
    std::unique_ptr<CMainFrame> m_frame = std::make_unique<CMainFrame>(m_doc.get(), m_manager.get());
};
