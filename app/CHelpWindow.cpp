#include "app/CHelpWindow.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QFile>
#include <QKeyEvent>
#include <QPointer>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTextBrowser>

namespace
{
class CHelpKey final : public QObject
{
public:
    CHelpKey(QWidget* mainWindow, std::function<void(const QString&)> open)
        : QObject(mainWindow), m_main(mainWindow), m_open(std::move(open))
    {
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const bool press = event->type() == QEvent::KeyPress;
        if ((!press && event->type() != QEvent::ShortcutOverride) ||
            static_cast<QKeyEvent*>(event)->key() != Qt::Key_F1 ||
            static_cast<QKeyEvent*>(event)->modifiers() != Qt::NoModifier || !watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (!m_main || widget->window() == m_main.data())
            return false;
        const QString page = CHelpWindow::PageFor(widget);
        if (page.isEmpty())
            return false;
        // The main window's F1 would answer a dialog of it too: the key is taken here first.
        if (press)
            m_open(page);
        else
            event->accept();
        return true;
    }

private:
    QPointer<QWidget> m_main;
    std::function<void(const QString&)> m_open;
};
} // namespace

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

QString CHelpWindow::DesktopBrowser()
{
    // xdg-open falls back to a terminal emulator or a text browser in the reader's terminal when
    // no graphical browser is set; only a browser the desktop names, installed and not run in a
    // terminal, is used.
    const QString xdgMime = QStandardPaths::findExecutable("xdg-mime");
    if (xdgMime.isEmpty())
        return {};
    QProcess query;
    query.start(xdgMime, {"query", "default", "text/html"});
    if (!query.waitForFinished(3000))
    {
        query.kill();
        query.waitForFinished();
        return {};
    }
    const QString name = QString::fromLocal8Bit(query.readAllStandardOutput()).trimmed();
    if (name.isEmpty() || !name.endsWith(".desktop") || name.contains('/'))
        return {};
    const QString entry = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, name);
    if (entry.isEmpty())
        return {};
    QSettings desktop(entry, QSettings::IniFormat);
    desktop.beginGroup("Desktop Entry");
    if (desktop.value("Terminal").toString().compare("true", Qt::CaseInsensitive) == 0 ||
        desktop.value("Hidden").toString().compare("true", Qt::CaseInsensitive) == 0)
        return {};
    return name;
}

CHelpWindow* CHelpWindow::OpenUrl(const QUrl& url, const QUrl& fallback, QWidget* parent)
{
    if (!DesktopBrowser().isEmpty() && QDesktopServices::openUrl(url))
        return nullptr;
    // A modal dialog blocks every window but its own, so help asked for from inside one belongs
    // to the dialog until the dialog is done, and then goes back to parent.
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    CHelpWindow* window = nullptr;
    for (QWidget* owner : {static_cast<QWidget*>(dialog), parent})
        if (owner && !window)
            window = owner->findChild<CHelpWindow*>(QString(), Qt::FindDirectChildrenOnly);
    if (!window)
        window = new CHelpWindow(parent);
    if (dialog && window->parentWidget() != dialog)
    {
        window->setParent(dialog, window->windowFlags());
        QObject::connect(
            dialog, &QDialog::finished, window,
            [window, home = QPointer<QWidget>(parent)]
            {
                const bool shown = window->isVisible();
                window->setParent(home, window->windowFlags());
                if (shown)
                    window->show();
            },
            Qt::SingleShotConnection);
    }
    window->ShowPage(url.isLocalFile() ? url : fallback);
    return window;
}

QString CHelpWindow::PageFor(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget())
    {
        const QString page = w->property("helpPage").toString();
        if (!page.isEmpty())
            return page;
    }
    return {};
}

void CHelpWindow::InstallHelpKey(QWidget* mainWindow, std::function<void(const QString& page)> open)
{
    qApp->installEventFilter(new CHelpKey(mainWindow, std::move(open)));
}
