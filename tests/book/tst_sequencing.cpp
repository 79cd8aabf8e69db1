/*
 * Checks the order in which a book walks its page entries: from section counts alone, and through
 * CBook's own navigation calls. A fake book answers probes from sets of names and records each
 * probe and each store of annotations, so a test can compare the exact path and not just the page
 * reached. The last walk test plays key scripts on that book and on a small reference model side
 * by side, comparing position, missing count, stores and probes after each key. That makes the
 * order of probes and the number of stores part of what is tested.
 */
#include <QtTest>

#include <set>

#include "book/CBook.h"
#include "book/PageSequence.h"
#include "book/platform/CAnnContainer.h"
#include "store/CBookMarkStore.h"

// A book whose entries live in a set, so the walk's attempts can be counted exactly.
class CFakeBook : public CBook
{
public:
    CFakeBook()
    {
        // The open flag is set after InitState, so nothing InitState does to the members can undo
        // it.
        InitState();
        m_open = true;
    }
    // Text is given as its first and last page, the other sections as plain counts. With (0, 2, 1,
    // 5, 20, 2, 1, 3) the text holds 16 pages and the book 0 + 2 + 1 + 16 + 2 + 1 + 3 = 25.
    void Counts(int a, int b, int c, int t0, int t1, int y, int z, int x)
    {
        m_foreCoverCount = a;
        m_prefaceCount = b;
        m_catalogCount = c;
        m_textStartPage = t0;
        m_textEndPage = t1;
        m_appendixCount = y;
        m_backCoverCount = z;
        m_colorPageCount = x;
    }
    using CBook::UpdateAnnotation;
    int ProbeEntry(const QString& entry) override
    {
        tried.push_back(entry);
        // A failing entry is reported as present, because a probe only tells whether the entry
        // exists. The damage comes to light later, in Turn.
        return pages.count(entry) || failing.count(entry) ? 1 : 0;
    }
    std::unique_ptr<CAnnContainer> ExtractAnnotation(const QString&) override { return nullptr; }
    // Keeps only the number of calls. The using line above leaves the base class's overloads
    // visible, which this override would otherwise hide.
    int UpdateAnnotation(const QString&, std::unique_ptr<CAnnContainer>) override
    {
        ++stores;
        return 0;
    }
    int GetBookMark(CBookMarkStore*&) override { return 0; }

    std::set<QString> pages, failing;
    // A list and not a set, so that order and repeated probes count in comparisons.
    std::vector<QString> tried;
    int stores = 0;
};

// A navigation call as the window makes it: the book decides, then the page is loaded, and a page
// that is there but cannot be decoded ends as a failed attempt.
int Turn(CFakeBook& book, int (CBook::*op)())
{
    const int r = (book.*op)();
    if (r == 1 && book.failing.count(book.CurrentImageEntry()))
    {
        // Reports the failure back to the book after it has already settled on this entry. The
        // missing count must then stand as if the page had never loaded, which failedPageStopsWalk
        // checks by expecting 1.
        book.CandidateFailed(-2);
        return 0;
    }
    return r;
}

// The walk and jumps as the recursive procedures load each candidate in turn: one call per
// attempt (a section change included), the page data stored at every call, a candidate loaded
// (1), missing (0) or failed (-1), at most 11 attempts, the count reset only by a page that loads,
// by the limit and by the jumps to either end. Moves by StepPosition (tested above).
struct CReferenceWalk
{
    SectionCounts counts;
    // Must equal the position of a fresh CFakeBook, since a script may open with a plain step and
    // names are compared after it.
    EntryPosition at{SectionForeCover, 1};
    // Carried from one key to the next: a walk that ends without a loaded page leaves its count
    // for the following one.
    int missing = 0;
    int stores = 0;
    std::set<QString> pages, failing;
    std::vector<QString> tried;

    QString Name() const { return PageImageEntryName(MakePageCode(at.section, at.page)); }
    int Load()
    {
        tried.push_back(Name());
        return failing.count(Name()) ? -1 : pages.count(Name()) ? 1 : 0;
    }
    // One call is one attempt, and the recursion goes on until a page loads, a page fails, the
    // book ends or the limit is met. Starting from 0, the calls that see 0 to 10 each take a step;
    // the twelfth sees 11, resets the count and gives up.
    int Walk(int direction)
    {
        const int c = missing;
        missing = c + 1;
        if (c > 10)
        {
            missing = 0;
            return 0;
        }
        // Counted after the limit check, so the call that gives up stores nothing, while one that
        // runs into the end of the book still does.
        ++stores;
        const SequenceStep step = StepPosition(counts, at, direction);
        // The raised count stays, which is why repeated presses at an end of the book add up to
        // the limit.
        if (step == SequenceStep::End)
            return 0;
        // Crossing into another section uses up an attempt and a store but probes no entry.
        if (step == SequenceStep::SectionChange)
            return Walk(direction);
        const int r = Load();
        if (r == 0)
            return Walk(direction);
        // Only a loaded page clears the count. A damaged one (-1) ends the walk with the count
        // kept and the position resting on it.
        if (r == 1)
            missing = 0;
        return r == 1 ? 1 : 0;
    }
    int End(int section, int direction)
    {
        ++stores;
        // Page 0 lies just outside the pages, so the first step of the walk lands on a real one:
        // from fore cover 0 forward, that is A00001.
        at = {section, 0};
        missing = 0;
        return Walk(direction);
    }
    // Probes from page 1 up to the bound and stops at the first entry that is present or damaged.
    // If all are missing, the position stays on the bound. The missing count is neither read nor
    // changed here.
    int Jump(int section, int bound)
    {
        // Comes before the bound check, so a jump to an empty section stores the page data
        // although it moves nowhere.
        ++stores;
        if (bound <= 0)
            return 0;
        at = {section, 1};
        int r = Load();
        while (r == 0 && at.page < bound)
        {
            ++at.page;
            r = Load();
        }
        return r == 1 ? 1 : 0;
    }
};

class TestSequencing : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Reading order as a pure function: from a position, the next existing entry either way,
    // across sections, past missing pages, and nothing at either end or beyond the attempts.
    void nextEntryOverTheCounts_data()
    {
        QTest::addColumn<int>("section");
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("direction");
        QTest::addColumn<int>("attempts");
        QTest::addColumn<QString>("expected"); // empty: none found
        // Fore cover 1, preface 1, text 3..5 (T00004 missing), appendix 0, back cover 1.
        QTest::newRow("before the book") << int(SectionForeCover) << 0 << 1 << 10 << "A00001_00.WQP";
        QTest::newRow("into the next section") << int(SectionForeCover) << 1 << 1 << 10 << "B00001_00.WQP";
        // The catalog between is empty, and the text is entered at its own first number, 3, not at
        // 1.
        QTest::newRow("text starts at its first page") << int(SectionPreface) << 1 << 1 << 10 << "T00003_00.WQP";
        QTest::newRow("over a missing page") << int(SectionText) << 3 << 1 << 10 << "T00005_00.WQP";
        QTest::newRow("back over a missing page") << int(SectionText) << 5 << -1 << 10 << "T00003_00.WQP";
        QTest::newRow("over an empty section") << int(SectionText) << 5 << 1 << 10 << "Z00001_00.WQP";
        QTest::newRow("back into the previous section") << int(SectionText) << 3 << -1 << 10 << "B00001_00.WQP";
        QTest::newRow("past the last page") << int(SectionBackCover) << 1 << 1 << 10 << QString();
        QTest::newRow("before the first page") << int(SectionForeCover) << 1 << -1 << 10 << QString();
        // The single attempt goes to the missing T00004, so T00005 is not reached.
        QTest::newRow("attempts run out") << int(SectionText) << 3 << 1 << 1 << QString();
    }
    void nextEntryOverTheCounts()
    {
        QFETCH(int, section);
        QFETCH(int, page);
        QFETCH(int, direction);
        QFETCH(int, attempts);
        QFETCH(QString, expected);
        // Catalog, appendix and colour pages keep their defaults; the rows expect those sections
        // to be empty.
        SectionCounts counts;
        counts.foreCover = 1;
        counts.preface = 1;
        counts.textStart = 3;
        counts.textEnd = 5;
        counts.backCover = 1;
        const std::set<QString> present = {"A00001_00.WQP", "B00001_00.WQP", "T00003_00.WQP", "T00005_00.WQP",
                                           "Z00001_00.WQP"};
        const auto exists = [&](const QString& entry) { return present.count(entry) > 0; };
        bool found = false;
        const EntryPosition start{section, page};
        const EntryPosition next = NextEntry(counts, start, direction, exists, attempts, &found);
        QCOMPARE(found, !expected.isEmpty());
        QCOMPARE(found ? PageImageEntryName(MakePageCode(next.section, next.page)) : QString(), expected);
        // A search that finds nothing must hand back the starting position, so a caller can take
        // the result without moving by mistake.
        if (!found)
            QVERIFY(next == start);
    }

    void emptyManifest()
    {
        CFakeBook book;
        // The total is 1 even with no pages counted, so the position reads as 1 of 1.
        QCOMPARE(book.GetTotalPageCount(), 1);
        int current = 0, total = 0;
        QCOMPARE(book.GetPosition(current, total), 0);
        QCOMPARE(current, 1);
        QCOMPARE(total, 1);
        QVERIFY(!book.HasForeCoverPage() && !book.HasTextPage() && !book.HasColorPage());
    }

    void setPosition_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("section");
        QTest::addColumn<int>("page");
        // A 0, B 2, C 1, T 5..20, Y 2, Z 1, X 3: total 25
        QTest::newRow("first is preface") << 0 << 2 << 1;
        QTest::newRow("catalog") << 2 << 3 << 1;
        // Two preface pages and one catalog page take indexes 0 to 2, so index 3 is the first text
        // page, numbered 5. The text's 16 pages then end at index 18.
        QTest::newRow("first text") << 3 << 4 << 5;
        QTest::newRow("last text") << 18 << 4 << 20;
        QTest::newRow("appendix") << 19 << 6 << 1;
        QTest::newRow("back cover") << 21 << 7 << 1;
        QTest::newRow("last colour") << 24 << 8 << 3;
    }
    void setPosition()
    {
        QFETCH(int, index);
        QFETCH(int, section);
        QFETCH(int, page);
        CFakeBook book;
        book.Counts(0, 2, 1, 5, 20, 2, 1, 3);
        QCOMPARE(book.GetTotalPageCount(), 25);
        book.SetPosition(index);
        QCOMPARE(book.GetSection(), section);
        QCOMPARE(book.GetPageNo(), page);
        int current = 0, total = 0;
        // The way back from section and page must give the same zero-based index; current is the
        // one-based number for display.
        QCOMPARE(book.GetPosition(current, total), index);
        QCOMPARE(current, index + 1);
    }

    void lastWithoutColourIsBackCover()
    {
        CFakeBook book;
        book.Counts(1, 0, 0, 1, 2, 0, 2, 0);
        // The total is 1 + 2 + 2 = 5, so index 4 is the second back cover page. GetLastPage must
        // reach the same page by walking backwards.
        book.SetPosition(book.GetTotalPageCount() - 1);
        QCOMPARE(book.GetSection(), 7);
        QCOMPARE(book.GetPageNo(), 2);
        book.pages = {"A00001_00.WQP", "T00001_00.WQP", "Z00001_00.WQP", "Z00002_00.WQP"};
        QCOMPARE(book.GetLastPage(), 1);
        QCOMPARE(book.CurrentImageEntry(), QString("Z00002_00.WQP"));
    }

    void nextCrossesEmptySections()
    {
        CFakeBook book;
        book.Counts(1, 0, 0, 1, 3, 0, 0, 0);
        book.pages = {"A00001_00.WQP", "T00001_00.WQP", "T00002_00.WQP", "T00003_00.WQP"};
        QCOMPARE(book.GetFirstPage(), 1);
        QCOMPARE(book.CurrentImageEntry(), QString("A00001_00.WQP"));
        book.tried.clear();
        book.stores = 0;
        // The empty preface and catalog are passed without a probe, so only T00001 is tried. The
        // fourth store belongs to the step that reaches it.
        QCOMPARE(book.GetNextPage(), 1);
        QCOMPARE(book.CurrentImageEntry(), QString("T00001_00.WQP"));
        QCOMPARE(book.tried.size(), size_t(1));
        // A -> B, B -> C, C -> T: three calls, each storing the page data once.
        QCOMPARE(book.stores, 4);
        QCOMPARE(book.MissingPageCount(), 0);
    }

    void missingTextPagesSkipped()
    {
        CFakeBook book;
        book.Counts(0, 0, 0, 1, 3, 1, 0, 0);
        book.pages = {"T00001_00.WQP", "Y00001_00.WQP"};
        book.SetSection(4);
        book.SetPageNo(1);
        // T2 and T3 are missing, so the walk leaves the text and goes on to the appendix within
        // the same call.
        QCOMPARE(book.GetNextPage(), 1);
        QCOMPARE(book.CurrentImageEntry(), QString("Y00001_00.WQP"));
    }

    void tooManyMissing()
    {
        CFakeBook book;
        book.Counts(0, 0, 0, 1, 30, 0, 0, 0);
        book.pages = {"T00001_00.WQP", "T00013_00.WQP"};
        book.SetSection(4);
        book.SetPageNo(1);
        // T2..T12 are 11 missing candidates: the twelfth call hits the limit.
        QCOMPARE(book.GetNextPage(), 0);
        QCOMPARE(book.tried.size(), size_t(11));
        QCOMPARE(book.MissingPageCount(), 0);
        // Giving up does not move the book back. It stays on the last candidate, so the next press
        // begins at T13 with a fresh count.
        QCOMPARE(book.GetPageNo(), 12);
        QCOMPARE(book.GetNextPage(), 1);
        QCOMPARE(book.GetPageNo(), 13);
    }

    void prevAtStartCarriesCount()
    {
        CFakeBook book;
        book.Counts(1, 0, 0, 1, 1, 0, 0, 0);
        book.pages = {"A00001_00.WQP", "T00001_00.WQP"};
        QCOMPARE(book.GetFirstPage(), 1);
        // Each press at the first page is a single attempt that finds the end of the book, so the
        // count grows by one a press until the twelfth meets the limit.
        for (int i = 1; i <= 11; ++i)
        {
            QCOMPARE(book.GetPrePage(), 0);
            QCOMPARE(book.MissingPageCount(), i);
        }
        QCOMPARE(book.GetPrePage(), 0); // the limit: resets
        QCOMPARE(book.MissingPageCount(), 0);
        // The failed presses left the position on the fore cover, so going forward still works.
        QCOMPARE(book.GetNextPage(), 1);
        QCOMPARE(book.CurrentImageEntry(), QString("T00001_00.WQP"));
    }

    void failedPageStopsWalk()
    {
        CFakeBook book;
        book.Counts(0, 0, 0, 1, 3, 0, 0, 0);
        book.pages = {"T00001_00.WQP", "T00003_00.WQP"};
        book.failing = {"T00002_00.WQP"};
        book.SetSection(4);
        book.SetPageNo(1);
        // T3 is present, yet the walk must not skip ahead to it: a damaged page is where the
        // reader stops, unlike a missing one.
        QCOMPARE(Turn(book, &CBook::GetNextPage), 0);
        QCOMPARE(book.GetPageNo(), 2);
        QCOMPARE(book.MissingPageCount(), 1);
    }

    void sectionJumps()
    {
        CFakeBook book;
        book.Counts(0, 0, 0, 3, 10, 0, 0, 2);
        book.pages = {"T00002_00.WQP", "T00003_00.WQP"};
        // The jump probes from T1 and not from the counted first page 3, so the present T2 wins.
        QCOMPARE(book.GetTextPage(), 1);
        QCOMPARE(book.GetSection(), 4);
        QCOMPARE(book.GetPageNo(), 2);
        // Both colour pages are missing, so the call fails but still leaves the book on the last
        // one it tried.
        QCOMPARE(book.GetColorPage(), 0);
        QCOMPARE(book.GetSection(), 8);
        QCOMPARE(book.GetPageNo(), 2);
        // No preface pages: nothing moves.
        QCOMPARE(book.GetPrefacePage(), 0);
        QCOMPARE(book.GetSection(), 8);
        QCOMPARE(book.MissingPageCount(), 0);
    }

    // Deciding the page and loading it afterwards walks exactly as loading each candidate inside
    // the walk: the same candidates in the same order, the same positions, counts and stores,
    // also when the decided page then fails to decode.
    void decidingWalksAsLoadingWould_data()
    {
        // One letter is one key: n next, p previous, f first, l last, t text, c colour pages.
        QTest::addColumn<QString>("script");
        // The first n reaches T1, the second passes the missing T2 to T3, the third stops on the
        // damaged T4, and the fourth passes T5 to T8 to reach T9.
        QTest::newRow("forward over gaps and a damaged page") << "nnnnnnn";
        QTest::newRow("back from the end") << "lppppppp";
        QTest::newRow("damaged page then the limit") << "tnnnnnnnnnnnnnn";
        QTest::newRow("jumps") << "tcfnlpcn";
    }
    void decidingWalksAsLoadingWould()
    {
        QFETCH(QString, script);
        const SectionCounts counts{1, 0, 0, 1, 9, 0, 1, 2};
        const std::set<QString> pages = {"A00001_00.WQP", "T00001_00.WQP", "T00003_00.WQP", "T00009_00.WQP",
                                         "Z00001_00.WQP", "X00002_00.WQP"};
        const std::set<QString> failing = {"T00004_00.WQP", "X00001_00.WQP"};
        CReferenceWalk reference;
        reference.counts = counts;
        reference.pages = pages;
        reference.failing = failing;
        CFakeBook book;
        book.Counts(counts.foreCover, counts.preface, counts.catalog, counts.textStart, counts.textEnd,
                    counts.appendix, counts.backCover, counts.colorPages);
        book.pages = pages;
        book.failing = failing;
        for (const QChar c : script)
        {
            int expected = -9, r = -9;
            switch (c.unicode())
            {
            // The comma runs the reference first and then the book. Each works on its own state,
            // so neither affects the other.
            case 'n': expected = reference.Walk(1), r = Turn(book, &CBook::GetNextPage); break;
            case 'p': expected = reference.Walk(-1), r = Turn(book, &CBook::GetPrePage); break;
            case 'f': expected = reference.End(SectionForeCover, 1), r = Turn(book, &CBook::GetFirstPage); break;
            case 'l': expected = reference.End(SectionPastEnd, -1), r = Turn(book, &CBook::GetLastPage); break;
            case 't':
                // The bound is the first text page, not the last, since this jump looks for the
                // start of the text.
                expected = reference.Jump(SectionText, counts.textStart), r = Turn(book, &CBook::GetTextPage);
                break;
            case 'c':
                expected = reference.Jump(SectionColorPage, counts.colorPages), r = Turn(book, &CBook::GetColorPage);
                break;
            }
            // Built after the move, so it names the place the reference arrived at, not where the
            // key was pressed.
            const QString where = QString("%1 at %2").arg(c).arg(reference.Name());
            QVERIFY2(r == expected, qPrintable(where));
            QCOMPARE(book.CurrentImageEntry(), reference.Name());
            QVERIFY2(book.MissingPageCount() == reference.missing, qPrintable(where));
            // Stores and probes are never cleared between keys, so these two checks compare the
            // whole history so far and fail at the first key where the paths part.
            QCOMPARE(book.stores, reference.stores);
            QCOMPARE(book.tried, reference.tried);
        }
    }

    void canGo()
    {
        CFakeBook book;
        // No entry is put into the fake book, so both answers must come from the counts: three
        // pages, with index 2 the last.
        book.Counts(1, 0, 0, 1, 2, 0, 0, 0);
        QVERIFY(!book.CanGoBack());
        QVERIFY(book.CanGoForward());
        book.SetPosition(2);
        QVERIFY(book.CanGoBack());
        QVERIFY(!book.CanGoForward());
        QCOMPARE(book.GetPageLabel(), QString::fromUtf8("正文第2页"));
    }
};

// Runs without a GUI application object, as nothing here draws.
QTEST_GUILESS_MAIN(TestSequencing)
#include "tst_sequencing.moc"
