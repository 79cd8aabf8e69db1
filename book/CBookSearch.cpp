/*
 * Finds words in the PDF pages of a book, ignoring case and white space, and reports each hit with
 * its entry, section, page and a snippet. The words and the page characters go through the same
 * folding, so a plain substring search is enough, and a table leads back from the folded text to
 * the page's characters. Search blocks its caller: it reads pages there, matches them on a pool
 * and reports in page order. SearchInSteps instead submits short background jobs to a scheduler,
 * each queuing the next, with the state kept in one shared object. In both, a false answer from
 * found or progress ends the reading of further pages.
 */
#include "book/CBookSearch.h"

#include <QThreadPool>
#include <deque>
#include <future>
#include <memory>

#include "base/ThreadHandOff.h"
#include "book/CBook.h"
#include "base/PageAddress.h"
#include "book/platform/CPagewrightImage.h"
#include "book/platform/CWorkScheduler.h"
#include "book/platform/CZipEntryReader.h"

namespace BookSearch
{
namespace
{
// A character as compared: nothing for white space, else case folded (one code point for
// another, as QString::toCaseFolded folds), as UTF-16 into out.
void AppendFolded(char32_t c, QString& out)
{
    // White space is dropped on both sides of the comparison, so "two words" also matches across a
    // line end or where the page has no space character.
    if (QChar::isSpace(c))
        return;
    const char32_t folded = QChar::toCaseFolded(c);
    if (QChar::requiresSurrogates(folded))
    {
        // One character may add two UTF-16 units here; FindInPage allows for that when it maps
        // units back to characters.
        out += QChar(QChar::highSurrogate(folded));
        out += QChar(QChar::lowSurrogate(folded));
    }
    else
        out += QChar(static_cast<char16_t>(folded));
}

// Page characters shown on each side of a hit, cut off at the ends of the page: a hit starting at
// character 5 has its snippet start at 0.
constexpr int kSnippetChars = 12;
} // namespace

QString Normalised(const QString& words)
{
    // Words made up only of white space give an empty string, for which FindInPage reports no
    // hits.
    QString out;
    for (const char32_t c : words.toUcs4())
        AppendFolded(c, out);
    return out;
}

QVector<CSearchHit> FindInPage(const QVector<PDFCHAR>& chars, const QString& needle)
{
    QVector<CSearchHit> hits;
    if (needle.isEmpty())
        return hits;
    // The page's characters without white space, case folded, with where each came from.
    // A word hyphenated at the end of a line is found whole ("com-" "mand" as "command").
    QString hay;
    hay.reserve(chars.size());
    // Holds, for each UTF-16 unit of hay, the index in chars that it came from. The inner loop
    // below appends i once for each unit just added: none for white space, two for a surrogate
    // pair.
    QVector<int> from;
    from.reserve(chars.size());
    for (int i = 0; i < chars.size(); ++i)
    {
        if (CPageCharList::BreaksWord(chars, i))
            continue;
        AppendFolded(static_cast<char32_t>(chars[i].code), hay);
        while (from.size() < hay.size())
            from.append(i);
    }
    // Goes on behind the whole match, so hits do not overlap: "aa" in "aaaa" is found at 0 and 2.
    for (qsizetype at = hay.indexOf(needle); at >= 0; at = hay.indexOf(needle, at + needle.size()))
    {
        CSearchHit hit;
        hit.first = from[at];
        // The span is measured in page characters and includes those skipped in between. For "A b"
        // and needle "ab", from is {0, 2}, so first is 0 and count is 2 - 0 + 1 = 3.
        hit.count = from[at + needle.size() - 1] - hit.first + 1;
        const int begin = std::max(0, hit.first - kSnippetChars);
        const int end = std::min<int>(chars.size(), hit.first + hit.count + kSnippetChars);
        // Words and lines stay apart in the snippet.
        QVector<int> around;
        for (int i = begin; i < end; ++i)
            around.append(i);
        hit.snippet = CPageCharList::TextOf(chars, around).simplified();
        hits.append(hit);
    }
    return hits;
}

QVector<PDFCHAR> PageChars(const QByteArray& pageData)
{
    // Page data of another format, or a PDF that does not parse, yields no characters and thus no
    // hits, not an error.
    if (!pageData.startsWith("%PDF-"))
        return {};
    int code = 0;
    const auto pdf = CPdfPageDocument::Parse(pageData, code);
    return pdf ? pdf->CharsAt(96.0, 96.0) : QVector<PDFCHAR>();
}

QStringList PagesInReadingOrder(const CBook& book)
{
    QStringList entries;
    const auto add = [&](int section, int first, int last)
    {
        // A count of 0 adds nothing. Entries are listed from the counts alone, without asking
        // whether the book holds them; the searches skip those they cannot read.
        for (int page = first; page <= last; ++page)
            entries.append(PageImageEntryName(MakePageCode(section, page)));
    };
    add(SectionForeCover, 1, book.GetForeCoverCount());
    add(SectionPreface, 1, book.GetPrefaceCount());
    add(SectionCatalog, 1, book.GetCatalogCount());
    // Without this check, text bounds of 0 and 0 would add an entry for page 0.
    if (book.GetTextStartPage() > 0)
        add(SectionText, book.GetTextStartPage(), book.GetTextEndPage());
    add(SectionAppendix, 1, book.GetPostPageCount());
    add(SectionBackCover, 1, book.GetBkCoverCount());
    add(SectionColorPage, 1, book.GetColorPageCount());
    return entries;
}

int Search(const QStringList& entries, const QString& words,
           const std::function<bool(const QString& entry, QByteArray& data)>& read,
           const std::function<bool(const CSearchHit& hit)>& found, const std::function<bool(int index)>& progress,
           int workers)
{
    // The callbacks read, found and progress all run on the calling thread. The result is the
    // number of hits passed to found, including one that it answered with false.
    const QString needle = Normalised(words);
    // Pages are read here, in order, and matched on the workers a few pages ahead; their hits
    // are told here in page order.
    QThreadPool pool;
    pool.setMaxThreadCount(std::max(1, workers));
    struct Pending
    {
        int index;
        std::future<QVector<CSearchHit>> hits;
    };
    std::deque<Pending> pending;
    int count = 0;
    bool stopped = false;
    const auto tell = [&](Pending& page)
    {
        int section = 0;
        const int number = SectionAndPageFromEntryName(entries[page.index], section);
        // Waits until the page has been matched. A future gives its result only once, so each
        // pending page is told once and then removed.
        for (CSearchHit hit : page.hits.get())
        {
            if (stopped)
                return;
            hit.entry = entries[page.index];
            hit.section = section;
            hit.page = number;
            ++count;
            if (!found(hit))
                stopped = true;
        }
    };
    for (int i = 0; i < entries.size() && !stopped; ++i)
    {
        // Leaves stopped false, so pages already read are still told below; a false answer from
        // found drops them.
        if (progress && !progress(i))
            break;
        QByteArray data;
        if (!read(entries[i], data))
            continue;
        // A packaged_task can be moved but not copied, so it is shared: the posted closures can
        // then hold it until it has run. It owns its data and needle and does not depend on this
        // pass of the loop.
        auto task = std::make_shared<std::packaged_task<QVector<CSearchHit>()>>(
            [data = std::move(data), needle] { return FindInPage(PageChars(data), needle); });
        pending.push_back({i, task->get_future()});
        if (workers <= 1)
            (*task)();
        else
            ThreadHandOff::Post([&] { pool.start(ThreadHandOff::Received([task] { (*task)(); })); });
        // Limits how far reading runs ahead of telling, and so how many pages are held. With 4
        // workers up to 7 pages stay pending; the eighth makes the loop wait for the oldest.
        while (!stopped && int(pending.size()) > 2 * std::max(1, workers) - 1)
        {
            tell(pending.front());
            pending.pop_front();
        }
    }
    while (!stopped && !pending.empty())
    {
        tell(pending.front());
        pending.pop_front();
    }
    // What is still being matched after a stop is waited for, not told.
    pool.waitForDone();
    return count;
}

namespace
{
// Pages matched in one step: a PDF page is parsed and matched in a few milliseconds.
constexpr int kPagesPerStep = 4;

// A search under way: one step of it runs at a time, so its members need no lock.
struct CStepped
{
    // Not owned: the scheduler has to outlive the run, since each step submits the next one
    // through it.
    CWorkScheduler* scheduler = nullptr;
    const void* owner = nullptr;
    QString package;
    QStringList entries;
    QString needle;
    std::function<bool(const CSearchHit&)> found;
    std::function<bool(int)> progress;
    std::function<void()> finished;
    CZipEntryReader reader;
    // Index of the next entry to read; 0 also marks the first step, which opens the reader.
    int next = 0;
};

void Step(const std::shared_ptr<CStepped>& run, const std::atomic<bool>& cancelled)
{
    if (cancelled)
        return;
    if (run->next == 0)
        run->reader.Open(run->package);
    bool stopped = false;
    for (int done = 0; done < kPagesPerStep && run->next < run->entries.size() && !stopped; ++done)
    {
        // Advanced before anything can fail, so an unreadable entry is passed over and not tried
        // again. It still counts towards the step: 10 entries take steps of 4, 4 and 2.
        const int index = run->next++;
        if (run->progress && !run->progress(index))
        {
            stopped = true;
            break;
        }
        QByteArray data;
        if (run->reader.Read(run->entries[index], data) != 1)
            continue;
        int section = 0;
        const int number = SectionAndPageFromEntryName(run->entries[index], section);
        for (CSearchHit hit : FindInPage(PageChars(data), run->needle))
        {
            hit.entry = run->entries[index];
            hit.section = section;
            hit.page = number;
            if (!run->found(hit))
            {
                stopped = true;
                break;
            }
        }
    }
    // Checked again because cancelling may happen during the step; a cancelled run neither calls
    // finished nor queues another step.
    if (cancelled)
        return;
    // Reached at the end of the list and also after a stop by found or progress, so finished is
    // called in both cases.
    if (stopped || run->next >= run->entries.size())
    {
        run->reader.Close();
        if (run->finished)
            run->finished();
        return;
    }
    // The next pages queue behind whatever else waits at this priority.
    run->scheduler->Submit(CWorkScheduler::Background, run->owner,
                           [run](const std::atomic<bool>& cancelled) { Step(run, cancelled); });
}
} // namespace

void SearchInSteps(CWorkScheduler& scheduler, const void* owner, const QString& package, const QStringList& entries,
                   const QString& words, std::function<bool(const CSearchHit& hit)> found,
                   std::function<bool(int index)> progress, std::function<void()> finished)
{
    // Shared by the closure of each queued step, which keeps the callbacks and the reader alive
    // between steps.
    auto run = std::make_shared<CStepped>();
    run->scheduler = &scheduler;
    run->owner = owner;
    run->package = package;
    run->entries = entries;
    run->needle = Normalised(words);
    run->found = std::move(found);
    run->progress = std::move(progress);
    run->finished = std::move(finished);
    scheduler.Submit(CWorkScheduler::Background, owner, [run](const std::atomic<bool>& cancelled) { Step(run, cancelled); });
}
} // namespace BookSearch
