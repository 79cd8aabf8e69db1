#pragma once
#include <atomic>

#include "book/platform/CPageLoader.h"

// A PDF page with a display size is rendered once, at that size, and finished there: its image
// is that rendering, unturned, and no page at another resolution is made or kept; its display
// image is the same rendering (turned when the request turns it). Without a display size it is
// rendered at the request's resolution. A decoded page already rendered and finished so is taken
// as it is. page.pdf must be set; on failure page's status and loader code say why. Runs on the
// loader's workers (any thread). With a runner of parts, a large page is rendered in that many
// bands side by side (CPdfPageDocument::RenderSized).
void RenderPdfForDisplay(LoadedPage& page, const LoadedPage& decoded, const CPageLoader::Finisher& finish,
                         const std::atomic<bool>& cancelled, int parts = 1, const CPdfPageDocument::RunParts& run = {});
