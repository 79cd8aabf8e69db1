#pragma once
#include <QString>

// The book descriptor file (".qvz") a library web page hands over: which book, from which
// service, how to open it and on which page.
class CBookDescriptorFile
{
public:
    // 1 when "/qvz/bookid", "/qvz/startpage", "/qvz/url" and "/qvz/booktype" were all read, else
    // 0; values read before a missing one keep their values.
    int Read(const QString& path);

    int bookType = 0;
    int startPage = 0;
    QString url;
    QString bookId;
};
