#include "book/CLocalPdfBook.h"

#include <QMutexLocker>

#include "base/PageRequest.h"
#include "book/PageSlot.h"
#include "book/platform/CPagewrightImage.h"
#include "book/platform/PdfModule.h"
#include "base/CUserPrompt.h"
#include "log/CLog.h"
#include "store/CPdfMarkStore.h"

CLocalPdfBook::CLocalPdfBook(const QString& path, PageSlot* slot) : CLocalBook(path, slot)
{
    // Without its module no page of the book could be shown: the book is refused with the reason.
    m_openError = PdfModuleProblem();
    if (m_openError.isEmpty())
        Open();
}

CLocalPdfBook::CLocalPdfBook(std::nullptr_t, PageSlot* slot) : CLocalBook(QString(), slot)
{
}

CLocalPdfBook::~CLocalPdfBook()
{
    // The marks of the page on display go with it, like its layer.
    if (m_open && m_slot && m_slot->marks)
        UpdatePdfMark();
}

int CLocalPdfBook::ExtractContent(const QString& entry)
{
    CFuncLog log("CLocalPdfBook::ExtractContent:\t\t");
    if (!m_open)
        return -1;
    QByteArray data;
    const int found = ReadPackageEntry(entry, data);
    if (found != 1)
        return found;
    QImage decoded;
    const int r = m_pageLoader->LoadMemory(data, decoded, 0, 1);
    log.LogString(2, QString::asprintf("解释图像数据%d:", r));
    {
        QMutexLocker lock(&m_pageLock);
        m_pageData = data;
        m_pdf = r == 1 ? m_pageLoader->PdfDocument() : nullptr;
        ++m_pageLoads;
        m_slot->display = QImage();
        m_slot->copy = QImage();
        m_slot->render = QImage();
        m_charList.Clear();
        m_textScale = 1.0f;
        m_charsCurrent = !m_pdf;
        if (r == 1)
        {
            m_slot->display = decoded;
            m_slot->copy = decoded;
        }
    }
    if (r != 1)
    {
        ReportDecodeFailure(r);
        return -1;
    }
    return 1;
}

int CLocalPdfBook::ExtractContent(float scale, QImage* target)
{
    CFuncLog log("CLocalPdfBook::ExtractContent:\t\t");
    if (!m_open || !target)
        return -1;
    *target = QImage();
    const std::shared_ptr<CPdfPageDocument> pdf = m_pdf;
    if (!pdf)
        return 0;
    const double dpi = static_cast<double>(scale) * 96.0;
    const int r = dpi > 0.0 ? pdf->Render(dpi, dpi, *target, nullptr) : CPagewrightImage::ErrorTooLarge;
    log.LogString(2, QString::asprintf("解释图像数据%d:", r));
    if (r == 1)
    {
        SetTextScale(scale);
        return 1;
    }
    ReportDecodeFailure(r);
    m_pageData.clear();
    m_pdf.reset();
    m_pageLoader->Release();
    m_charList.Clear();
    m_charsCurrent = true;
    return -1;
}

CPageCharList* CLocalPdfBook::GetCharList()
{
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
    text = GetCharList()->TextIn(left, top, right, bottom);
}

std::shared_ptr<CPdfPageDocument> CLocalPdfBook::PdfPage() const
{
    return m_pdf;
}

void CLocalPdfBook::AdoptLoadedPage(const LoadedPage& page)
{
    QMutexLocker lock(&m_pageLock);
    // The loader's worker parsed the page: the book's own decoder keeps nothing older.
    m_pageLoader->Release();
    ++m_pageLoads;
    // The loader rendered the page at the size it is shown at, finished: that is the rendering.
    m_slot->render = page.IsLoaded() && page.pdf && !page.scaled.isNull() ? page.image : QImage();
    m_slot->renderOptions = page.request.options;
    m_charList.Clear();
    m_textScale = 1.0f;
    if (page.IsLoaded() && page.pdf)
    {
        m_pdf = page.pdf;
        m_pageData = page.pdf->Data();
        m_charsCurrent = false;
        return;
    }
    m_pdf.reset();
    m_pageData.clear();
    m_charsCurrent = true;
}

// ---- marks ----

int CLocalPdfBook::ExtractPdfMark(const QString& entry)
{
    if (!m_open)
        return 0;
    m_slot->marks.reset();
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
    m_slot->marks = found == 1 ? std::make_unique<CPdfMarkStore>(data) : std::make_unique<CPdfMarkStore>();
    store = m_slot->marks.get();
    m_marksEntry = markEntry;
    // Marks read from the page cover no text until a view draws them; a page left undrawn is
    // therefore compared with this, never written back without its marks.
    m_marksAsLoaded = MarksSnapshot();
    return 1;
}

QByteArray CLocalPdfBook::MarksSnapshot() const
{
    QByteArray bytes;
    if (!m_slot->marks || m_slot->marks->SaveToBuffer(bytes) != 1)
        return {};
    return bytes;
}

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

int CLocalPdfBook::UpdatePdfMark()
{
    return UpdatePdfMark(PdfMarkEntryName(MakePageCode(m_section, m_page)));
}

int CLocalPdfBook::UpdatePdfMark(const QString& entry)
{
    if (!m_open || !m_slot->marks)
        return 0;
    const QByteArray snapshot = MarksSnapshot();
    m_slot->marks->RemoveAll();
    m_slot->marks.reset();
    return WriteMarks(entry, snapshot);
}

int CLocalPdfBook::StorePdfMarksNow()
{
    if (!m_open || !m_slot->marks)
        return 0;
    return WriteMarks(PdfMarkEntryName(MakePageCode(m_section, m_page)), MarksSnapshot());
}

void CLocalPdfBook::ClearPdfMarks()
{
    if (!m_open || !m_slot->marks)
        return;
    m_slot->marks->RemoveAll();
    WriteMarks(PdfMarkEntryName(MakePageCode(m_section, m_page)), {});
}

bool CLocalPdfBook::HasPdfMarks() const
{
    return m_slot->marks && !m_slot->marks->Items().isEmpty();
}

// ---- page changes: marks go and come with the layer ----

int CLocalPdfBook::GetPage(const QString& currentAnnotationEntry, const QString& targetImageEntry)
{
    const PageCode current = PageCodeFromEntryName(currentAnnotationEntry);
    if (current)
        UpdatePdfMark(PdfMarkEntryName(current));
    const int r = CLocalBook::GetPage(currentAnnotationEntry, targetImageEntry);
    // Deferred: the marks come with the page from the loader.
    const PageCode code = PageCodeFromEntryName(targetImageEntry);
    if (!DeferredLoading() && code)
        ExtractPdfMark(PdfMarkEntryName(code));
    return r;
}

int CLocalPdfBook::Refresh()
{
    UpdatePdfMark();
    const int r = CLocalBook::Refresh();
    if (!DeferredLoading())
        ExtractPdfMark(PdfMarkEntryName(MakePageCode(m_section, m_page)));
    return r;
}
