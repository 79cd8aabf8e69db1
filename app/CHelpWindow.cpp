/*
 * Shows a local help page in a QTextBrowser window when the desktop launcher fails. OpenUrl tries
 * the launcher first, then finds or makes the window and hands the fallback to ShowPage; the
 * page's own title becomes the window title.
 */
#include "app/CHelpWindow.h"

#include <QDesktopServices>
#include <QTextBrowser>

CHelpWindow::CHelpWindow(QWidget* parent) : QMainWindow(parent), m_browser(new QTextBrowser(this))
{
    setObjectName("helpWindow");
    // A window of its own beside the reader, not a child drawn inside it.
    setWindowFlag(Qt::Window);
    m_browser->setOpenExternalLinks(true);
    setCentralWidget(m_browser);
    connect(m_browser, &QTextBrowser::sourceChanged, this,
            [this]
            {
                const QString title = m_browser->documentTitle();
                setWindowTitle(title.isEmpty() ? QStringLiteral("澄页阅读器 帮助") : title);
            });
    resize(760, 680);
}

void CHelpWindow::ShowPage(const QUrl& page)
{
    m_browser->setSource(page);
    show();
    raise();
    activateWindow();
}

CHelpWindow* CHelpWindow::OpenUrl(const QUrl& url, const QUrl& fallback, QWidget* parent)
{
    if (QDesktopServices::openUrl(url))
        return nullptr;
    auto* window =
        parent ? parent->findChild<CHelpWindow*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    // The window becomes a direct child of parent, so the lookup above finds it again on the next
    // call.
    if (!window)
        window = new CHelpWindow(parent);
    window->ShowPage(fallback);
    return window;
}
