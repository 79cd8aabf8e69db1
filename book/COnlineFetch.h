#pragma once
#include <QByteArray>
#include <QString>
#include <memory>

#include "book/platform/COnlineZipArchive.h"
#include "service/CDownBook.h"

// What opening an online book asks of the service, done before the book is built: the borrow
// (with its login loop; the plain kind borrows nothing), the package's directory and its
// "DOB.XML". It touches no book and no widget, so the window runs it on a worker thread while it
// goes on; the book is then built from it on the GUI thread without another request.
struct COnlineFetch
{
    int kind = 0; // the online kind code (400, 500, 800)
    CDownBookJob job;
    bool borrowed = false; // the loan is held (and goes with the fetch to the book)
    std::unique_ptr<COnlineZipArchive> archive; // open, or null after a failure
    QByteArray descriptor;                      // the bytes of "DOB.XML"
    QString error;                              // why it failed, for the reader; empty after a cancelled login
    bool transportFailure = false;              // the network failed (error says how)
    bool cancelled = false; // the reader cancelled a transfer
    bool told = false;      // the borrow failed and said why (or a login was declined)

    bool Succeeded() const { return archive != nullptr && error.isEmpty() && !cancelled && !told; }
};

// Fetches the online book bookId of kind at the service address. A failure after the loan was
// granted returns it (even when the reader cancelled) before the answer. Any thread; blocking;
// the exchanges watch the calling thread's cancel flag (CServiceExchange::CancelScope).
COnlineFetch FetchOnlineBook(int kind, const QString& bookId, const QString& address);
