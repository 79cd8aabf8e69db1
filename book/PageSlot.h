#pragma once
#include <QImage>
#include <memory>

#include "store/CPdfMarkStore.h"

// What is on display. The document owns it, the book decodes pages into it, the page views read
// it. Hold the book's page lock while replacing or reading the images. The page's annotation
// layer is not here: the page view owns it (CBook::HandLayer says how the book stores it).
struct PageSlot
{
    QImage display;  // the page as shown (may be processed by the view)
    QImage copy;     // an untouched copy of the decoded page
    QImage render;   // PDF-kind pages rendered at the view's scale, unturned, finished as the view shows it
    quint32 renderOptions = 0; // the PageRequest options render was finished with
    std::unique_ptr<CPdfMarkStore> marks;
    bool pageShown = false;
};
