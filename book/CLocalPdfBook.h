#pragma once
#include <QByteArray>
#include <memory>

#include "book/CLocalBook.h"

struct LoadedPage;

// A PDF-kind package (".kvx"): each page entry holds a one-page PDF. Besides what every local
// book does, it keeps the data of the page on display (parsed once, so re-rendering at another
// scale never parses it again), the page's character list and text, and the page's underline
// marks, stored with the page as "<page>.XML" through the journaled archive.
class CLocalPdfBook : public CLocalBook
{
public:
    CLocalPdfBook(const QString& path, PageSlot* slot);
    ~CLocalPdfBook() override;

    int ExtractContent(const QString& entry) override;
    // Renders the kept page data again into target at scale x 96 dpi; the character list is then
    // at that scale: 1 rendered, 0 no page extracted yet (target empty), -1 failed (the kept data
    // is let go, so the next call answers 0 until a page is extracted again).
    int ExtractContent(float scale, QImage* target) override;
    // The characters of the page on display at the text scale. They are taken from the page the
    // first time anything asks (waiting for a worker that is taking them); ReadyCharList answers
    // without waiting, null while they are not there yet.
    CPageCharList* GetCharList() override;
    CPageCharList* ReadyCharList() override;
    // The scale of the rendering the character list is to be in (the page loads at 1): a view
    // that shows a rendering at another scale sets it; the list follows on its next use.
    void SetTextScale(float scale) override;
    float TextScale() const { return m_textScale; }
    void GetText(QString& text, int left, int top, int right, int bottom) override;
    std::shared_ptr<CPdfPageDocument> PdfPage() const override;

    int ExtractPdfMark(const QString& entry) override;
    int GetBookPdfMark(const QString& markEntry, CPdfMarkStore*& store) override;
    using CLocalBook::UpdateAnnotation;
    int UpdatePdfMark() override;
    int UpdatePdfMark(const QString& entry);
    int StorePdfMarksNow() override;
    void ClearPdfMarks() override;
    bool HasPdfMarks() const override;
    bool HasTextLayer() const override { return true; }
    // Pages come through the page loader like image pages; on delivery the view hands the page
    // to AdoptLoadedPage.
    using CLocalBook::PageSource;
    // Takes over what the page loader brought for the page now on display: its parsed document
    // (for re-renders at another scale), its characters and its rendering at the display size
    // (the slot's render, when the loader was given one). A page that did not load leaves the
    // book with no page data, as a failed ExtractContent does.
    void AdoptLoadedPage(const LoadedPage& page);
    // Counts the pages extracted or adopted (re-renders at another scale not counted): a view
    // tells by it that the page on display was brought again, even as the same parsed document.
    quint64 PageLoads() const { return m_pageLoads; }

    int GetPage(const QString& currentAnnotationEntry, const QString& targetImageEntry) override;
    int Refresh() override;

protected:
    // For a PDF-kind book without a package file (online): the view only, nothing opened.
    CLocalPdfBook(std::nullptr_t, PageSlot* slot);
    bool LocksPagesWhileDecoding() const override { return true; }

private:
    // The stored form of the slot's marks: the document, or empty when the store has none.
    QByteArray MarksSnapshot() const;
    // Puts the snapshot under entry unless it is what the page already holds.
    int WriteMarks(const QString& entry, const QByteArray& snapshot);

    QByteArray m_pageData; // the page last extracted, kept for re-rendering
    std::shared_ptr<CPdfPageDocument> m_pdf; // m_pageData parsed; null when there is none
    float m_textScale = 1.0f;
    bool m_charsCurrent = true; // m_charList holds m_pdf's characters at m_textScale
    quint64 m_pageLoads = 0;
    QString m_marksEntry;
    QByteArray m_marksAsLoaded;
};
