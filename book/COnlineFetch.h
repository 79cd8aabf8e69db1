#pragma once
#include <QByteArray>
#include <QString>
#include <atomic>
#include <memory>

#include "book/COnlineLoan.h"
#include "book/platform/COnlineZipArchive.h"

// What opening an online book asks of the service, done before the book is built: the borrow
// (with its login loop; the plain kind borrows nothing), the package's directory and its
// "DOB.XML". It touches no book and no widget, so the window runs it on a worker thread while it
// goes on; the book is then built from it on the GUI thread without another request.
struct COnlineFetch
{
    int kind = 0; // the online kind code (400, 500, 800)
    std::unique_ptr<COnlineLoan> loan;
    bool borrowed = false; // the loan is held (and goes with the fetch to the book)
    std::unique_ptr<COnlineZipArchive> archive; // open, or null after a failure
    QByteArray descriptor;                      // the bytes of "DOB.XML"
    QString error;                              // why it failed, in words for the reader
    bool transportFailure = false;              // the network failed (error says how)
    bool cancelled = false;                     // the reader cancelled a transfer
    bool told = false;                          // the borrow failed and said why (or a login was declined)

    bool Succeeded() const { return archive != nullptr && error.isEmpty() && !cancelled && !told; }
};

// Fetches the online book of kind over loan. A failure after the loan was granted returns it
// (even when the reader cancelled) before the answer. cancel, when given, is the flag the
// loan's exchanges watch; it only tells a cancel from a failure here. Any thread; blocking.
COnlineFetch FetchOnlineBook(int kind, std::unique_ptr<COnlineLoan> loan, const std::atomic_bool* cancel = nullptr);
