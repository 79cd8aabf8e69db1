#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QPixmap>
#include <QProcess>
#include <QSvgRenderer>
#include <QtTest>

#include "kit/CSvgIcon.h"

// The program's icons drawn ahead on a worker look exactly as Qt's own SVG icons of the same files,
// in every mode and at the sizes drawn ahead and others.
class TestSvgIcon : public QObject
{
    Q_OBJECT
private slots:
    void iconsAreSquare();
    void sameAsQtsSvgIcon_data();
    void sameAsQtsSvgIcon();
    void sizesHeldBack_data();
    void sizesHeldBack();
    void missingFileDrawsNothing();
    void drawingsUnderWayAtExitEndFirst();
};

namespace
{
QStringList IconFiles()
{
    QStringList files;
    for (const QString& name : QDir(":/qvx/icons").entryList({"*.svg"}))
        files << ":/qvx/icons/" + name;
    return files;
}
} // namespace

// The engine draws each file into the whole square asked for: that holds only for square files.
void TestSvgIcon::iconsAreSquare()
{
    const QStringList files = IconFiles();
    QVERIFY(files.size() > 30);
    for (const QString& file : files)
    {
        QSvgRenderer renderer(file);
        QVERIFY2(renderer.isValid(), qPrintable(file));
        QCOMPARE(renderer.defaultSize().width(), renderer.defaultSize().height());
    }
}

void TestSvgIcon::sameAsQtsSvgIcon_data()
{
    QTest::addColumn<int>("edge");
    QTest::addColumn<int>("mode");
    QTest::newRow("tool bar, normal") << 22 << int(QIcon::Normal);
    QTest::newRow("tool bar, disabled") << 22 << int(QIcon::Disabled);
    QTest::newRow("menu, normal") << 16 << int(QIcon::Normal);
    QTest::newRow("menu, selected") << 16 << int(QIcon::Selected);
    QTest::newRow("not drawn ahead, disabled") << 37 << int(QIcon::Disabled);
}

void TestSvgIcon::sameAsQtsSvgIcon()
{
    QFETCH(int, edge);
    QFETCH(int, mode);
    QList<QIcon> ours;
    for (const QString& file : IconFiles())
        ours << SvgIcon(file);
    WaitForSvgIcons(); // the sizes drawn ahead come from the worker
    int i = 0;
    for (const QString& file : IconFiles())
    {
        const QImage expected = QIcon(file).pixmap(QSize(edge, edge), QIcon::Mode(mode)).toImage();
        const QImage actual = ours[i++].pixmap(QSize(edge, edge), QIcon::Mode(mode)).toImage();
        QVERIFY2(!expected.isNull(), qPrintable(file));
        QCOMPARE(actual.size(), expected.size());
        QVERIFY2(actual.convertToFormat(expected.format()) == expected, qPrintable(file));
    }
}

// An icon made for the tool bar holds its menu size back until the window's first frame is out:
// asked for before that (drawn on the spot) and after it (drawn ahead), it is the same picture.
void TestSvgIcon::sizesHeldBack_data()
{
    QTest::addColumn<bool>("released");
    QTest::newRow("asked before the rest are drawn") << false;
    QTest::newRow("asked after") << true;
}

void TestSvgIcon::sizesHeldBack()
{
    QFETCH(bool, released);
    QList<QIcon> ours;
    for (const QString& file : IconFiles())
        ours << SvgIcon(file, 22);
    if (released)
        DrawSvgIconsAhead();
    WaitForSvgIcons();
    int i = 0;
    for (const QString& file : IconFiles())
    {
        const QIcon& icon = ours[i++];
        for (int edge : {16, 22})
            for (QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled})
            {
                const QImage expected = QIcon(file).pixmap(QSize(edge, edge), mode).toImage();
                const QImage actual = icon.pixmap(QSize(edge, edge), mode).toImage();
                QCOMPARE(actual.size(), expected.size());
                QVERIFY2(actual.convertToFormat(expected.format()) == expected, qPrintable(file));
            }
    }
}

void TestSvgIcon::missingFileDrawsNothing()
{
    const QIcon icon = SvgIcon(":/qvx/icons/no-such-icon.svg");
    const QImage image = icon.pixmap(QSize(22, 22)).toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(image.size(), QSize(22, 22));
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            QCOMPARE(qAlpha(image.pixel(x, y)), 0);
}

// A process that makes icons and quits at once, while the worker still draws them: the drawings
// must end before the application's fonts go, or painting crashes.
void TestSvgIcon::drawingsUnderWayAtExitEndFirst()
{
    for (int run = 0; run < 3; ++run)
    {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TST_SVGICON_QUIT_AT_ONCE", "1");
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(30000));
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 child.readAllStandardError().right(2000).constData());
    }
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet("TST_SVGICON_QUIT_AT_ONCE"))
    {
        QApplication app(argc, argv);
        QList<QIcon> icons;
        for (int round = 0; round < 10; ++round)
            for (const QString& file : IconFiles())
                icons << SvgIcon(file);
        return 0;
    }
    QApplication app(argc, argv);
    TestSvgIcon test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_svgicon.moc"
