#pragma once
#include <QString>

// One bookmark of a book. The page entry name is the key: a book keeps at most one bookmark per
// page, which the document ensures when it adds one.
struct CBookMarkItem
{
    QString name;       // as typed, or the selected text of a PDF-kind page
    QString page;       // page entry name, for example "T00001_00.WQP"
    QString createTime; // local date of creation, "yyyy-MM-dd"

    bool operator==(const CBookMarkItem&) const = default;
};
