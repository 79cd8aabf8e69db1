#pragma once
#include <QBasicTimer>
#include <QListWidget>
#include <memory>

#include "store/CBookMarkItem.h"

class QMenu;
class CDataPanelHost;

// The list of "我的书签": one row per bookmark of the open book, in store order. Each row carries
// its own copy of the bookmark (ItemRole); the row text is the name. Right click shows menu
// "书签" ("增加", and on a row also "删除", "清空", "详情"); a double click goes to the row's page.
// Timer 103 fills the list once the open book's store exists. GUI thread only.
class CBookMarkListBox : public QListWidget
{
    Q_OBJECT
public:
    static constexpr int ItemRole = Qt::UserRole;

    explicit CBookMarkListBox(CDataPanelHost* host, QWidget* parent = nullptr);
    ~CBookMarkListBox() override;

    // Rows and their bookmarks.
    int AppendRow(const CBookMarkItem& item);
    CBookMarkItem RowItem(int row) const;
    bool HasRowItem(int row) const;
    void RemoveRow(int row);
    void RemoveAllRows();

    // Rebuilds the rows from the open book's store: empty without a book.
    void Refill();
    // Timer 103 (1000 ms): started by the panel and again by the frame for every newly opened
    // book. A tick without a book stops it; a tick before the book's store exists lets it run;
    // otherwise it refills the list and stops.
    void StartFillTimer();
    bool FillTimerActive() const { return m_fillTimer.isActive(); }
    void OnFillTimer();

    // The context-menu commands 32771..32774 by id; false for other ids.
    bool OnCommand(int id);
    // Selects the row under a viewport point and builds menu "书签" for it: all four entries on
    // a row, only "增加" elsewhere. Each action's data is its command id.
    std::unique_ptr<QMenu> ContextMenuFor(const QPoint& point);
    // Double click: the view goes to the selected bookmark's page.
    void OnDoubleClick();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    // The Menu key and Shift+F10 open the row's menu at the focused row, Delete deletes it.
    void keyPressEvent(QKeyEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void OnAdd();
    void OnDelete();
    void OnClear();
    void OnDetails();

    CDataPanelHost* m_host;
    QBasicTimer m_fillTimer;
};
