#pragma once

// Every command of the reader, by the number the menus, tool bars, keys and routing tables use.
// A QAction carries its command's number in data().
enum CommandId : int
{
    ID_VIEW_NAVIGATOR = 1045,        // "导航区"
    ID_CONTENTS_PAGE = 109,          // shows the contents page of the page bar
    ID_ADD_BOOKMARK_TOOL = 4016,     // "加入书签" (tool bar)
    ID_HAS_BACKGROUND = 4035,        // "背景"
    ID_COLOR_BUTTON = 166,           // "批注颜色"

    // The context menus of the bookmark list ("书签") and the shelf lists ("书架").
    ID_BOOKMARK_ADD = 32771,         // "增加"
    ID_BOOKMARK_DELETE = 32772,      // "删除"
    ID_BOOKMARK_CLEAR = 32773,       // "清空"
    ID_BOOKMARK_DETAILS = 32774,     // "详情"
    ID_SHELF_DELETE = 32775,         // "删除"
    ID_SHELF_CLEAR = 32776,          // "清空"
    ID_SHELF_DETAILS = 32777,        // "详细信息"

    ID_FIRST = 32778,                // "首页"
    ID_BACK = 32779,                 // "后退"
    ID_NEXT = 32780,                 // "前进"
    ID_LAST = 32781,                 // "末页"
    ID_AUTO_SCROLL = 32782,          // "自动滚屏"
    ID_AUTO_FLIP = 32783,            // "自动翻页"
    ID_HAND = 32784,                 // "移动"
    ID_ZOOM_IN = 32785,              // "放大" (tool bar)
    ID_ZOOM_OUT = 32786,             // "缩小" (tool bar)
    ID_ROTATE = 32787,               // "旋转" (tool bar)
    ID_FULLSCREEN_TOOL = 32788,      // "全屏" (tool bar)
    ID_PAGE = 32789,                 // "整页" (tool bar)
    ID_WIDTH = 32790,                // "等宽"
    ID_NORMAL = 32791,               // "原大"
    ID_SAME_SIZE = 32792,            // "同样大小"
    ID_NOTES_ARROW = 32793,
    ID_NOTES_LINE = 32794,           // "直线"
    ID_NOTES_FREELINE = 32795,       // "曲线"
    ID_NOTES_TEXT = 32796,           // "标注"
    ID_NOTES_RECT = 32797,           // "矩形"
    ID_LINE_WIDTH = 32798,           // "线宽"
    ID_CUT_TOOL = 32799,             // "剪切" (tool bar)
    ID_TEXT_SELECT = 32800,          // "文字选择"
    ID_LINEWIDTH_ONE = 32801,
    ID_LINEWIDTH_TWO = 32802,
    ID_LINEWIDTH_THREE = 32803,
    ID_LINEWIDTH_FOUR = 32804,
    ID_LINEWIDTH_FIVE = 32805,
    ID_NAVIGATOR_PRE = 32806,        // "前页"
    ID_NAVIGATOR_NEXT = 32807,       // "后页"
    ID_BOOK_CLOSE = 32810,           // "关闭图书"
    ID_NAVIGATOR_FCOVER = 32811,     // "封面"
    ID_NAVIGATOR_BCOVER = 32812,     // "封底"
    ID_NAVIGATOR_CATALOG = 32813,    // "目录页"
    ID_NAVIGATOR_TEXT = 32814,       // "正文页"
    ID_NAVIGATOR_COLOR = 32815,      // "彩页"
    ID_NAVIGATOR_PREPAGE = 32816,    // "前附页"
    ID_NAVIGATOR_POSTPAGE = 32817,   // "后附页"
    ID_NAVIGATOR_GOTO = 32818,       // "跳转"
    ID_VIEW_ZOOM_IN = 32819,         // "放大" (menu)
    ID_VIEW_ZOOM_OUT = 32820,        // "缩小" (menu)
    ID_VIEW_PAGE = 32821,            // "整页" (menu)
    ID_VIEW_NORMAL = 32822,          // "实际大小"
    ID_VIEW_FITWIDTH = 32823,        // "适合宽度"
    ID_VIEW_FULLSCREEN = 32824,      // "全屏"
    ID_VIEW_ROTATE = 32825,          // "旋转视图"
    ID_TOOLS_BOOKMARK = 32826,       // "增加书签"
    ID_TOOLS_OCR = 32827,            // "识别"
    ID_TOOLS_CUT = 32828,            // "剪切" (menu)
    ID_TOOLS_GRAY = 32829,           // "优化显示"
    ID_TOOLS_SETTINGS = 32830,       // "设置"
    ID_TOOLS_DELETE_PASSWORD = 32831,// "删除密码"
    ID_HELP_TOPICS = 32832,          // "帮助主题"
    ID_HELP_HOMEPAGE = 32834,        // "澄页公司主页"
    ID_PAGEBAR_PAGE0 = 32836,        // Ctrl+1
    ID_PAGEBAR_PAGE1 = 32837,        // Ctrl+2
    ID_PAGEBAR_PAGE2 = 32838,        // Ctrl+3
    ID_PAGEBAR_PAGE3 = 32839,        // Ctrl+4
    ID_COPY_TEXT = 32864,            // "拷贝到剪贴板"
    ID_UNCOPY = 32865,               // "取消选中"
    ID_ADD_MARK = 32866,             // "加入书签" (context menu)
    ID_CLEAR_PAGE_MARKS = 32867,     // "取消当前页下划线"
    ID_VIEW_FIND = 32990,            // "查找" (the find bar)
    ID_NAVIGATOR_BACK_TO_LAST = 32991, // "返回上次位置" (Alt+Left)
    ID_VIEW_NIGHT = 32992,           // "夜间模式" (Ctrl+Shift+N)
    ID_PAGEBAR_PAGE4 = 32993,        // shows the thumbnails page ("缩略图") of the page bar

    ID_FILE_NEW = 57600,
    ID_FILE_OPEN = 57601,
    ID_FILE_SAVE = 57603,
    ID_FILE_PRINT_SETUP = 57606,
    ID_FILE_PRINT = 57607,
    ID_FILE_PRINT_DIRECT = 57608,
    ID_FILE_PRINT_PREVIEW = 57609,
    ID_EDIT_COPY = 57634,
    ID_EDIT_CUT = 57635,
    ID_EDIT_PASTE = 57637,
    ID_EDIT_UNDO = 57643,            // "撤销批注" (Ctrl+Z)
    ID_EDIT_REDO = 57644,            // "重做批注" (Ctrl+Shift+Z)
    ID_APP_ABOUT = 57664,
    ID_APP_EXIT = 57665,
    ID_NEXT_PANE = 57680,
    ID_PREV_PANE = 57681,
    ID_MENU_BAR = 57682, // F10 and Alt alone: the keys go to the menu bar
};

// Status-bar panes, by their number.
enum PaneId : int
{
    PANE_ZOOM = 103,
    PANE_TOTAL = 105,
    PANE_PAGE = 107,
    PANE_TIME = 108,
    PANE_SLIDER = 113,
    PANE_LABEL = 115,
};

// Timers of the reader view, the frame and the data panels' lists, by their number.
enum ViewTimerId : int
{
    TIMER_AUTO_FLIP = 100,
    TIMER_AUTO_SCROLL = 101,
    TIMER_CONTENTS = 102,
    TIMER_BOOKMARKS = 103,  // the bookmark list fills itself
    TIMER_SHELF_LIST = 104, // each shelf list fills itself once
    TIMER_SHELF = 105,
    TIMER_ONLINE_IDLE = 106,
};

// Shelf kinds of the two shelf panels.
enum ShelfKind : int
{
    ShelfOffline = 1,
    ShelfOnline = 2,
};

// Tool ids of the reader view (m_nTool).
enum ToolId : int
{
    TOOL_ARROW = 100,
    TOOL_LINE = 101,
    TOOL_FREELINE = 102,
    TOOL_RECT = 103,
    TOOL_TEXT = 104,
    TOOL_CUT = 105,
    TOOL_SELECT = 106,
    TOOL_NONE = 107,
};
