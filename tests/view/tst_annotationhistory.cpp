#include <QApplication>
#include <QInputMethodEvent>
#include <QPlainTextEdit>
#include <QStandardPaths>
#include <QtTest>
#include <memory>

#include "tests/support/CHeldLayer.h"
#include "book/platform/CAnnContainer.h"
#include "kit/CommandIds.h"
#include "view/CAnnotationTool.h"

namespace
{
constexpr QRgb kGreen = 0xFF00FF00;
const QSize kPage(400, 300);

QByteArray Stored(const CAnnContainer& layer)
{
    QByteArray bytes;
    layer.SaveToBuffer(bytes);
    return bytes;
}
} // namespace

// Undo and redo of the finished edits on the page on display.
class TestAnnotationHistory : public QObject
{
    Q_OBJECT
    std::unique_ptr<QWidget> m_canvas;
    std::unique_ptr<CHeldLayer> m_slot;
    std::unique_ptr<CAnnotationTool> m_tool;
    int m_changes = 0;

    CAnnContainer& Layer() { return *m_slot->annotation; }

    void Init(int tool)
    {
        m_tool->InitAnnotation(*m_slot, kPage, QSizeF(150, 150), tool, kGreen, 2.0);
        Layer().SetScale(2.0, 2.0);
        Layer().SetOffset(10.0, 20.0);
    }

    void Drag(const QPoint& from, const QPoint& to)
    {
        QVERIFY(m_tool->MousePress(from));
        for (int i = 1; i <= 4; ++i)
            m_tool->MouseMove(from + (to - from) * i / 4);
        QVERIFY(m_tool->MouseRelease(to));
    }

    void Click(const QPoint& at)
    {
        m_tool->MousePress(at);
        m_tool->MouseRelease(at);
    }

    void Type(const QString& text)
    {
        QInputMethodEvent event;
        event.setCommitString(text);
        QApplication::sendEvent(m_tool->Editor(), &event);
    }

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void init()
    {
        m_canvas = std::make_unique<QWidget>();
        m_canvas->resize(1000, 800);
        m_slot = std::make_unique<CHeldLayer>();
        m_slot->pageShown = true;
        m_tool = std::make_unique<CAnnotationTool>(m_canvas.get());
        m_changes = 0;
        connect(m_tool.get(), &CAnnotationTool::Changed, this, [this] { ++m_changes; });
    }

    void cleanup()
    {
        m_tool.reset();
        m_slot.reset();
        m_canvas.reset();
    }

    // Every kind of finished edit steps back to the layer before it and forward again.
    void everyEditUndoesAndRedoes()
    {
        Init(TOOL_RECT);
        QVERIFY(!m_tool->CanUndo());
        QList<QByteArray> states{Stored(Layer())};
        Drag(QPoint(30, 60), QPoint(230, 260)); // add
        states << Stored(Layer());
        m_tool->OnToolCommand(TOOL_RECT, TOOL_LINE);
        Drag(QPoint(410, 60), QPoint(610, 60)); // add
        states << Stored(Layer());
        m_tool->OnToolCommand(TOOL_LINE, TOOL_ARROW);
        QVERIFY(m_tool->MousePress(QPoint(30, 160))); // move
        m_tool->MouseMove(QPoint(50, 170));
        QVERIFY(m_tool->MouseRelease(QPoint(70, 200)));
        states << Stored(Layer());
        Click(QPoint(500, 60));
        QVERIFY(m_tool->KeyPress(Qt::Key_Delete)); // delete
        states << Stored(Layer());
        QCOMPARE(Layer().Count(), 1);

        for (int i = states.size() - 2; i >= 0; --i)
        {
            const int changes = m_changes;
            QVERIFY(m_tool->Undo());
            QCOMPARE(Stored(Layer()), states[i]);
            QCOMPARE(m_changes, changes + 1); // journaled as the tool's own edits are
        }
        QVERIFY(!m_tool->CanUndo());
        QVERIFY(!m_tool->Undo());
        for (int i = 1; i < states.size(); ++i)
        {
            QVERIFY(m_tool->Redo());
            QCOMPARE(Stored(Layer()), states[i]);
        }
        QVERIFY(!m_tool->CanRedo());
        QVERIFY(!m_tool->Redo());
        // The layer keeps its placement through the steps.
        QCOMPARE(Layer().ScaleX(), 2.0);
        QCOMPARE(Layer().OffsetY(), 20.0);
    }

    // A note's text is one step; a note left empty, a click or a move back leave none.
    void notesAndEmptyEdits()
    {
        Init(TOOL_TEXT);
        Click(QPoint(100, 100));
        QVERIFY(m_tool->IsEditing());
        m_tool->EndEdit(); // left empty: removed, nothing to undo
        QCOMPARE(Layer().Count(), 0);
        QVERIFY(!m_tool->CanUndo());

        Click(QPoint(100, 100));
        Type(QStringLiteral("批注"));
        m_tool->EndEdit();
        QCOMPARE(Layer().Object(0)->Text(), QStringLiteral("批注"));
        m_tool->EditNote(0);
        Type(QStringLiteral("一"));
        // Undo while typing finishes the text first, then takes it back.
        QVERIFY(m_tool->Undo());
        QVERIFY(!m_tool->IsEditing());
        QCOMPARE(Layer().Object(0)->Text(), QStringLiteral("批注"));
        QVERIFY(m_tool->Undo());
        QCOMPARE(Layer().Count(), 0);
        QVERIFY(!m_tool->CanUndo());

        m_tool->OnToolCommand(TOOL_TEXT, TOOL_LINE);
        Click(QPoint(300, 300)); // a click with the line tool draws nothing
        QVERIFY(!m_tool->CanUndo());
        QVERIFY(m_tool->CanRedo());
    }

    // A new edit drops the steps undone; a new page starts a new history.
    void newEditDropsRedoAndPageChangeResets()
    {
        Init(TOOL_LINE);
        Drag(QPoint(30, 60), QPoint(230, 60));
        Drag(QPoint(30, 100), QPoint(230, 100));
        QVERIFY(m_tool->Undo());
        Drag(QPoint(30, 200), QPoint(230, 200));
        QVERIFY(!m_tool->CanRedo());
        QVERIFY(m_tool->Undo());
        QVERIFY(m_tool->Undo());
        QCOMPARE(Layer().Count(), 0);

        Drag(QPoint(30, 60), QPoint(230, 60));
        CHeldLayer next;
        next.pageShown = true;
        m_tool->InitAnnotation(next, kPage, QSizeF(150, 150), TOOL_LINE, kGreen, 2.0);
        QVERIFY(!m_tool->CanUndo());
        QVERIFY(!m_tool->Undo());
        QCOMPARE(Layer().Count(), 1); // the page before keeps its line
        m_tool->Destroy();
    }

    // Not while a stroke is under way.
    void notDuringADrag()
    {
        Init(TOOL_LINE);
        Drag(QPoint(30, 60), QPoint(230, 60));
        QVERIFY(m_tool->MousePress(QPoint(30, 100)));
        m_tool->MouseMove(QPoint(200, 100));
        QVERIFY(!m_tool->Undo());
        QVERIFY(m_tool->MouseRelease(QPoint(230, 100)));
        QCOMPARE(Layer().Count(), 2);
        QVERIFY(m_tool->Undo());
        QCOMPARE(Layer().Count(), 1);
    }
};

QTEST_MAIN(TestAnnotationHistory)
#include "tst_annotationhistory.moc"
