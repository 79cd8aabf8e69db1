/*
 * Drives a CColorButton and its CColourPopup with clicks, keys and direct calls and checks which
 * signals come out and in which order. Opening reports DroppedDown, a choice or a cancel reports
 * ColourSet and ClosedUp, and ColorChanged follows only when the accepted colour differs from the
 * one before. The log is attached after the starting colour is set, so it holds just what the
 * popup causes. Two further tests link the button to a CAnnotationTool and place a popup at the
 * corner of the screen.
 */
#include <QColorDialog>
#include <QToolButton>
#include <QtTest>

#include "tests/support/CHeldLayer.h"
#include "kit/CColorButton.h"
#include "kit/CColourPopup.h"
#include "tests/store/ui/ModalDriver.h"
#include "view/CAnnotationTool.h"
#include "kit/CommandIds.h"

// Every signal of the button, in order, as text.
class CButtonLog : public QObject
{
public:
    // The log is the context object of its connections, so they end with it. The tests declare it
    // after the button, so it is destroyed first.
    explicit CButtonLog(CColorButton& button)
    {
        connect(&button, &CColorButton::DroppedDown, this, [this] { lines << "DroppedDown"; });
        connect(&button, &CColorButton::ColourSet, this,
                [this](const QColor& c) { lines << "ColourSet " + c.name(); });
        connect(&button, &CColorButton::ClosedUp, this,
                [this](bool ok) { lines << QString("ClosedUp %1").arg(ok ? "ok" : "cancel"); });
        connect(&button, &CColorButton::ColorChanged, this,
                [this](const QColor& c) { lines << "ColorChanged " + c.name(); });
    }
    QStringList lines;
};

class TestColorButton : public QObject
{
    Q_OBJECT
private slots:
    void startsGreen()
    {
        CColorButton button;
        QCOMPARE(button.Color(), QColor(0, 255, 0));
        QCOMPARE(button.DefaultColor(), QColor(0, 255, 0));
        QVERIFY(!button.Popup());
    }

    void choosing_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QStringList>("reported");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("a new colour") << "swatch-FF0000"
                                      << QStringList{"DroppedDown", "ColourSet #ff0000",
                                                     "ClosedUp ok", "ColorChanged #ff0000"}
                                      << QColor(255, 0, 0);
        // The button is already blue, so picking blue again gives ColourSet and ClosedUp but no
        // ColorChanged.
        QTest::newRow("the same colour")
            << "swatch-0000FF" << QStringList{"DroppedDown", "ColourSet #0000ff", "ClosedUp ok"}
            << QColor(0, 0, 255);
        // The button stands at blue, so going back to the default green is a change and ends with
        // ColorChanged #00ff00.
        QTest::newRow("自动 is the default colour")
            << "auto"
            << QStringList{"DroppedDown", "ColourSet #00ff00", "ClosedUp ok",
                           "ColorChanged #00ff00"}
            << QColor(0, 255, 0);
    }

    void choosing()
    {
        QFETCH(QString, entry);
        QFETCH(QStringList, reported);
        QFETCH(QColor, colour);
        CColorButton button;
        button.SetColor(QColor(0, 0, 255));
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        CButtonLog log(button);
        QTest::mouseClick(&button, Qt::LeftButton);
        // A QPointer turns null when the popup is deleted; a plain pointer would dangle and
        // couldn't be asked at the end of the test.
        QPointer<CColourPopup> popup = button.Popup();
        QVERIFY(popup && popup->isVisible());
        QCOMPARE(popup->Current(), QColor(0, 0, 255));
        QVERIFY(popup->Entry("swatch-0000FF")->isChecked()); // the current colour is marked
        QCOMPARE(popup->Entry("auto")->text(), QString("自动"));
        QCOMPARE(popup->Entry("other")->text(), QString("其他..."));
        popup->Entry(entry)->click();
        // Compared before the event loop runs again, so the signals must be sent within click()
        // itself. The popup may be deleted later, which is why that check waits.
        QCOMPARE(log.lines, reported);
        QCOMPARE(button.Color(), colour);
        QTRY_VERIFY(popup.isNull()); // gone once the choice is made
    }

    void cancelRestores_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("Escape") << 0;
        QTest::newRow("a click outside closes it") << 1;
    }

    void cancelRestores()
    {
        QFETCH(int, how);
        CColorButton button;
        button.SetColor(QColor(255, 255, 0));
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        CButtonLog log(button);
        button.DropDown();
        CColourPopup* popup = button.Popup();
        QVERIFY(popup);
        // Both ways out must give the same log: the old colour is sent once more, ClosedUp says
        // cancel, and no ColorChanged follows.
        if (how == 0)
            QTest::keyClick(popup, Qt::Key_Escape);
        else
            popup->close();
        // The colour is set again to the one it had, so the view gets it back.
        QCOMPARE(log.lines, QStringList({"DroppedDown", "ColourSet #ffff00", "ClosedUp cancel"}));
        QCOMPARE(button.Color(), QColor(255, 255, 0));
    }

    void otherOpensTheColourDialog_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::addColumn<QStringList>("reported");
        // The dialog returns 10, 20, 30, which is 0a, 14, 1e in hex and so #0a141e in the log.
        QTest::newRow("a colour from the dialog")
            << true
            << QStringList{"DroppedDown", "ColourSet #0a141e", "ClosedUp ok",
                           "ColorChanged #0a141e"};
        // Rejecting the dialog cancels the popup as well: the starting green is sent again and
        // ClosedUp says cancel.
        QTest::newRow("dialog cancelled")
            << false << QStringList{"DroppedDown", "ColourSet #00ff00", "ClosedUp cancel"};
    }

    void otherOpensTheColourDialog()
    {
        QFETCH(bool, accept);
        QFETCH(QStringList, reported);
        CColorButton button;
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        CButtonLog log(button);
        button.DropDown();
        // Set up before the click on "other", because the log is compared right after that click:
        // the dialog has to open, be answered and close within it.
        ModalDriver::WhenModal(
            [accept](QWidget* modal)
            {
                auto* dialog = qobject_cast<QColorDialog*>(modal);
                QVERIFY(dialog);
                // The dialog must start from the button's present colour, here still the default
                // green.
                QCOMPARE(dialog->currentColor(), QColor(0, 255, 0));
                dialog->setCurrentColor(QColor(10, 20, 30));
                accept ? dialog->accept() : dialog->reject();
            });
        button.Popup()->Entry("other")->click();
        QVERIFY(ModalDriver::Ran());
        QCOMPARE(log.lines, reported);
    }

    void colourReachesTheAnnotationTool()
    {
        CHeldLayer slot;
        slot.pageShown = true;
        CAnnotationTool tool;
        // The tool starts with green, so magenta on the drawn object can only have come through
        // the button's signal.
        tool.InitAnnotation(slot, QSize(200, 200), QSizeF(96, 96), TOOL_LINE, 0xFF00FF00, 2.0);
        CColorButton button;
        // The frame's wiring: every colour set goes to the view's colour setter.
        connect(&button, &CColorButton::ColourSet, &tool,
                [&tool](const QColor& c) { tool.SetColor(c.rgb()); });
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        button.DropDown();
        button.Popup()->Choose(QColor(255, 0, 255));
        // A press and a release make one object, which takes the colour the tool has by then.
        QVERIFY(tool.MousePress(QPoint(10, 10)));
        QVERIFY(tool.MouseRelease(QPoint(50, 50)));
        // QColor::rgb() and qRgb() both fill the alpha byte with 0xFF, so the whole values can be
        // compared, not just the three colour parts.
        QCOMPARE(slot.annotation->Object(0)->Color(), qRgb(255, 0, 255));
        // A cancelled popup leaves the colour the tool had.
        button.DropDown();
        // Cancel sends ColourSet again with the button's colour, the magenta chosen above, so the
        // tool is set to the value it already had.
        button.Popup()->Cancel();
        QCOMPARE(tool.Color(), QColor(255, 0, 255).rgb());
    }

    void popupStaysOnTheScreen()
    {
        CColourPopup popup(Qt::red, Qt::green);
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        popup.PopupAt(screen.bottomRight());
        // Pulled back from the corner by its own size (the platform may add a frame margin).
        QVERIFY(popup.x() <= screen.right() - popup.width() + 4);
        QVERIFY(popup.y() <= screen.bottom() - popup.height() + 4);
        QVERIFY(popup.x() >= screen.left() && popup.y() >= screen.top());
        QCOMPARE(CColourPopup::Colours().size(), 40);
        popup.Cancel();
    }
};

QTEST_MAIN(TestColorButton)
#include "tst_colorbutton.moc"
