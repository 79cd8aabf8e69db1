#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

#include "base/CPageCharList.h"

class CBook;
class CWorkScheduler;

// One place where the words were found: the page and the characters of the page's character
// list (at 96 dpi) that match, and a few words around them to show.
struct CSearchHit
{
    QString entry;
    int section = 0;
    int page = 0;
    int first = 0; // index of the first matching character in the page's list
    int count = 0; // matching characters
    QString snippet;
};

// Finding words in the text layer of PDF-kind books, shared by the reader's find bar and
// "qvxtool search". Matching ignores case for Latin letters and white space between characters,
// so a word broken across lines is still found, and a hyphen that breaks a word at a line's end.
// Any thread.
namespace BookSearch
{
// The words as they are compared: white space removed, case folded.
QString Normalised(const QString& words);
// The hits of normalised words in a page's characters, in page order.
QVector<CSearchHit> FindInPage(const QVector<PDFCHAR>& chars, const QString& needle);
// The characters of page data at 96 dpi (empty when it is not a PDF page Poppler can read).
QVector<PDFCHAR> PageChars(const QByteArray& pageData);
// The page image entries of the book in reading order (A B C T Y Z X), as the descriptor
// declares them (a page may be missing from the package).
QStringList PagesInReadingOrder(const CBook& book);
// Searches pages in order: read gives a page's bytes (false: no such page); each hit goes to
// found, which answers false to stop; progress is told the index of each page before it is
// searched and answers false to stop. The number of hits. read, found and progress are called
// on the calling thread; with workers above 1 the pages are matched on that many threads of the
// search's own, a few pages ahead of the one told.
int Search(const QStringList& entries, const QString& words,
           const std::function<bool(const QString& entry, QByteArray& data)>& read,
           const std::function<bool(const CSearchHit& hit)>& found,
           const std::function<bool(int index)>& progress = {}, int workers = 1);
// Search's loop over the pages of a package file, run on the scheduler at Background priority a
// few pages a step, so the page on display, reading ahead and thumbnails take their turns between
// steps. found and progress are as Search's, called on the scheduler's workers, one step at a
// time, in page order; finished runs once after the last page or a stop. Work of the owner
// cancelled on the scheduler (Forget) ends it without finished. Returns at once.
void SearchInSteps(CWorkScheduler& scheduler, const void* owner, const QString& package, const QStringList& entries,
                   const QString& words, std::function<bool(const CSearchHit& hit)> found,
                   std::function<bool(int index)> progress, std::function<void()> finished);
} // namespace BookSearch
