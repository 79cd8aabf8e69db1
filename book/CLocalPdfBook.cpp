#include "book/CLocalPdfBook.h"

#include <QMutexLocker>

#include "base/PageRequest.h"
#include "book/platform/CPagewrightImage.h"
#include "book/platform/PdfModule.h"
#include "base/CUserPrompt.h"
#include "log/CLog.h"
#include "store/CPdfMarkStore.h"

CLocalPdfBook::CLocalPdfBook(const QString& path) : CLocalBook(path)
{
    // Without its module no page of the book could be shown: the book is refused with the reason.
    m_openError = PdfModuleProblem();
    if (m_openError.isEmpty())
        Open();
}

CLocalPdfBook::CLocalPdfBook(std::nullptr_t) : CLocalBook(QString())
{
}

CLocalPdfBook::~CLocalPdfBook()
{
    // The marks of the page on display go with it, like its layer.
    if (m_open && m_marks)
        UpdatePdfMark();
}

CPageCharList* CLocalPdfBook::GetCharList()
{
    // The list is built only when asked for, at the dpi of the last text scale, so several scale
    // changes in a row cost one load.
    if (!m_charsCurrent)
    {
        m_charsCurrent = true;
        const double dpi = double(m_textScale) * 96.0;
        m_charList.Load(m_pdf ? m_pdf->CharsAt(dpi, dpi) : QVector<PDFCHAR>());
    }
    return &m_charList;
}

CPageCharList* CLocalPdfBook::ReadyCharList()
{
    // Null means the list is stale and the document's text is not ready yet; a current list, or a
    // page without a document, is returned at once.
    if (!m_charsCurrent && m_pdf && !m_pdf->TextReady())
        return nullptr;
    return GetCharList();
}

void CLocalPdfBook::SetTextScale(float scale)
{
    if (scale == m_textScale)
        return;
    m_textScale = scale;
    m_charsCurrent = !m_pdf;
}

void CLocalPdfBook::GetText(QString& text, int left, int top, int right, int bottom)
{
    // The rectangle is in pixels at the current text scale, like the listed characters.
    text = GetCharList()->TextIn(left, top, right, bottom);
}

std::shared_ptr<CPdfPageDocument> CLocalPdfBook::PdfPage() const
{
    return m_pdf;
}

void CLocalPdfBook::AdoptLoadedPage(const LoadedPage& page)
{
    QMutexLocker lock(&m_pageLock);
    ++m_pageLoads;
    m_charList.Clear();
    m_textScale = 1.0f;
    if (page.IsLoaded() && page.pdf)
    {
        m_pdf = page.pdf;
        m_charsCurrent = false;
        return;
    }
    m_pdf.reset();
    m_charsCurrent = true;
}

// ---- marks ----

int CLocalPdfBook::ExtractPdfMark(const QString& entry)
{
    if (!m_open)
        return 0;
    m_marks.reset();
    CPdfMarkStore* store = nullptr;
    return GetBookPdfMark(entry, store);
}

int CLocalPdfBook::GetBookPdfMark(const QString& markEntry, CPdfMarkStore*& store)
{
    if (!m_open)
        return 0;
    QByteArray data;
    const int found = m_notes.Extract(markEntry, data);
    if (found == -1)
        return 1; // unreadable: the pointer stays as it was
    m_marks = found == 1 ? std::make_unique<CPdfMarkStore>(data) : std::make_unique<CPdfMarkStore>();
    store = m_marks.get();
    m_marksEntry = markEntry;
    // Marks read from the page cover no text until a view draws them; a page left undrawn is
    // therefore compared with this, never written back without its marks.
    m_marksAsLoaded = MarksSnapshot();
    return 1;
}

QByteArray CLocalPdfBook::MarksSnapshot() const
{
    QByteArray bytes;
    if (!m_marks || m_marks->SaveToBuffer(bytes) != 1)
        return {};
    return bytes;
}

// Returns 1 when the entry holds the snapshot, and 0 when there are no marks or storing failed.
int CLocalPdfBook::WriteMarks(const QString& entry, const QByteArray& snapshot)
{
    if (entry == m_marksEntry && snapshot == m_marksAsLoaded)
        return snapshot.isEmpty() ? 0 : 1;
    m_marksEntry = entry;
    m_marksAsLoaded = snapshot;
    if (snapshot.isEmpty())
    {
        // No marks left: the page carries no mark entry.
        RemoveEntry(entry);
        return 0;
    }
    return StoreEntry(entry, snapshot) ? 1 : 0;
}

int CLocalPdfBook::UpdatePdfMark(const QString& entry)
{
    if (!m_open || !m_marks)
        return 0;
    const QByteArray snapshot = MarksSnapshot();
    m_marks->RemoveAll();
    m_marks.reset();
    return WriteMarks(entry, snapshot);
}

int CLocalPdfBook::StorePdfMarksNow()
{
    if (!m_open || !m_marks)
        return 0;
    return WriteMarks(PdfMarkEntryName(MakePageCode(m_section, m_page)), MarksSnapshot());
}

void CLocalPdfBook::ClearPdfMarks()
{
    if (!m_open || !m_marks)
        return;
    m_marks->RemoveAll();
    WriteMarks(PdfMarkEntryName(MakePageCode(m_section, m_page)), {});
}

bool CLocalPdfBook::HasPdfMarks() const
{
    return m_marks && !m_marks->Items().isEmpty();
}
