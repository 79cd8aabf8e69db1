/*
 * Cleans up the text of an open request, opens the result in the one document and puts the earlier
 * local book back when the reader cancels. OpenDocumentFile drives this: it normalises the path,
 * closes the book if that path is already shown, opens, and then lets ReturnAfterCancel decide
 * whose path name the document ends up with. The file dialog only yields a name and opens nothing.
 */
#include "app/CReaderDocManager.h"

#include <QFileDialog>
#include <QFileInfo>

#include "document/CReaderDoc.h"
#include "log/CLog.h"

namespace
{
const QString kScheme = "qvx-book:";
constexpr int kMaxPath = 520;
} // namespace

CReaderDocManager::Target CReaderDocManager::NormalisePath(const QString& input, int burlState)
{
    QString copy = input;
    if (copy.startsWith('"'))
        copy.remove(0, 1);
    // Cut after the opening quote is gone, so that quote does not count towards the limit. The
    // closing quote then goes with whatever follows it: "/b/a.qvx" in quotes with a trailing blank
    // becomes /b/a.qvx.
    copy.truncate(kMaxPath);
    const qsizetype quote = copy.lastIndexOf('"');
    if (quote >= 0)
        copy.truncate(quote);
    Target t;
    // The value of "-burl" has been taken, so scheme and file system are left out of it; the quote
    // and length cuts above still apply.
    if (burlState == 2)
    {
        t.path = copy;
        return t;
    }
    if (const qsizetype at = copy.toLower().indexOf(kScheme); at >= 0)
    {
        // The scheme goes with any number of "/" after it: "qvx-book:///host/x" is host/x too.
        qsizetype from = at + kScheme.size();
        while (from < copy.size() && copy.at(from) == '/')
            ++from;
        t.path = copy.mid(from);
        t.isLink = true;
        return t;
    }
    QFileInfo info(copy);
    t.path = info.absoluteFilePath();
    if (info.isSymLink())
        t.path = info.symLinkTarget();
    return t;
}

QStringList CReaderDocManager::Filters()
{
    // The first filter shows every book kind at once, the bundled ".hvx" sample too; "*" keeps
    // files without a dot visible.
    return {"澄页图书 (*.qvx *.hvx *.kvx *.qvz)", "Reader Files (*.qvx)", "Reader Files (*.hvx)",
            "Reader Files (*.kvx)", "所有文件 (*)"};
}

QString CReaderDocManager::ProposedName(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf('.');
    return dot < 0 ? QString() : fileName.left(dot);
}

CReaderDoc* CReaderDocManager::OpenDocumentFile(const QString& input)
{
    CFuncLog log("CReaderDocManager::OpenDocumentFile:\t\t");
    const Target target = NormalisePath(input, m_burlState);
    if (!m_doc->PathName().isEmpty() && m_doc->PathName() == target.path)
    {
        if (m_closeBook)
            m_closeBook();
        if (m_activate)
            m_activate();
    }
    // Read before the open, which replaces the book that ReturnAfterCancel may need.
    const QString before = LocalBookShown();
    m_doc->SaveModified();
    m_doc->OnOpenDocument(target.path);
    // The comparison comes first so that a cancelled open of the same path is not started a second
    // time. When ReturnAfterCancel has reopened the old book it has also set that path and updated
    // the views, so the target must not overwrite them.
    if (before == target.path || !ReturnAfterCancel(before))
    {
        m_doc->SetPathName(target.path);
        m_doc->UpdateAllViews();
    }
    return m_doc;
}

QString CReaderDocManager::LocalBookShown() const
{
    return m_doc->HasOpenBook() && !m_doc->isOnline ? m_doc->GetBookLocation() : QString();
}

bool CReaderDocManager::ReturnAfterCancel(const QString& before)
{
    // All four must hold to go back: the open was cancelled, no book is left, there was a local
    // one before, and its file still exists.
    if (!m_doc->OpenCancelled() || m_doc->HasOpenBook() || before.isEmpty() || !QFileInfo(before).isFile())
        return false;
    CFuncLog("CReaderDocManager::OpenDocumentFile:\t\t").LogString(2, QString("取消打开，回到%1").arg(before));
    m_doc->OnOpenDocument(before);
    m_doc->SetPathName(before);
    m_doc->UpdateAllViews();
    return true;
}

// fileName is both the proposal and the result, and keeps its value when the dialog is cancelled.
// A name without a dot gives no proposal, so nothing is preselected.
bool CReaderDocManager::DoPromptFileName(QWidget* parent, QString& fileName, const QString& title, bool open)
{
    QFileDialog dialog(parent, title);
    dialog.setAcceptMode(open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode(open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::ReadOnly, false);
    dialog.setNameFilters(Filters());
    const QString proposed = ProposedName(fileName);
    if (!proposed.isEmpty())
        dialog.selectFile(proposed);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    fileName = dialog.selectedFiles().constFirst();
    return true;
}
