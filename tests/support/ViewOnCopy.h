#pragma once
#include <QFile>
#include <QString>
#include <memory>

#include "document/CReaderDoc.h"
#include "tests/support/CScriptedPrompt.h"
#include "view/CReaderView.h"

// Opens a reader view of 800 x 600 on a fresh, writable copy of source at copy, with a scripted
// prompt and the test's own quiet frame; says whether the book opened. CloseView takes it all
// down, the view before the document it shows.
template <typename Frame>
bool OpenViewOnCopy(const QString& source, const QString& copy, std::unique_ptr<CScriptedPrompt>& prompt,
                    std::unique_ptr<CReaderDoc>& doc, std::unique_ptr<Frame>& frame,
                    std::unique_ptr<CReaderView>& view)
{
    QFile::remove(copy);
    if (!QFile::copy(source, copy))
        return false;
    QFile(copy).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    prompt = std::make_unique<CScriptedPrompt>();
    doc = std::make_unique<CReaderDoc>();
    frame = std::make_unique<Frame>();
    view = std::make_unique<CReaderView>(doc.get(), frame.get());
    view->resize(800, 600);
    view->show();
    doc->OnOpenDocument(copy);
    doc->UpdateAllViews();
    return view->BookOpen();
}

template <typename Frame>
void CloseView(std::unique_ptr<CScriptedPrompt>& prompt, std::unique_ptr<CReaderDoc>& doc,
               std::unique_ptr<Frame>& frame, std::unique_ptr<CReaderView>& view)
{
    view.reset();
    doc.reset();
    frame.reset();
    prompt.reset();
}
