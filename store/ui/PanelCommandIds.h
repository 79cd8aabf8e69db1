#pragma once

// Commands of the bookmark and shelf context menus and the timers of their lists, by the numbers
// the menus and timers carry.
enum PanelCommandId : int
{
    ID_BOOKMARK_ADD = 32771,     // "增加"
    ID_BOOKMARK_DELETE = 32772,  // "删除"
    ID_BOOKMARK_CLEAR = 32773,   // "清空"
    ID_BOOKMARK_DETAILS = 32774, // "详情"
    ID_SHELF_DELETE = 32775,     // "删除"
    ID_SHELF_CLEAR = 32776,      // "清空"
    ID_SHELF_DETAILS = 32777,    // "详细信息"
};

enum PanelTimerId : int
{
    TIMER_BOOKMARK_FILL = 103,
    TIMER_SHELF_FILL = 104,
};

// Shelf kinds of the two shelf panels.
enum ShelfKind : int
{
    ShelfOffline = 1,
    ShelfOnline = 2,
};
