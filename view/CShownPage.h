#pragma once
#include <QImage>
#include <utility>

// The images of the page on display, owned by the page-view core and read by the kind views.
// GUI thread only; hold the book's page lock while replacing or reading them (printing reads them
// too).
struct CShownPage
{
    QImage display;  // the page as shown (may be turned by the view)
    QImage render;   // PDF-kind pages rendered at the view's scale, unturned, finished as shown
    quint32 renderOptions = 0; // the PageRequest options render was finished with
    bool pageShown = false;

    // The page as decoded, untouched by turns and display options: what copy, cut and print
    // take at full resolution. Kept here, and only through these, so that how it is kept (or
    // fetched again when asked for) changes in one place.
    const QImage& Untouched() const { return m_untouched; }
    void SetUntouched(QImage image) { m_untouched = std::move(image); }
    QImage TakeUntouched() { return std::exchange(m_untouched, QImage()); }

private:
    QImage m_untouched;
};
