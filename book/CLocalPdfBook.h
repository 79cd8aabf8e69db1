#pragma once
#include <QByteArray>
#include <memory>

#include "book/CLocalBook.h"
#include "store/CPdfMarkStore.h"

struct LoadedPage;

// A PDF-kind package (".kvx"): each page entry holds a one-page PDF. Besides what every local
// book does, it keeps the page on display as the page loader parsed it (so re-rendering at
// another scale never parses it again), the page's character list and text, and the page's
// underline marks, stored with the page as "<page>.XML" through the journaled archive.
class CLocalPdfBook : public CLocalBook
{
public:
    CLocalPdfBook(const QString& path);
    ~CLocalPdfBook() override;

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
    using CBook::UpdatePdfMark;
    int UpdatePdfMark(const QString& entry) override;
    int StorePdfMarksNow() override;
    void ClearPdfMarks() override;
    bool HasPdfMarks() const override;
    CPdfMarkStore* PageMarks() override { return m_marks.get(); }
    bool HasTextLayer() const override { return true; }
    // Pages come through the page loader like image pages; on delivery the view hands the page
    // to AdoptLoadedPage.
    using CLocalBook::PageSource;
    // Takes over what the page loader brought for the page now on display: its parsed document
    // (for re-renders at another scale) and its characters; the rendering itself is the view's.
    // A page that did not load leaves the book with no page data.
    void AdoptLoadedPage(const LoadedPage& page) override;
    // Counts the pages adopted (re-renders at another scale not counted): a view tells by it
    // that the page on display was brought again, even as the same parsed document.
    quint64 PageLoads() const override { return m_pageLoads; }

protected:
    // For a PDF-kind book without a package file (online): the view only, nothing opened.
    CLocalPdfBook(std::nullptr_t);

private:
    // The stored form of the page's marks: the document, or empty when the store has none.
    QByteArray MarksSnapshot() const;
    // Puts the snapshot under entry unless it is what the page already holds.
    int WriteMarks(const QString& entry, const QByteArray& snapshot);

    std::shared_ptr<CPdfPageDocument> m_pdf; // the page on display parsed; null when there is none
    float m_textScale = 1.0f;
    bool m_charsCurrent = true; // m_charList holds m_pdf's characters at m_textScale
    quint64 m_pageLoads = 0;
    std::unique_ptr<CPdfMarkStore> m_marks; // the marks of the page on display
    QString m_marksEntry;
    QByteArray m_marksAsLoaded;
};
