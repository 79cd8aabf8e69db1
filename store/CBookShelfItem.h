#pragma once
#include <QString>

// One entry of a bookshelf; bookId is the shelf's key. Entries the reader makes leave
// borrowTime and deadLine empty; values read from a file are kept and written back.
struct CBookShelfItem
{
    QString bookName;
    QString author;
    QString publishHouse;
    int totalPage = 0;
    QString borrowTime;
    QString deadLine;
    QString bookId;
    QString path;     // the local package file, or the address of the online book
    QString type;     // "OnLine" or "OffLine"
    int bookType = 0; // book kind code (100, 200, 900 local; 400, 500, 800 online)
    QString title;    // the path or address the document was opened with

    bool operator==(const CBookShelfItem&) const = default;
};
