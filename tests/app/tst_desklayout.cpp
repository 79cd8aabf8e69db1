/*
 * Shows the real main window at several widths and checks where its page bar and four tool bars
 * end up. Each test calls Open, which builds the prompt, document, manager and frame into members
 * that PageBar and Bars then read, so neither helper may be used before it. The page bar's width
 * also passes through the settings, which is how one window can hand it to the next.
 */
#include <QDockWidget>
#include <QSettings>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

#include "app/CDeskLayout.h"
#include "app/CFrameActions.h"
#include "app/CMainFrame.h"
#include "app/CReaderDocManager.h"
#include "base/CReaderSettings.h"
#include "document/CReaderDoc.h"
#include "kit/CommandIds.h"
#include "tests/support/CScriptedPrompt.h"

// The page bar and the tool bars of the real main window at the widths readers use.
class TestDeskLayout : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;
    // Declared in the order Open builds them, so plain destruction also runs in reverse: the
    // manager and the frame are given raw pointers to the objects before them.
    std::unique_ptr<CScriptedPrompt> m_prompt;
    std::unique_ptr<CReaderDoc> m_doc;
    std::unique_ptr<CReaderDocManager> m_manager;
    std::unique_ptr<CMainFrame> m_frame;

    QDockWidget* PageBar() const { return m_frame->findChild<QDockWidget*>("page-bar"); }
    QList<QToolBar*> Bars() const
    {
        CFrameActions* a = m_frame->Actions();
        return {a->FileBar(), a->NavigationBar(), a->ViewBar(), a->AnnotationBar()};
    }
    void Open(int width)
    {
        m_prompt = std::make_unique<CScriptedPrompt>();
        m_doc = std::make_unique<CReaderDoc>();
        m_manager = std::make_unique<CReaderDocManager>(m_doc.get());
        m_frame = std::make_unique<CMainFrame>(m_doc.get(), m_manager.get());
        m_frame->resize(width, 760);
        m_frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_frame.get()));
        // The tests measure the bar, so it has to be on screen whatever state the frame started
        // in.
        if (!PageBar()->isVisible())
            m_frame->OnCommand(ID_VIEW_NAVIGATOR);
        QVERIFY(PageBar()->isVisible());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_home.filePath("config"));
    }
    // Zero counts as no saved width: after it, draggedWidthIsRemembered expects the bar to open at
    // kPreferredWidth.
    void init() { CReaderSettings::WriteProfileInt("PageBar", "Width", 0); }
    // Also called in the middle of draggedWidthIsRemembered; the second run after that test is
    // harmless, since resetting an empty pointer does nothing.
    void cleanup()
    {
        m_frame.reset();
        m_manager.reset();
        m_doc.reset();
        m_prompt.reset();
    }

    // No more than 30 % of the window for the page bar, and every tool-bar button in sight: the
    // bars wrap onto a second row where one is too narrow.
    void fitsTheWindow_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("rows");
        QTest::newRow("700 px") << 700 << 2;
        // Zero rows turns off the row count check; the other checks still apply.
        QTest::newRow("1000 px") << 1000 << 0; // as the font's width needs
        QTest::newRow("1600 px") << 1600 << 1;
    }
    void fitsTheWindow()
    {
        QFETCH(int, width);
        QFETCH(int, rows);
        Open(width);
        // At 700 px the limit is 210, so with the floor of 200 below the bar has only 10 px of
        // play; at 1600 px the limit is 480.
        QTRY_VERIFY2(PageBar()->width() <= width * 3 / 10, qPrintable(QString::number(PageBar()->width())));
        QVERIFY(PageBar()->width() >= 200);
        // Bars in one row share the same y, so the number of distinct values is the number of
        // rows.
        QSet<int> tops;
        for (QToolBar* bar : Bars())
        {
            tops.insert(bar->y());
            // Qt's overflow arrow shows only when buttons do not fit.
            auto* more = bar->findChild<QToolButton*>("qt_toolbar_ext_button");
            QVERIFY2(!more || !more->isVisible(), qPrintable(bar->windowTitle()));
            QVERIFY(bar->geometry().right() < m_frame->width());
        }
        if (rows > 0)
            QCOMPARE(tops.size(), rows);
    }

    // A width the reader drags the bar's edge to is kept for the next window.
    void draggedWidthIsRemembered()
    {
        Open(1400);
        QTRY_COMPARE(PageBar()->width(), CDeskLayout::kPreferredWidth);
        // right() is the last pixel inside the bar, so two further lies on the separator.
        // QMainWindow handles separator drags itself, hence the mouse events go to the frame, in
        // its coordinates.
        const int edge = PageBar()->geometry().right() + 2;
        const int y = PageBar()->geometry().center().y();
        QTest::mousePress(m_frame.get(), Qt::LeftButton, Qt::NoModifier, QPoint(edge, y));
        for (const int step : {40, 80})
        {
            QTest::mouseMove(m_frame.get(), QPoint(edge + step, y));
            QTest::qWait(20);
        }
        QTest::mouseRelease(m_frame.get(), Qt::LeftButton, Qt::NoModifier, QPoint(edge + 80, y));
        QTRY_VERIFY2(PageBar()->width() > CDeskLayout::kPreferredWidth + 40, qPrintable(QString::number(PageBar()->width())));
        const int dragged = PageBar()->width();
        QTRY_COMPARE(CDeskLayout::SavedWidth(), dragged);
        // Called directly so that init does not run in between and set the saved width back to
        // zero.
        cleanup();
        Open(1400);
        QTRY_COMPARE(PageBar()->width(), dragged);
    }

    void pageBarFloats()
    {
        Open(1000);
        QVERIFY(PageBar()->features() & QDockWidget::DockWidgetFloatable);
        PageBar()->setFloating(true);
        QVERIFY(PageBar()->isWindow());
        QVERIFY(PageBar()->isVisible());
    }
};

QTEST_MAIN(TestDeskLayout)
#include "tst_desklayout.moc"
