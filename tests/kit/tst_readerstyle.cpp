#include <QApplication>
#include <QMainWindow>
#include <QPainter>
#include <QStyleOptionToolBar>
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

    // The tool bars' background is the platform style's, pixel for pixel, at every place in
    // their rows (drawn with filled rows instead of lines).
    void toolBarBackgroundIsThePlatformStyles_data()
    {
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("width");
        QTest::newRow("first row") << int(QStyleOptionToolBar::Beginning) << 1600;
        QTest::newRow("middle row") << int(QStyleOptionToolBar::Middle) << 900;
        QTest::newRow("last row") << int(QStyleOptionToolBar::End) << 1600;
        QTest::newRow("only row, narrow") << int(QStyleOptionToolBar::OnlyOne) << 60;
    }
    void toolBarBackgroundIsThePlatformStyles()
    {
        QFETCH(int, line);
        QFETCH(int, width);
        CReaderStyle style;
        QMainWindow window;
        auto* bar = new QToolBar(&window);
        window.addToolBar(Qt::TopToolBarArea, bar);
        QStyleOptionToolBar option;
        option.initFrom(bar);
        option.rect = QRect(0, 0, width, 34);
        option.state |= QStyle::State_Horizontal;
        option.toolBarArea = Qt::TopToolBarArea;
        option.positionOfLine = QStyleOptionToolBar::ToolBarPosition(line);
        const auto draw = [&](const QStyle* drawer) {
            QImage image(width, 34, QImage::Format_ARGB32_Premultiplied);
            image.fill(QColor(120, 130, 140));
            QPainter painter(&image);
            drawer->drawControl(QStyle::CE_ToolBar, &option, &painter, bar);
            return image;
        };
        QVERIFY(QString(style.baseStyle()->name()).compare("fusion", Qt::CaseInsensitive) == 0);
        const QImage own = draw(&style), platform = draw(style.baseStyle());
        QCOMPARE(own, platform);
        // Something was drawn: the rows differ from the fill behind them.
        QVERIFY(own.pixel(width / 2, 0) != qRgb(120, 130, 140));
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
