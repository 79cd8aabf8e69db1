#pragma once
#include <QMainWindow>
#include <QUrl>

class QTextBrowser;

// The reader's own window for its bundled help pages, for machines where no program answers a
// request to open an address. Links between the pages follow inside it. GUI thread.
class CHelpWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit CHelpWindow(QWidget* parent = nullptr);
    void ShowPage(const QUrl& page);
    QTextBrowser* Browser() const { return m_browser; }

    // Opens url with the desktop's launcher; when none answers, shows fallback (a local page) in
    // the help window of parent, made on first use. Returns the help window when it was shown.
    static CHelpWindow* OpenUrl(const QUrl& url, const QUrl& fallback, QWidget* parent);

private:
    QTextBrowser* m_browser;
};
