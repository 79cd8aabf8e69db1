#pragma once
#include <QBasicTimer>
#include <QListWidget>
#include <memory>

#include "store/CBookShelfItem.h"

class QMenu;
class CDataPanelHost;
class CBookShelfStore;

// The list of one shelf panel: one row per shelf entry, in shelf order. Each row carries its
// own copy of the entry (ItemRole); the row text is the name as it was first listed
// (CBookShelfRowDelegate::DisplayName), the drawn name comes from the entry. Right click on a row shows menu "书架" ("删除", "清空",
// "详细信息", and "归还图书" for a downloaded book still on loan), elsewhere nothing; a double click reopens the book. Timer 104 fills the list once,
// under the shelf lock. GUI thread only.
class CBookShelfListBox : public QListWidget
{
    Q_OBJECT
public:
    static constexpr int ItemRole = Qt::UserRole;
    // "归还图书": on offline entries whose package was downloaded from the library service.
    static constexpr int ID_SHELF_RETURN_BOOK = 32900;

    // kind: 1 offline, 2 online (ShelfKind, kit/CommandIds.h).
    CBookShelfListBox(int kind, CDataPanelHost* host, QWidget* parent = nullptr);
    ~CBookShelfListBox() override;

    int Kind() const { return m_kind; }

    int AppendRow(const CBookShelfItem& item);
    CBookShelfItem RowItem(int row) const;
    bool HasRowItem(int row) const;
    // Replaces the entry a row carries; the row text stays.
    void SetRowItem(int row, const CBookShelfItem& item);
    void RemoveRow(int row);
    void RemoveAllRows();
    // The first row whose entry has this bookId (exact compare), or -1.
    int FindBookId(const QString& bookId) const;

    // Timer 104 (1000 ms), started by the panel. Each tick takes the store of the list's kind
    // (none yet: next tick) and the shelf lock (not had within the wait: next tick); then the
    // rows are rebuilt from the store and the timer stops.
    void StartFillTimer();
    bool FillTimerActive() const { return m_fillTimer.isActive(); }
    void OnFillTimer();
    // How long the list's changes wait for the shelf lock; 10000 ms unless a test shortens it.
    void SetLockTimeout(int ms) { m_lockTimeoutMs = ms; }
    int LockTimeout() const { return m_lockTimeoutMs; }

    // The context-menu commands 32775..32777 by id; false for other ids.
    bool OnCommand(int id);
    // On a row: selects it and builds menu "书架" (action data are the command ids); elsewhere
    // nullptr, no menu.
    std::unique_ptr<QMenu> ContextMenuFor(const QPoint& point);
    // Double click: closes the open book, then opens the row's book: through the service for
    // kinds 400, 500 and 800, as a local file at the stored path for every other kind.
    void Reopen(int row);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    // The Menu key and Shift+F10 open the row's menu at the focused row, Delete deletes it.
    void keyPressEvent(QKeyEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    // The store of the shelf whose page is in front (2 offline, 3 online), else nullptr.
    CBookShelfStore* ActivePageStore() const;
    void OnDelete();
    void OnClear();
    void OnDetails();
    // Returns the loan, removes the entry and, after a question, the package file.
    void OnReturnBook();

    int m_kind;
    CDataPanelHost* m_host;
    QBasicTimer m_fillTimer;
    int m_lockTimeoutMs = 10000;
};
