/*
 * Creates the command actions of the main window and hands them to its menus, tool bars and keys.
 * The constructor fixes the order: tool-bar actions come first, because m_byId keeps the first
 * action made for an id, and the menu, tool-bar and key builders look that one up. A later action
 * for the same id, such as a menu item with its own wording, is listed only in m_all. Whichever of
 * them is triggered, the same id leaves through Triggered, so the receiver need not know where a
 * command came from.
 */
#include "app/CFrameActions.h"

#include <QAction>
#include <QIcon>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QToolButton>

#include "kit/CColorButton.h"
#include "kit/CSvgIcon.h"
#include "kit/CommandIds.h"

namespace
{
// firstEdge: the size the icon first shows at (the tool bars' by default; a menu's is 16).
QIcon Icon(const char* name, int firstEdge = 22)
{
    return name ? SvgIcon(QString(":/qvx/icons/%1.svg").arg(QString::fromLatin1(name)), firstEdge) : QIcon();
}

// The bar belongs to frame but takes its place only when BuildToolBars adds it. QMainWindow's
// saveState and restoreState tell tool bars apart by object name, so each needs its own,
// unchanging one.
QToolBar* MakeBar(QMainWindow* frame, const QString& title, const char* objectName)
{
    auto* bar = new QToolBar(title, frame);
    bar->setObjectName(QString::fromLatin1(objectName));
    bar->setIconSize(QSize(22, 22));
    bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    return bar;
}
} // namespace

// The Make calls must stay ahead of BuildMenus: a menu item made first would take its id's place
// in m_byId, and the tool bars would then show the menu's action, without an icon.
CFrameActions::CFrameActions(QMainWindow* frame) : QObject(frame)
{
    // The tool-bar commands first: their text is the tool tip.
    Make(ID_FILE_OPEN, "打开", "打开", "open", false);
    Make(ID_FILE_PRINT, "打印", "打印", "print", false);
    Make(ID_VIEW_NAVIGATOR, "导航", "导航", "navigator", true);
    Make(ID_ADD_BOOKMARK_TOOL, "加入书签", "加入书签", "bookmark-add", false);
    Make(ID_HAS_BACKGROUND, "背景", "背景", "background", true);
    Make(ID_FIRST, "首页", "首页", "first", false);
    Make(ID_BACK, "后退", "后退", "back", false);
    Make(ID_NEXT, "前进", "前进", "next", false);
    Make(ID_LAST, "末页", "末页", "last", false);
    Make(ID_AUTO_SCROLL, "自动滚屏", "滚屏并跳转下一页", "autoscroll", true);
    Make(ID_AUTO_FLIP, "自动翻页", "翻页", "autoflip", true);
    Make(ID_HAND, "移动", "移动", "hand", true);
    Make(ID_ZOOM_IN, "放大", "放大", "zoom-in", false);
    Make(ID_ZOOM_OUT, "缩小", "缩小", "zoom-out", false);
    Make(ID_ROTATE, "旋转", "旋转", "rotate", false);
    Make(ID_FULLSCREEN_TOOL, "全屏", "全屏", "fullscreen", true);
    // The menu's 整页, 适合宽度 and 实际大小 are these same actions: one text, icon and check mark.
    Make(ID_PAGE, "整页", "整页", "fit-page", true);
    Make(ID_WIDTH, "适合宽度", "等宽（适合宽度）", "fit-width", true);
    Make(ID_NORMAL, "实际大小", "原大（实际大小）", "actual-size", false);
    Make(ID_SAME_SIZE, "同样大小", "同样大小", "same-size", true);
    Make(ID_NOTES_ARROW, "选择", "选择", "arrow", true);
    Make(ID_NOTES_LINE, "直线", "直线", "line", true);
    Make(ID_NOTES_FREELINE, "曲线", "曲线", "freeline", true);
    Make(ID_NOTES_TEXT, "标注", "标注", "note", true);
    Make(ID_NOTES_RECT, "矩形", "矩形", "rect", true);
    Make(ID_LINE_WIDTH, "线宽", "线宽", "line-width", false);
    Make(ID_CUT_TOOL, "剪切", "剪切", "cut", true);
    Make(ID_TEXT_SELECT, "文字选择", "文字选择", "text-select", true);
    // The widths need five consecutive ids: n = 3 makes "3pt" with ID_LINEWIDTH_ONE + 2.
    // BuildToolBars fetches them by the same offsets.
    for (int n = 1; n <= 5; ++n)
        Make(ID_LINEWIDTH_ONE + n - 1, QString("%1pt").arg(n), QString(), nullptr, true);
    BuildMenus(frame);
    BuildToolBars(frame);
    BuildKeys(frame);
    // Must follow BuildKeys, which still adds to m_all. Its key-only actions are in no menu or
    // tool bar, so without this loop their keys would belong to no widget and never fire.
    for (QAction* a : std::as_const(m_all))
        frame->addAction(a); // keys work while the menu bar and tool bars are hidden
}

// Makes one action and enters it in both lists: m_byId takes only the first of an id, m_all takes
// each, so a command with a tool button and a menu item of its own is in m_all twice. With an
// empty tip, Qt derives the tool tip from the text.
QAction* CFrameActions::Make(int id, const QString& text, const QString& tip, const char* icon, bool checkable)
{
    auto* a = new QAction(Icon(icon), text, this);
    a->setData(id);
    if (!tip.isEmpty())
    {
        a->setToolTip(tip);
        a->setStatusTip(tip);
    }
    a->setCheckable(checkable);
    // Unlike toggled, triggered is not emitted by setChecked, so code can update a check mark
    // without sending the command again.
    connect(a, &QAction::triggered, this, [this, id] { emit Triggered(id); });
    if (!m_byId.contains(id))
        m_byId.insert(id, a);
    m_all.append(a);
    return a;
}

QAction* CFrameActions::Action(int id) const
{
    return m_byId.value(id, nullptr);
}

// Makes a new action even when the tool bar has one for the id, so that the menu can word it
// differently, and copies the tool's icon. For a command new to m_byId the lookup finds the item
// itself, which stays without an icon.
QAction* CFrameActions::MenuItem(QMenu* menu, int id, const QString& text, bool checkable)
{
    QAction* a = Make(id, text, QString(), nullptr, checkable);
    if (QAction* tool = m_byId.value(id); tool && tool != a)
        a->setIcon(tool->icon());
    menu->addAction(a);
    return a;
}

void CFrameActions::BuildMenus(QMainWindow* frame)
{
    QMenuBar* bar = frame->menuBar();
    QMenu* file = bar->addMenu("文件(&F)");
    // The part after the tab is only drawn in the menu's shortcut column. The working key is set
    // in BuildKeys, on the tool bar's action.
    MenuItem(file, ID_FILE_OPEN, "打开图书(&O)...\tCtrl+O");
    file->addSeparator();
    MenuItem(file, ID_FILE_PRINT, "打印(&P)...\tCtrl+P");
    MenuItem(file, ID_FILE_PRINT_PREVIEW, "打印预览(&V)...");
    MenuItem(file, ID_FILE_PRINT_SETUP, "打印设置(&R)...");
    file->addSeparator();
    MenuItem(file, ID_BOOK_CLOSE, "关闭图书");
    MenuItem(file, ID_APP_EXIT, "退出(&X)");

    QMenu* nav = bar->addMenu("图书导航(&N)");
    MenuItem(nav, ID_NAVIGATOR_FCOVER, "封面");
    MenuItem(nav, ID_NAVIGATOR_BCOVER, "封底");
    MenuItem(nav, ID_NAVIGATOR_CATALOG, "目录页");
    MenuItem(nav, ID_NAVIGATOR_TEXT, "正文页");
    MenuItem(nav, ID_NAVIGATOR_COLOR, "彩页");
    MenuItem(nav, ID_NAVIGATOR_PREPAGE, "前附页");
    MenuItem(nav, ID_NAVIGATOR_POSTPAGE, "后附页");
    nav->addSeparator();
    MenuItem(nav, ID_NAVIGATOR_PRE, "前页");
    MenuItem(nav, ID_NAVIGATOR_NEXT, "后页");
    MenuItem(nav, ID_NAVIGATOR_GOTO, "跳转");
    MenuItem(nav, ID_NAVIGATOR_BACK_TO_LAST, "返回上次位置");

    QMenu* view = bar->addMenu("视图(&V)");
    // Their own commands, the tool bar's pictures.
    MenuItem(view, ID_VIEW_ZOOM_IN, "放大")->setIcon(Icon("zoom-in", 16));
    MenuItem(view, ID_VIEW_ZOOM_OUT, "缩小")->setIcon(Icon("zoom-out", 16));
    view->addSeparator();
    for (int id : {ID_PAGE, ID_NORMAL, ID_WIDTH})
        view->addAction(m_byId.value(id));
    MenuItem(view, ID_VIEW_FULLSCREEN, "全屏");
    view->addSeparator();
    // A different action from the tool bar's, with a check mark of its own: a click changes only
    // the mark of the action clicked, so the others of this id have to be updated separately.
    MenuItem(view, ID_AUTO_SCROLL, "自动滚屏", true);
    // Both items carry the automatic-scrolling command, as the menu always has.
    MenuItem(view, ID_AUTO_SCROLL, "自动翻页", true);
    MenuItem(view, ID_VIEW_ROTATE, "旋转视图")->setIcon(Icon("rotate", 16));
    MenuItem(view, ID_VIEW_FIND, "查找");
    MenuItem(view, ID_VIEW_NIGHT, "夜间模式", true);
    view->addSeparator();
    MenuItem(view, ID_VIEW_NAVIGATOR, "导航区", true);
    // The pages of "我的书桌", with the keys that bring each to the front.
    QMenu* panels = view->addMenu("我的书桌");
    MenuItem(panels, ID_PAGEBAR_PAGE0, "目录");
    MenuItem(panels, ID_PAGEBAR_PAGE1, "我的书签");
    MenuItem(panels, ID_PAGEBAR_PAGE2, "离线书架");
    MenuItem(panels, ID_PAGEBAR_PAGE3, "在线书架");
    MenuItem(panels, ID_PAGEBAR_PAGE4, "缩略图");

    QMenu* tools = bar->addMenu("工具(&T)");
    // A tool that cannot be used says why on its tool tip ("识别" without its language data).
    tools->setToolTipsVisible(true);
    MenuItem(tools, ID_TOOLS_BOOKMARK, "增加书签");
    MenuItem(tools, ID_TOOLS_OCR, "识别", true);
    MenuItem(tools, ID_TOOLS_CUT, "剪切", true);
    tools->addSeparator();
    MenuItem(tools, ID_EDIT_UNDO, "撤销批注");
    MenuItem(tools, ID_EDIT_REDO, "重做批注");
    tools->addSeparator();
    MenuItem(tools, ID_TOOLS_GRAY, "优化显示", true);
    MenuItem(tools, ID_TOOLS_SETTINGS, "设置");
    MenuItem(tools, ID_TOOLS_DELETE_PASSWORD, "删除密码")->setStatusTip("删除暂存的在线访问密码");

    QMenu* help = bar->addMenu("帮助(&H)");
    MenuItem(help, ID_HELP_TOPICS, "帮助主题")->setIcon(Icon("help", 16));
    MenuItem(help, ID_HELP_HOMEPAGE, "澄页公司主页");
    MenuItem(help, ID_APP_ABOUT, "关于");
}

void CFrameActions::BuildToolBars(QMainWindow* frame)
{
    // An id of 0 stands for a separator. Other ids must already be in m_byId, or addAction gets a
    // null pointer and no button appears.
    const auto add = [this](QToolBar* bar, std::initializer_list<int> ids) {
        for (int id : ids)
            if (id == 0)
                bar->addSeparator();
            else
                bar->addAction(m_byId.value(id));
    };
    m_fileBar = MakeBar(frame, "文件", "file-bar");
    add(m_fileBar, {ID_FILE_OPEN, ID_FILE_PRINT, ID_VIEW_NAVIGATOR, ID_ADD_BOOKMARK_TOOL, ID_HAS_BACKGROUND});
    m_viewBar = MakeBar(frame, "视图", "view-bar");
    add(m_viewBar, {ID_HAND, ID_ZOOM_IN, ID_ZOOM_OUT, ID_ROTATE, ID_FULLSCREEN_TOOL, ID_PAGE, ID_WIDTH, ID_NORMAL,
                    ID_SAME_SIZE});
    m_annBar = MakeBar(frame, "批注", "annotation-bar");
    m_annBar->setAllowedAreas(Qt::TopToolBarArea);
    add(m_annBar, {ID_NOTES_ARROW, ID_NOTES_LINE, ID_NOTES_FREELINE, ID_NOTES_TEXT, ID_NOTES_RECT});
    // The colour button sits in the sixth slot.
    m_colorButton = new CColorButton(m_annBar);
    m_colorButton->setFixedWidth(30);
    // addWidget wraps the button in an action that Make has not seen, so it is entered in m_byId
    // and m_all by hand for Action and All to find. It is not connected to Triggered: a colour
    // travels through the button's own signal.
    QAction* colourSlot = m_annBar->addWidget(m_colorButton);
    colourSlot->setData(int(ID_COLOR_BUTTON));
    m_byId.insert(ID_COLOR_BUTTON, colourSlot);
    m_all.append(colourSlot);
    QAction* width = m_byId.value(ID_LINE_WIDTH);
    auto* widths = new QMenu("线宽", m_annBar);
    for (int n = 0; n < 5; ++n)
        widths->addAction(m_byId.value(ID_LINEWIDTH_ONE + n));
    width->setMenu(widths);
    m_annBar->addAction(width);
    // The tool button exists only once the action is in the bar, so this follows addAction.
    // InstantPopup opens the width list on a press without triggering ID_LINE_WIDTH itself.
    if (auto* button = qobject_cast<QToolButton*>(m_annBar->widgetForAction(width)))
        button->setPopupMode(QToolButton::InstantPopup);
    add(m_annBar, {ID_CUT_TOOL, ID_TEXT_SELECT});
    m_navBar = MakeBar(frame, "导航", "navigation-bar");
    add(m_navBar, {ID_FIRST, ID_BACK, ID_NEXT, ID_LAST, ID_AUTO_SCROLL, ID_AUTO_FLIP});

    frame->addToolBar(Qt::TopToolBarArea, m_fileBar);
    frame->addToolBar(Qt::TopToolBarArea, m_navBar);
    frame->addToolBar(Qt::TopToolBarArea, m_viewBar);
    frame->addToolBar(Qt::TopToolBarArea, m_annBar);
}

// Each call builds a new bar, owned by parent, and keeps no pointer to it. It shows the same
// action objects as the docked bars, so enabled state and check marks agree without further work.
QToolBar* CFrameActions::MakeFullScreenBar(QWidget* parent) const
{
    auto* bar = new QToolBar("全屏", parent);
    bar->setIconSize(QSize(22, 22));
    for (int id : {ID_BACK, ID_NEXT, ID_AUTO_SCROLL, ID_AUTO_FLIP, ID_ROTATE, ID_FILE_PRINT, ID_FULLSCREEN_TOOL,
                   ID_NOTES_ARROW, ID_NOTES_LINE, ID_NOTES_FREELINE, ID_NOTES_TEXT})
        bar->addAction(m_byId.value(id));
    return bar;
}

void CFrameActions::BuildKeys(QMainWindow*)
{
    // Where a key carries two commands, the first one a window handles wins; those are these.
    const auto keys = [this](int id, std::initializer_list<QKeySequence> seqs) {
        // setShortcuts replaces the earlier list, so a command's keys must come in one call. Only
        // the action in m_byId gets them: with the key on the menu item as well, Qt would find it
        // ambiguous and trigger neither.
        if (QAction* a = m_byId.value(id))
            a->setShortcuts(QList<QKeySequence>(seqs));
    };
    // Keys of commands that no menu or tool bar carries get an action of their own.
    const auto hidden = [this](int id, std::initializer_list<QKeySequence> seqs) {
        QAction* a = Make(id, QString(), QString(), nullptr, false);
        a->setShortcuts(QList<QKeySequence>(seqs));
    };
    keys(ID_PAGEBAR_PAGE0, {QKeySequence(Qt::CTRL | Qt::Key_1)});
    keys(ID_PAGEBAR_PAGE1, {QKeySequence(Qt::CTRL | Qt::Key_2)});
    keys(ID_PAGEBAR_PAGE2, {QKeySequence(Qt::CTRL | Qt::Key_3)});
    keys(ID_PAGEBAR_PAGE3, {QKeySequence(Qt::CTRL | Qt::Key_4)});
    keys(ID_PAGEBAR_PAGE4, {QKeySequence(Qt::CTRL | Qt::Key_5)});
    keys(ID_TOOLS_BOOKMARK, {QKeySequence(Qt::CTRL | Qt::Key_B)});
    hidden(ID_COPY_TEXT, {QKeySequence(Qt::CTRL | Qt::Key_C)});
    hidden(ID_UNCOPY, {QKeySequence(Qt::CTRL | Qt::Key_E)});
    keys(ID_NAVIGATOR_GOTO, {QKeySequence(Qt::CTRL | Qt::Key_G)});
    keys(ID_NAVIGATOR_BACK_TO_LAST, {QKeySequence(Qt::ALT | Qt::Key_Left)});
    keys(ID_PAGE, {QKeySequence(Qt::CTRL | Qt::Key_H)});
    hidden(ID_FILE_NEW, {QKeySequence(Qt::CTRL | Qt::Key_N)});
    keys(ID_FILE_OPEN, {QKeySequence(Qt::CTRL | Qt::Key_O)});
    keys(ID_FILE_PRINT, {QKeySequence(Qt::CTRL | Qt::Key_P)});
    keys(ID_VIEW_ROTATE, {QKeySequence(Qt::CTRL | Qt::Key_R)});
    keys(ID_VIEW_FIND, {QKeySequence(Qt::CTRL | Qt::Key_F)});
    keys(ID_TOOLS_SETTINGS, {QKeySequence(Qt::CTRL | Qt::Key_T)});
    keys(ID_WIDTH, {QKeySequence(Qt::CTRL | Qt::Key_W)});
    keys(ID_TOOLS_GRAY, {QKeySequence(Qt::CTRL | Qt::Key_Y)});
    keys(ID_VIEW_NIGHT, {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N)});
    keys(ID_EDIT_UNDO, {QKeySequence(Qt::CTRL | Qt::Key_Z)});
    keys(ID_EDIT_REDO, {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
    keys(ID_AUTO_FLIP, {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Space)});
    keys(ID_ZOOM_IN, {QKeySequence(Qt::KeypadModifier | Qt::Key_Plus)});
    keys(ID_ZOOM_OUT, {QKeySequence(Qt::KeypadModifier | Qt::Key_Minus)});
    keys(ID_FIRST, {QKeySequence(Qt::Key_Home)});
    keys(ID_LAST, {QKeySequence(Qt::Key_End)});
    keys(ID_NAVIGATOR_PRE, {QKeySequence(Qt::Key_PageUp)});
    keys(ID_NAVIGATOR_NEXT, {QKeySequence(Qt::Key_PageDown)});
    keys(ID_APP_EXIT, {QKeySequence(Qt::CTRL | Qt::Key_Q)}); // the desktops' own key for quitting
    // A menu shows the first key of the list, here Escape; both send the command.
    keys(ID_VIEW_FULLSCREEN, {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::Key_F4)});
    keys(ID_HELP_TOPICS, {QKeySequence(Qt::Key_F1)});
    keys(ID_NORMAL, {QKeySequence(Qt::Key_F2)});
    keys(ID_VIEW_NAVIGATOR, {QKeySequence(Qt::Key_F3)});
    hidden(ID_NEXT_PANE, {QKeySequence(Qt::Key_F6)});
    hidden(ID_PREV_PANE, {QKeySequence(Qt::SHIFT | Qt::Key_F6)});
    hidden(ID_MENU_BAR, {QKeySequence(Qt::Key_F10)});
    // A menu item whose key sits on the tool bar's action of the same command shows the key
    // beside its text, as the items that carry their key themselves do.
    for (QAction* item : std::as_const(m_all))
    {
        // Example: the menu's 导航区 has no key, but the action in m_byId for ID_VIEW_NAVIGATOR has
        // F3, so the text becomes 导航区, a tab and F3. The key is shown, not set a second time. The
        // loop must come after the last keys call, or later keys would be missing from the texts.
        const QAction* keyed = m_byId.value(item->data().toInt());
        if (keyed && keyed != item && item->shortcut().isEmpty() && !keyed->shortcut().isEmpty() &&
            !item->text().isEmpty() && !item->text().contains('\t'))
            item->setText(item->text() + '\t' + keyed->shortcut().toString(QKeySequence::NativeText));
    }
}
