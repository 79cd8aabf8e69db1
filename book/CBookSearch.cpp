#include "book/CBookSearch.h"

#include "book/CBook.h"
#include "base/PageAddress.h"
#include "book/platform/CPagewrightImage.h"

namespace BookSearch
{
namespace
{
QString CodeText(int code)
{
    const char32_t c = static_cast<char32_t>(code);
    return QString::fromUcs4(&c, 1);
}

constexpr int kSnippetChars = 12;
} // namespace

QString Normalised(const QString& words)
{
    QString out;
    for (const char32_t c : words.toUcs4())
    {
        const QString one = QString::fromUcs4(&c, 1);
        if (!one.trimmed().isEmpty())
            out += one.toCaseFolded();
    }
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
    QVector<int> from;
    for (int i = 0; i < chars.size(); ++i)
    {
        if (CPageCharList::BreaksWord(chars, i))
            continue;
        const QString one = CodeText(chars[i].code);
        if (one.trimmed().isEmpty())
            continue;
        const QString folded = one.toCaseFolded();
        for (QChar unit : folded)
        {
            hay += unit;
            from.append(i);
        }
    }
    for (qsizetype at = hay.indexOf(needle); at >= 0; at = hay.indexOf(needle, at + needle.size()))
    {
        CSearchHit hit;
        hit.first = from[at];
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
        for (int page = first; page <= last; ++page)
            entries.append(PageImageEntryName(MakePageCode(section, page)));
    };
    add(SectionForeCover, 1, book.GetForeCoverCount());
    add(SectionPreface, 1, book.GetPrefaceCount());
    add(SectionCatalog, 1, book.GetCatalogCount());
    if (book.GetTextStartPage() > 0)
        add(SectionText, book.GetTextStartPage(), book.GetTextEndPage());
    add(SectionAppendix, 1, book.GetPostPageCount());
    add(SectionBackCover, 1, book.GetBkCoverCount());
    add(SectionColorPage, 1, book.GetColorPageCount());
    return entries;
}

int Search(const QStringList& entries, const QString& words,
           const std::function<bool(const QString& entry, QByteArray& data)>& read,
           const std::function<bool(const CSearchHit& hit)>& found, const std::function<bool(int index)>& progress)
{
    const QString needle = Normalised(words);
    int count = 0;
    for (int i = 0; i < entries.size(); ++i)
    {
        if (progress && !progress(i))
            break;
        QByteArray data;
        if (!read(entries[i], data))
            continue;
        int section = 0;
        const int page = SectionAndPageFromEntryName(entries[i], section);
        for (CSearchHit hit : FindInPage(PageChars(data), needle))
        {
            hit.entry = entries[i];
            hit.section = section;
            hit.page = page;
            ++count;
            if (!found(hit))
                return count;
        }
    }
    return count;
}
} // namespace BookSearch
