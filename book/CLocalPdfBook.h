#pragma once
#include <QByteArray>

#include "book/CLocalBook.h"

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
    // Renders the kept page data again into target at scale x 96 dpi and refills the character
    // list: 1 rendered, 0 no page extracted yet (target empty), -1 failed (the kept data is let
    // go, so the next call answers 0 until a page is extracted again).
    int ExtractContent(float scale, QImage* target) override;
    CPageCharList* GetCharList() override { return &m_charList; }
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
    // Pages are rendered by the book itself (ExtractContent), not read by the page loader.
    QString PageSource() const override { return {}; }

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
    QString m_marksEntry;
    QByteArray m_marksAsLoaded;
};
