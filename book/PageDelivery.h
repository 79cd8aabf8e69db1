#pragma once
#include "base/PageRequest.h"

class CBook;
class CPageLoader;

// How a page the book decided on reaches it from the page loader, written once for the page
// view and the tools. GUI thread (the loader's thread) only.

// The request for the page the book stands on: its source, entry and position, with the layer
// and marks entries the loader's attacher may read. Display size and options are the caller's.
PageRequest CurrentPageRequest(const CBook& book);

// What an answer for the book's current page means to the book: a PDF-kind book adopts it; a
// page that did not come counts as the failed attempt it would have been inside the walk (a decode
// failure told once, an unreadable page noted and told by the book); a loaded page gets its
// marks. True when the page loaded.
bool TakeDeliveredPage(CBook& book, const LoadedPage& page);

// Loads the page the book decided on through the loader's synchronous call (tools, tests) and
// hands it to the book as TakeDeliveredPage does.
LoadedPage LoadDecidedPage(CBook& book, CPageLoader& loader);
