#pragma once
#include <QHash>
#include <QList>
#include <QObject>

class QAction;
class QMainWindow;
class QMenu;
class QToolBar;
class CColorButton;

// Builds the frame's commands: one QAction per command id (its data() is the id) with its text,
// tool tip, icon and keys, the main menu, the four docked tool bars and the full-screen tool bar.
// Every action reports its id through Triggered.
class CFrameActions : public QObject
{
    Q_OBJECT
public:
    explicit CFrameActions(QMainWindow* frame);

    // The action of a command id (the tool bar's where menu and tool bar differ), or none.
    QAction* Action(int id) const;
    QList<QAction*> All() const { return m_all; }

    QToolBar* FileBar() const { return m_fileBar; }
    QToolBar* NavigationBar() const { return m_navBar; }
    QToolBar* ViewBar() const { return m_viewBar; }
    QToolBar* AnnotationBar() const { return m_annBar; }
    // "批注颜色" in the annotation tool bar's sixth slot (command 166).
    CColorButton* ColorButton() const { return m_colorButton; }
    // The floating tool bar of full-screen mode, made on demand.
    QToolBar* MakeFullScreenBar(QWidget* parent) const;

signals:
    void Triggered(int id);

private:
    QAction* Make(int id, const QString& text, const QString& tip, const char* icon, bool checkable);
    QAction* MenuItem(QMenu* menu, int id, const QString& text, bool checkable = false);
    void BuildMenus(QMainWindow* frame);
    void BuildToolBars(QMainWindow* frame);
    void BuildKeys(QMainWindow* frame);

    QHash<int, QAction*> m_byId;
    QList<QAction*> m_all;
    QToolBar* m_fileBar = nullptr;
    QToolBar* m_navBar = nullptr;
    QToolBar* m_viewBar = nullptr;
    QToolBar* m_annBar = nullptr;
    CColorButton* m_colorButton = nullptr;
};
