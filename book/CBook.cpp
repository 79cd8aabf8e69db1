/*
 * Turns the section counts of a book and a current section and page into positions, page walks and
 * section jumps. Every move first stores the layer handed over and the marks of the page being
 * left, because their entry names come from the current section and page. It then changes the
 * position and asks ProbeEntry, which the book kind overrides, whether the candidate page exists.
 * Walk carries its attempt count in m_missingPages from call to call, and m_missingIfFailed keeps
 * the value that CandidateFailed puts back when a page found here cannot be loaded later.
 */
#include "book/CBook.h"

#include "book/PageFailureText.h"
#include "book/platform/CAnnContainer.h"
#include "book/platform/CPagewrightImage.h"
#include "base/CUserPrompt.h"
#include "base/PageRequest.h"
#include "log/CLog.h"
#include "store/CBookMarkStore.h"

namespace
{
// More attempts than this in a row, counting section changes, give up a walk.
constexpr int kMaxMissingPages = 10;
} // namespace

CBook::CBook() = default;

// Constructor and destructor are defined here because the header only forward-declares the types
// held by m_layer and m_bookMarks, and unique_ptr needs the complete types to delete them.
CBook::~CBook() = default;

void CBook::InitState()
{
    m_missingPages = 0;
    m_identifier.clear();
    m_title.clear();
    m_creator.clear();
    m_publisher.clear();
    m_contents.clear();
    m_pageCount = m_foreCoverCount = m_prefaceCount = m_catalogCount = 0;
    m_textStartPage = m_textEndPage = 0;
    m_colorPageCount = m_appendixCount = m_backCoverCount = 0;
    m_section = SectionForeCover;
    m_page = 1;
    m_bookMarks.reset();
    m_open = false;
}

void CBook::ReportDecodeFailure(int code)
{
    const PageCode page = MakePageCode(m_section, m_page);
    // Set before the early return, so CurrentPageFailed() also answers true when the same page
    // fails again without a new message.
    m_failedPage = page;
    if (page == m_reportedFailure)
        return;
    m_reportedFailure = page;
    CUserPrompt::Current().Message(PageFailureText(code, m_page));
}

void CBook::SetPosition(int index)
{
    // Takes a zero-based index in reading order and subtracts the length of each section that it
    // passes. With 2 fore cover pages, 3 preface pages, no catalog and text pages 1 to 10, index 6
    // gives n = 7, then 5, then 2, which is text page 1 + 2 - 1 = 2.
    int n = index + 1;
    const auto place = [this](int section, int page) {
        m_section = section;
        // Page 0 arises only for index -1, which lands on page 1 of the fore cover section.
        m_page = page == 0 ? 1 : page;
    };
    const int textPages = m_textEndPage - m_textStartPage + 1;
    if (n <= m_foreCoverCount)
        return place(SectionForeCover, n);
    n -= m_foreCoverCount;
    if (n <= m_prefaceCount)
        return place(SectionPreface, n);
    n -= m_prefaceCount;
    if (n <= m_catalogCount)
        return place(SectionCatalog, n);
    n -= m_catalogCount;
    if (n <= textPages)
    {
        m_section = SectionText;
        m_page = m_textStartPage + n - 1;
        return;
    }
    n -= textPages;
    if (n <= m_appendixCount)
        return place(SectionAppendix, n);
    n -= m_appendixCount;
    if (n <= m_backCoverCount)
        return place(SectionBackCover, n);
    n -= m_backCoverCount;
    // What is left is not compared with m_colorPageCount, so index has to be below
    // GetTotalPageCount().
    place(SectionColorPage, n);
}

int CBook::GetTotalPageCount() const
{
    return m_foreCoverCount + m_prefaceCount + m_catalogCount + (m_textEndPage - m_textStartPage + 1) +
           m_appendixCount + m_colorPageCount + m_backCoverCount;
}

int CBook::GetPosition(int& current, int& total) const
{
    // The inverse of SetPosition, so both must add up the sections in the same order. Text page 2
    // after 5 earlier pages gives current = 5 + 2 = 7 and the return value 6: current counts from
    // 1, the result from 0.
    total = GetTotalPageCount();
    const int textPages = m_textEndPage - m_textStartPage + 1;
    const int beforeText = m_foreCoverCount + m_prefaceCount + m_catalogCount;
    switch (m_section)
    {
    case SectionForeCover: current = m_page; break;
    case SectionPreface: current = m_foreCoverCount + m_page; break;
    case SectionCatalog: current = m_foreCoverCount + m_prefaceCount + m_page; break;
    case SectionText: current = beforeText + (m_page - m_textStartPage + 1); break;
    case SectionAppendix: current = beforeText + textPages + m_page; break;
    case SectionBackCover: current = beforeText + textPages + m_appendixCount + m_page; break;
    case SectionColorPage:
        current = beforeText + textPages + m_appendixCount + m_backCoverCount + m_page;
        break;
    // A section outside these cases gives current 0 and the result -1.
    default: current = 0; break;
    }
    return current - 1;
}

QString CBook::GetPageLabel() const
{
    return SectionPageLabel(m_section, m_page);
}

bool CBook::CanGoBack() const
{
    int current = 0, total = 0;
    GetPosition(current, total);
    return current > 1;
}

bool CBook::CanGoForward() const
{
    int current = 0, total = 0;
    GetPosition(current, total);
    return current < total;
}

void CBook::StorePageData()
{
    // Both calls build their entry name from m_section and m_page, so this has to run before the
    // position moves.
    UpdateAnnotation();
    UpdatePdfMark();
}

void CBook::HandLayer(std::unique_ptr<CAnnContainer> layer)
{
    m_layer = std::move(layer);
}

std::unique_ptr<CAnnContainer> CBook::TakeLayer()
{
    return std::move(m_layer);
}

int CBook::StoreHandedLayer(const QString& entry)
{
    // A book that is not open stores nothing and keeps what it was handed for the view.
    if (!m_open)
        return 0;
    // The move leaves m_layer null. Later passes of the same walk come here again, so an override
    // of UpdateAnnotation has to accept a null layer.
    return UpdateAnnotation(entry, std::move(m_layer));
}

int CBook::ProbeEntry(const QString&)
{
    // The answer for "not open": a kind that does not override this finds no page in any walk or
    // jump.
    return -1;
}

void CBook::CandidateFailed(int loaderCode)
{
    m_missingPages = m_missingIfFailed;
    if (loaderCode != 0)
        ReportDecodeFailure(loaderCode);
}

SectionCounts CBook::Counts() const
{
    return {m_foreCoverCount, m_prefaceCount, m_catalogCount, m_textStartPage,
            m_textEndPage, m_appendixCount, m_backCoverCount, m_colorPageCount};
}

SequenceStep CBook::Step(bool forward)
{
    EntryPosition position{m_section, m_page};
    const SequenceStep step = StepPosition(Counts(), position, forward ? 1 : -1);
    // The position is written back whatever the outcome, so after a section change the next step
    // starts from where this one ended.
    m_section = position.section;
    m_page = position.page;
    return step;
}

// Each pass of the loop is one call of the recursive walk: it counts as an attempt, stores the
// page data, then either moves to the neighbouring section (and "calls itself") or tries a page.
int CBook::Walk(bool forward)
{
    CFuncLog log(forward ? "CBook::GetNextPage:\t\t" : "CBook::GetPrePage:\t\t");
    for (;;)
    {
        // The old count is tested, so a walk starting at 0 gets 11 passes (counts 0 to 10) and the
        // twelfth gives up. The count is then cleared, which gives the next call a full allowance.
        const int attempts = m_missingPages;
        m_missingPages = attempts + 1;
        if (attempts > kMaxMissingPages)
        {
            log.LogString(2, "缺页太多！");
            m_missingPages = 0;
            return 0;
        }
        StorePageData();
        const SequenceStep step = Step(forward);
        if (step == SequenceStep::End)
            return 0;
        // No page is probed on a section change, but the pass has already been counted.
        if (step == SequenceStep::SectionChange)
            continue;
        log.LogString(2, QString::fromUtf8(forward ? "下一页：%1" : "上一页%1:").arg(CurrentImageEntry()));
        const int r = ProbeCandidate();
        if (r == 0)
            continue;
        if (r != 1)
            return 0; // not open
        // Saved before the reset. If the third pass finds a page, 3 is kept here while
        // m_missingPages becomes 0; should loading fail, CandidateFailed restores 3 and the next
        // walk goes on counting from there.
        m_missingIfFailed = m_missingPages;
        m_missingPages = 0;
        return 1;
    }
}

QString CBook::PeekNeighbourEntry(bool forward, const std::function<bool(const QString&)>& exists)
{
    // The walk's own bound: as many steps as it has attempts left.
    bool found = false;
    // With no attempts used this allows 10 - 0 + 1 = 11 steps, the number of passes Walk would
    // make.
    const EntryPosition next = NextEntry(Counts(), {m_section, m_page}, forward ? 1 : -1, exists,
                                         kMaxMissingPages - m_missingPages + 1, &found);
    return found ? PageImageEntryName(MakePageCode(next.section, next.page)) : QString();
}

int CBook::GetNextPage() { return Walk(true); }
int CBook::GetPrePage() { return Walk(false); }

// The jumps to either end start the walk from outside the book, where no page has a name: the
// page being left is stored first, under its own name.
int CBook::GetFirstPage()
{
    StorePageData();
    m_section = SectionForeCover;
    m_page = 0;
    // Clearing the count gives the walk all its attempts, whatever earlier failures left behind.
    m_missingPages = 0;
    return GetNextPage();
}

int CBook::GetLastPage()
{
    StorePageData();
    m_section = SectionPastEnd;
    m_page = 0;
    m_missingPages = 0;
    return GetPrePage();
}

int CBook::JumpToSection(int section, int bound)
{
    // Comes before the bound check, so the layer is stored and let go even when the section is
    // empty and the position stays as it was.
    StorePageData();
    if (bound <= 0)
        return 0;
    m_section = section;
    m_page = 1;
    int r = ProbeCandidate();
    // Ends at the first existing page, at bound, or at once when the book is not open (-1). When
    // nothing is found, the position stays on the last page tried.
    while (r == 0 && m_page < bound)
    {
        ++m_page;
        r = ProbeCandidate();
    }
    m_missingIfFailed = m_missingPages;
    return r == 1 ? 1 : 0;
}

int CBook::GetForeCoverPage() { return JumpToSection(SectionForeCover, m_foreCoverCount); }
int CBook::GetPrefacePage() { return JumpToSection(SectionPreface, m_prefaceCount); }
int CBook::GetCatalogPage() { return JumpToSection(SectionCatalog, m_catalogCount); }
// The bound here is a page number, not a count: with m_textStartPage 5, pages 1 to 5 are tried and
// the first that exists is taken.
int CBook::GetTextPage() { return JumpToSection(SectionText, m_textStartPage); }
int CBook::GetPostPage() { return JumpToSection(SectionAppendix, m_appendixCount); }
int CBook::GetBkCoverPage() { return JumpToSection(SectionBackCover, m_backCoverCount); }
int CBook::GetColorPage() { return JumpToSection(SectionColorPage, m_colorPageCount); }

int CBook::GetPage(const QString& currentAnnotationEntry, const QString& targetImageEntry)
{
    CFuncLog log("CBook::GetPage:\t\t");
    // The page left keeps its marks under its own name, as its layer.
    if (const PageCode left = PageCodeFromEntryName(currentAnnotationEntry))
        UpdatePdfMark(PdfMarkEntryName(left));
    // The entry is passed in because m_section and m_page already name the target;
    // UpdateAnnotation() without arguments would store the layer under the wrong page.
    StoreHandedLayer(currentAnnotationEntry);
    log.LogString(2, QString("getpage%1").arg(targetImageEntry));
    m_missingIfFailed = m_missingPages;
    return ProbeEntry(targetImageEntry) == 1 ? 1 : 0;
}

int CBook::Refresh()
{
    StorePageData();
    m_missingIfFailed = m_missingPages;
    return ProbeCandidate() == 1 ? 1 : 0;
}

int CBook::UpdateAnnotation()
{
    return StoreHandedLayer(CurrentAnnotationEntry());
}

int CBook::GetBookPdfMark(const QString&, CPdfMarkStore*& store)
{
    store = nullptr;
    return 0;
}

int CBook::ExtractPdfMark(const QString&)
{
    return 0;
}

void CBook::GetText(QString&, int, int, int, int)
{
}

void CBook::AdoptLoadedPage(const LoadedPage& page)
{
    // A PDF page may stand in a book of images too; its owner's word on copying holds there.
    m_copyForbidden = page.IsLoaded() && page.pdf && !page.pdf->CopyAllowed();
}

bool CBook::PageCopyAllowed() const
{
    // A PDF page held by the book answers for itself; otherwise the flag from the last
    // AdoptLoadedPage decides, and each delivery sets that flag anew.
    if (const std::shared_ptr<CPdfPageDocument> pdf = PdfPage())
        return pdf->CopyAllowed();
    return !m_copyForbidden;
}
