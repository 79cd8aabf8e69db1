#pragma once
#include <QImage>
#include <memory>

#include "book/platform/CAnnContainer.h"
#include "store/CPdfMarkStore.h"

// What is on display. The document owns it, the book decodes pages into it, the page views read
// it. Hold the book's page lock while replacing or reading the images.
struct PageSlot
{
    QImage display;  // the page as shown (may be processed by the view)
    QImage copy;     // an untouched copy of the decoded page
    QImage render;   // PDF-kind pages rendered at the view's scale
    // The page's annotation layer. Clearing it after the book stored it destroys it, so a stored
    // layer is never leaked and never edited after it was written.
    std::unique_ptr<CAnnContainer> annotation;
    std::unique_ptr<CPdfMarkStore> marks;
    bool pageShown = false;
};
