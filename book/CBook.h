#pragma once
#include <QImage>
#include <QMutex>
#include <QString>
#include <functional>
#include <memory>

#include "base/CPageCharList.h"
#include "base/PageAddress.h"
#include "book/PageSequence.h"

struct COnlineTraffic;
class CAnnContainer;
class CBookMarkStore;
class CPdfMarkStore;
class CPdfPageDocument;
class CZipArchive;
struct LoadedPage;
// Book kind codes, as the document assigns them and the shelves store them.
enum BookKind
{
    KindLocalFirst = 100,
    KindLocalPlain = 200,
    KindOnlineFirst = 400,
    KindOnlinePlain = 500,
    KindOnlinePdf = 800,
    KindLocalPdf = 900,
};

// One open book, whatever its kind. Positions, labels, sequencing and section jumps are the same
// for every kind and live here; a kind says only where its entries are and how notes are stored
// (ProbeEntry, PageSource, ExtractAnnotation, UpdateAnnotation(entry, layer), GetBookMark and the
// PDF hooks). All calls on the GUI thread.
//
// Navigation only decides: a walk, a jump, GetPage or Refresh takes the same steps, in the same
// order, with the same count and limit of attempts as if it loaded each candidate, but asks the
// archive's index whether the entry is there and decodes nothing. It answers 1 when it has made an
// existing page the current one (its content is then loaded through the page loader from
// PageSource, off the GUI thread, and its layer by ExtractAnnotation when it arrives), 0 when no
// page was found. A decided page that then cannot be loaded ends with CandidateFailed, which
// leaves the attempts as a failed load inside the walk would have.
//
// The annotation layer of the page on display belongs to the page view, not to the book. Around
// an operation that may leave that page (the walks and jumps, GetPage, Refresh,
// UpdateAnnotation()) the view hands the layer over with HandLayer; the operation stores it under
// the page it leaves, as it leaves it, and lets it go. TakeLayer then gives back the layer handed
// over when nothing stored it (the walk gave up before leaving the page); otherwise none.
class CBook
{
public:
    CBook();
    virtual ~CBook();
    CBook(const CBook&) = delete;
    CBook& operator=(const CBook&) = delete;

    void SetPosition(int index);
    int GetPosition(int& current, int& total) const;
    QString GetPageLabel() const;
    int GetColorPage();
    int GetBkCoverPage();
    int GetPostPage();
    int GetTextPage();
    int GetCatalogPage();
    int GetPrefacePage();
    int GetForeCoverPage();
    int GetLastPage();
    int GetFirstPage();
    int GetNextPage();
    int GetPrePage();
    // Stores the page data handed over under the current entries (the caller has moved the
    // position to the target already), then decides on the target.
    int GetPage(const QString& currentAnnotationEntry, const QString& targetImageEntry);
    // Stores the current page's data, then decides on the current page again.
    int Refresh();
    virtual void Release() {}
    virtual int GetBookMark(CBookMarkStore*& store) = 0;
    virtual int GetBookPdfMark(const QString& markEntry, CPdfMarkStore*& store);
    // Stores the layer handed over under the current page's annotation entry and lets it go.
    int UpdateAnnotation();
    // Stores layer under entry (a layer without objects removes the entry; a layer as it was
    // loaded is not written again) and lets it go: 1 stored, 0 nothing stored.
    virtual int UpdateAnnotation(const QString& entry, std::unique_ptr<CAnnContainer> layer) = 0;
    void HandLayer(std::unique_ptr<CAnnContainer> layer);
    std::unique_ptr<CAnnContainer> TakeLayer();
    // PDF kind: stores the marks of the page on display under the current page's mark entry
    // (or under markEntry) and lets them go; image kinds have none: 0.
    int UpdatePdfMark() { return UpdatePdfMark(PdfMarkEntryName(MakePageCode(m_section, m_page))); }
    virtual int UpdatePdfMark(const QString& markEntry)
    {
        Q_UNUSED(markEntry);
        return 0;
    }
    bool HasColorPage() const { return m_colorPageCount > 0; }
    bool HasBkCoverPage() const { return m_backCoverCount > 0; }
    bool HasPostPage() const { return m_appendixCount > 0; }
    bool HasTextPage() const { return m_textStartPage > 0; }
    bool HasCatalogPage() const { return m_catalogCount > 0; }
    bool HasPrefacePage() const { return m_prefaceCount > 0; }
    bool HasForeCoverPage() const { return m_foreCoverCount > 0; }
    bool IsOpen() const { return m_open; }
    virtual bool CanAnnotate() const { return true; }
    virtual bool CanAddBookMark() const { return true; }
    // What the reader should know about the book once it is open (shown in the status bar), or
    // an empty text.
    virtual QString OpenNotice() const { return {}; }
    // Why the page whose layer was loaded last cannot be annotated, when it cannot (CanAnnotate
    // answers false for it); empty otherwise.
    virtual QString PageNotice() const { return {}; }
    // Why a book that did not open could not be used, in words for the reader.
    virtual QString OpenError() const { return {}; }
    // The requests and bytes an online book's package has cost (shared: they outlive the book);
    // null for a book read from disk.
    virtual std::shared_ptr<COnlineTraffic> OnlineTraffic() const { return nullptr; }
    virtual bool HasTextLayer() const { return false; }
    int GetPageNo() const { return m_page; }
    int GetSection() const { return m_section; }
    void SetSection(int section) { m_section = section; }
    void SetPageNo(int page) { m_page = page; }
    QString GetContent() const { return m_contents; }
    bool CanGoBack() const;
    bool CanGoForward() const;
    int GetTextEndPage() const { return m_textEndPage; }
    int GetTextStartPage() const { return m_textStartPage; }
    int GetBkCoverCount() const { return m_backCoverCount; }
    int GetPostPageCount() const { return m_appendixCount; }
    int GetColorPageCount() const { return m_colorPageCount; }
    int GetCatalogCount() const { return m_catalogCount; }
    int GetPrefaceCount() const { return m_prefaceCount; }
    int GetForeCoverCount() const { return m_foreCoverCount; }
    int GetPageCount() const { return m_pageCount; }
    int GetTotalPageCount() const;
    QString GetPublisher() const { return m_publisher; }
    QString GetCreator() const { return m_creator; }
    QString GetTitle() const { return m_title; }
    QString GetIdentifier() const { return m_identifier; }
    // An online book: its id in the library service (rid), which reopens it; else empty.
    virtual QString ServiceBookId() const { return {}; }
    virtual CPageCharList* GetCharList() { return nullptr; }
    // PDF kind: the characters only when they are there already (never waiting for them);
    // the scale of the rendering they are to be given at (the page loads at 1).
    virtual CPageCharList* ReadyCharList() { return GetCharList(); }
    virtual void SetTextScale(float) {}
    virtual void GetText(QString& text, int left, int top, int right, int bottom);
    // PDF kind: the underline marks of the page on display (read by ExtractPdfMark, stored and let
    // go by UpdatePdfMark); null for image kinds and while no page's marks are loaded.
    virtual CPdfMarkStore* PageMarks() { return nullptr; }
    virtual void ClearPdfMarks() {}
    virtual bool HasPdfMarks() const { return false; }
    // PDF kind: stores the marks of the page on display now, keeping them on display (a finished
    // mark survives a crash without a page turn). 1 stored, 0 nothing to store.
    virtual int StorePdfMarksNow() { return 0; }
    // PDF kind: the parsed page on display, for renders off the GUI thread; null otherwise.
    virtual std::shared_ptr<CPdfPageDocument> PdfPage() const { return nullptr; }
    // PDF kind: takes over a page the page loader delivered for display (its parsed document,
    // characters and rendering); image kinds keep only whether it may be copied.
    virtual void AdoptLoadedPage(const LoadedPage& page);
    // Whether the page on display may be copied, cut or recognised: not a PDF page whose owner
    // forbids copying its text, in a book of either kind.
    bool PageCopyAllowed() const;
    // PDF kind: the count of pages loaded or adopted, by which a view tells that the page on
    // display was brought again; 0 for the image kinds.
    virtual quint64 PageLoads() const { return 0; }

    // A book read from a package file: its archive (fingerprint, journal); null otherwise.
    virtual CZipArchive* PackageArchive() { return nullptr; }
    // An entry of the package as stored, without decoding and without telling the reader of a
    // failure (tools): from the remote archive for an online book. 1, 0 none, -1 unreadable
    // (error, when given, says why).
    virtual int ReadArchiveEntry(const QString& name, QByteArray& out, QString* error)
    {
        Q_UNUSED(name);
        Q_UNUSED(out);
        Q_UNUSED(error);
        return -1;
    }
    // A note entry (a layer, "BookMark.XML", a mark) as the book reads it (from the annotation
    // cache first when the package is read only): 1, 0 none, -1 unreadable or no notes kept.
    virtual int ExtractNote(const QString& name, QByteArray& out) const
    {
        Q_UNUSED(name);
        Q_UNUSED(out);
        return -1;
    }

    // The stored annotation layer of a page, read through the journaled archive; nullptr when
    // the page has none (or it cannot be read). Remembered as loaded, so that storing it unchanged
    // writes nothing.
    virtual std::unique_ptr<CAnnContainer> ExtractAnnotation(const QString& entry) = 0;
    // PDF kind: loads the page's marks; image kinds have none.
    virtual int ExtractPdfMark(const QString& entry);

    // Writes the bookmark list where the book keeps it, now rather than at close, so a bookmark
    // the reader added or removed survives a crash. 1 when stored, 0 when it could not be.
    virtual int StoreBookMarks() { return 0; }

    // The image entry that GetNextPage (forward) or GetPrePage would load from the current
    // position, asking exists instead of loading: the same steps, order and limit of attempts,
    // but nothing is stored, loaded or moved. Empty when the walk would find no page. For
    // reading ahead.
    QString PeekNeighbourEntry(bool forward, const std::function<bool(const QString&)>& exists);

    // 1 when the book holds the entry, 0 when it does not, -1 when the book is not open; from the
    // archive's index, nothing is read or decoded.
    virtual int ProbeEntry(const QString& entry);
    // What the page loader reads this book's pages from, on its workers (a package file, or the
    // key of an online book's remote archive); empty while the book is not open.
    virtual QString PageSource() const { return {}; }
    // A page the loader could not read from PageSource (an online book tells the reader once).
    virtual void PageUnreadable(const QString& entry) { Q_UNUSED(entry); }

    // The decided page could not be loaded after all: the attempt count is what it would be had
    // the load failed inside the walk, and a decode failure (loaderCode != 0) is told once.
    void CandidateFailed(int loaderCode);

    // Whether the current page exists but could not be drawn (its decode failed).
    bool CurrentPageFailed() const { return m_failedPage == MakePageCode(m_section, m_page); }
    // The page now current could not be read (its entry is there but did not come): what the
    // page field says instead of "缺页", which stays for a page the book lacks.
    void NoteUnreadable() { m_unreadablePage = MakePageCode(m_section, m_page); }
    bool CurrentPageUnreadable() const { return m_unreadablePage == MakePageCode(m_section, m_page); }
    virtual QString UnreadableText() const { return QStringLiteral("页面无法显示"); }
    // True once the package behind the book changed under it (online books): the book must be
    // opened again.
    virtual bool PackageChanged() const { return false; }
    // The number of navigation attempts since the last page that loaded.
    int MissingPageCount() const { return m_missingPages; }
    QString CurrentImageEntry() const { return PageImageEntryName(MakePageCode(m_section, m_page)); }
    QString CurrentAnnotationEntry() const { return AnnotationEntryName(MakePageCode(m_section, m_page)); }
    CBookMarkStore* BookMarks() const { return m_bookMarks.get(); }
    QMutex& PageLock() { return m_pageLock; }

protected:
    // Clears counts, texts, position and flags; the first step of every kind's constructor.
    void InitState();
    // Tells the reader, in a sentence with the loader's code, that the current page exists but
    // cannot be decoded; once for a page, however often it is loaded again (repaints, zoom).
    void ReportDecodeFailure(int code);

    // The section counts reading order runs over.
    SectionCounts Counts() const;
    // One step of a walk in reading order from the current position (which it moves).
    SequenceStep Step(bool forward);
    int Walk(bool forward);
    // Section jump over pages 1..bound of a section.
    int JumpToSection(int section, int bound);
    // Whether the candidate at the current position exists: 1 yes, 0 missing, -1 not open.
    int ProbeCandidate() { return ProbeEntry(CurrentImageEntry()); }
    void StorePageData();
    // Stores the layer handed over under entry (an open book only) and lets it go.
    int StoreHandedLayer(const QString& entry);

    // The page view's layer while an operation has it (HandLayer .. TakeLayer).
    std::unique_ptr<CAnnContainer> m_layer;
    std::unique_ptr<CBookMarkStore> m_bookMarks;
    CPageCharList m_charList;
    QMutex m_pageLock;
    bool m_open = false;
    int m_missingPages = 0;

    QString m_identifier, m_title, m_creator, m_publisher, m_contents;
    int m_pageCount = 0;
    int m_foreCoverCount = 0, m_prefaceCount = 0, m_catalogCount = 0;
    int m_textStartPage = 0, m_textEndPage = 0;
    int m_colorPageCount = 0, m_appendixCount = 0, m_backCoverCount = 0;
    int m_section = SectionForeCover;
    int m_page = 1;
    PageCode m_reportedFailure = -1; // the page whose decode failure was last shown
    PageCode m_failedPage = -1;      // the page whose decode failed last
    bool m_copyForbidden = false;    // the page delivered last is a PDF page that forbids copying
    PageCode m_unreadablePage = -1;  // the page whose entry could not be read last
    // The attempt count the walk would have kept had the decided page failed to load.
    int m_missingIfFailed = 0;
};
