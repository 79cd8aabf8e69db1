#include <QApplication>
#include <QProxyStyle>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

#include "kit/CReaderStyle.h"

// The standard icons the window asks for while it is built come from the program's own icons;
// every other standard icon stays the platform style's.
class TestReaderStyle : public QObject
{
    Q_OBJECT

    static QImage Drawn(const QIcon& icon) { return icon.pixmap(QSize(16, 16)).toImage(); }

private Q_SLOTS:
    void extensionButtonsUseOwnIcons_data()
    {
        QTest::addColumn<int>("icon");
        QTest::newRow("horizontal") << int(QStyle::SP_ToolBarHorizontalExtensionButton);
        QTest::newRow("vertical") << int(QStyle::SP_ToolBarVerticalExtensionButton);
    }
    void extensionButtonsUseOwnIcons()
    {
        QFETCH(int, icon);
        const auto which = QStyle::StandardPixmap(icon);
        CReaderStyle style;
        const QString resource = CReaderStyle::IconResource(which);
        QVERIFY(QFile::exists(resource));
        const QImage own = Drawn(QIcon(resource));
        QVERIFY(!own.isNull());
        QCOMPARE(Drawn(style.standardIcon(which)), own);
        // Asked again (every bar asks), the same icon.
        QCOMPARE(style.standardIcon(which).cacheKey(), style.standardIcon(which).cacheKey());
    }

    void otherIconsStayThePlatformStyles()
    {
        CReaderStyle style;
        QProxyStyle plain;
        QVERIFY(CReaderStyle::IconResource(QStyle::SP_DialogOkButton).isEmpty());
        QCOMPARE(Drawn(style.standardIcon(QStyle::SP_DialogOkButton)),
                 Drawn(plain.standardIcon(QStyle::SP_DialogOkButton)));
    }

    // With the style the program sets, a tool bar too narrow for its buttons shows the
    // program's own extension icon.
    void toolBarExtensionShowsOwnIcon()
    {
        QApplication::setStyle(new CReaderStyle);
        QToolBar bar;
        for (int i = 0; i < 20; ++i)
            bar.addAction(QString("动作%1").arg(i));
        bar.resize(80, 40);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        QToolButton* extension = bar.findChild<QToolButton*>("qt_toolbar_ext_button");
        QVERIFY(extension);
        QCOMPARE(Drawn(extension->icon()),
                 Drawn(QIcon(CReaderStyle::IconResource(QStyle::SP_ToolBarHorizontalExtensionButton))));
    }
};

QTEST_MAIN(TestReaderStyle)
#include "tst_readerstyle.moc"
