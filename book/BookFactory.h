#pragma once
#include <QString>
#include <memory>

class CBook;
class COnlineLoan;
struct COnlineFetch;

// The kind code of a local package from its extension (".qvx" 100, ".hvx" 200, ".kvx" 900,
// ignoring case); 0 for any other file.
int LocalKindFromPath(const QString& path);

// Builds the local book of a kind code (any code other than 200 and 900 builds the first kind).
// Null when the kind cannot be built in this program.
std::unique_ptr<CBook> MakeLocalBook(int kind, const QString& path);

// Builds the online book of a kind code (500 plain, 800 PDF, any other the first kind) over its
// loan with the service (service/CServiceLoan.h makes one for a book id and a service address).
// May throw CInternetError (the network failed while opening).
std::unique_ptr<CBook> MakeOnlineBook(int kind, std::unique_ptr<COnlineLoan> loan);
// The online book of fetch.kind from a fetch made before (FetchOnlineBook); no request. May
// throw CInternetError (the fetch failed on the network).
std::unique_ptr<CBook> MakeOnlineBook(COnlineFetch&& fetch);
