#pragma once
#include <QStringList>
#include <functional>

#include "store/ui/CDataPanelHost.h"

// Stands in for the main frame around the panels: holds the stores it is given and records
// every call the panels make, one line each ("ShowPanel 1", "GoToPage T00001_00.WQP",
// "CloseBook", "OpenLocalBook <path> <kind>", "OpenOnlineBook <address> <id> <kind>",
// "AddBookMark <name>", "BookMarksChanged").
class CFakePanelHost final : public CDataPanelHost
{
public:
    bool bookOpen = false;
    CBookMarkStore* bookMarks = nullptr;
    CBookShelfStore* offline = nullptr;
    CBookShelfStore* online = nullptr;
    int activePage = PageOfflineShelf;
    // What AddBookMark does besides being recorded; returns 1 unless set.
    std::function<int(const QString&)> onAddBookMark;
    QStringList calls;

    bool HasOpenBook() const override { return bookOpen; }
    CBookMarkStore* ActiveBookMarkStore() const override { return bookOpen ? bookMarks : nullptr; }
    CBookShelfStore* ShelfStore(int kind) const override;
    int ActivePage() const override { return activePage; }
    void ShowPanel(int page) override;
    int AddBookMark(const QString& name) override;
    void BookMarksChanged() override;
    void GoToPage(const QString& entry) override;
    void CloseBook() override;
    void OpenLocalBook(const QString& path, int kind) override;
    void OpenOnlineBook(const QString& address, const QString& bookId, int kind) override;
};
