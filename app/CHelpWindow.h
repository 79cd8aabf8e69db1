#pragma once
#include <QMainWindow>
#include <QUrl>
#include <functional>

class QTextBrowser;

// The reader's own window for its bundled help pages. Links between the pages follow inside it.
// GUI thread.
class CHelpWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit CHelpWindow(QWidget* parent = nullptr);
    void ShowPage(const QUrl& page);
    QTextBrowser* Browser() const { return m_browser; }

    // Opens url in the desktop's web browser when `xdg-mime query default text/html` names an
    // installed desktop entry that is no terminal program; otherwise shows fallback (a local
    // page) in the help window of parent, made on first use. Returns the help window when it
    // was shown.
    static CHelpWindow* OpenUrl(const QUrl& url, const QUrl& fallback, QWidget* parent);
    // The desktop entry of the desktop's graphical web browser, or empty when there is none.
    static QString DesktopBrowser();

    // The help page of the place widget lies in: the dynamic property "helpPage" of it or of
    // the nearest widget above it that has one ("find.html", "settings.html#paper"); empty when
    // none has.
    static QString PageFor(const QWidget* widget);
    // F1 in a window other than mainWindow (a dialog) opens the page of the place it was
    // pressed in, through open; in mainWindow the window's own help command answers.
    static void InstallHelpKey(QWidget* mainWindow, std::function<void(const QString& page)> open);

private:
    QTextBrowser* m_browser;
};
