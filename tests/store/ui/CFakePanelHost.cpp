/*
 * Logs each panel request as a line in calls and changes only the state that panels read back, so
 * a test can check what was asked and in which order.
 */
#include "tests/store/ui/CFakePanelHost.h"

CBookShelfStore* CFakePanelHost::ShelfStore(int kind) const
{
    // A kind other than 1 or 2 has no shelf and gives null.
    return kind == 1 ? offline : kind == 2 ? online : nullptr;
}

void CFakePanelHost::ShowPanel(int page)
{
    calls.append(QStringLiteral("ShowPanel %1").arg(page));
    activePage = page;
}

int CFakePanelHost::AddBookMark(const QString& name)
{
    // Logged before the callback runs, so calls made inside it come later in the list.
    calls.append(QStringLiteral("AddBookMark ") + name);
    return onAddBookMark ? onAddBookMark(name) : 1;
}

void CFakePanelHost::BookMarksChanged()
{
    calls.append(QStringLiteral("BookMarksChanged"));
}

void CFakePanelHost::GoToPage(const QString& entry)
{
    calls.append(QStringLiteral("GoToPage ") + entry);
}

void CFakePanelHost::CloseBook()
{
    calls.append(QStringLiteral("CloseBook"));
    bookOpen = false;
}

void CFakePanelHost::OpenLocalBook(const QString& path, int kind)
{
    calls.append(QStringLiteral("OpenLocalBook %1 %2").arg(path).arg(kind));
}

void CFakePanelHost::OpenOnlineBook(const QString& address, const QString& bookId, int kind)
{
    calls.append(QStringLiteral("OpenOnlineBook %1 %2 %3").arg(address, bookId).arg(kind));
}
