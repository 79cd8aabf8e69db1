#pragma once
#include <QString>
#include <memory>

#include "book/platform/COnlineZipArchive.h"

// Ranged reads of the resource at url over the service's exchange (libcurl: the connection kept
// between requests, the exchange's time-outs), with "Cookie:" + cookie when cookie is not empty.
std::unique_ptr<COnlineRangeTransport> MakeHttpRangeTransport(const QString& url, const QString& cookie);
