#include <QSettings>
#include <QtTest>

#include "base/CReaderSettings.h"

class TestSettings : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;

    static QSettings Raw()
    {
        return QSettings(QSettings::IniFormat, QSettings::UserScope, QString::fromUtf8("澄页书馆"),
                         QString::fromUtf8("澄页阅读器"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_home.filePath("config"));
        QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, m_home.filePath("system"));
    }
    void init() { Raw().clear(); }

    void firstStartDefaults()
    {
        QCOMPARE(CReaderSettings::FlipSpeed(), 1);
        QCOMPARE(CReaderSettings::ScrollSpeed(), 10);
        QCOMPARE(CReaderSettings::RotateDir(), 0);
        QCOMPARE(CReaderSettings::ZoomStepChoice(), 1);
        QVERIFY(CReaderSettings::BackgroundEnabled());
        QCOMPARE(CReaderSettings::BackgroundPath(), QString());
        QVERIFY(CReaderSettings::WindowPos().isEmpty());
        const QString folder = CReaderSettings::BookFolder();
        QVERIFY(folder.endsWith("/ZidEvevs"));
        QVERIFY(QFileInfo(folder).isDir()); // created when missing
    }

    void decimalRule_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("value");
        QTest::newRow("number") << "25" << 25;
        QTest::newRow("blanks sign tail") << "  -3px" << -3;
        QTest::newRow("not a number") << "fast" << 0;
    }
    void decimalRule()
    {
        QFETCH(QString, stored);
        QFETCH(int, value);
        Raw().setValue("ScrollSpeed/Path", stored);
        QCOMPARE(CReaderSettings::ScrollSpeed(), value);
    }

    void zoomStepComparedAsText_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("choice");
        QTest::newRow("1") << "1" << 1;
        QTest::newRow("0") << "0" << 0;
        QTest::newRow("2") << "2" << 0;
        QTest::newRow("01 is not 1") << "01" << 0;
    }
    void zoomStepComparedAsText()
    {
        QFETCH(QString, stored);
        QFETCH(int, choice);
        Raw().setValue("ZoomStep/Path", stored);
        QCOMPARE(CReaderSettings::ZoomStepChoice(), choice);
    }

    void writesDecimalText()
    {
        CReaderSettings::WriteFlipSpeed(7);
        CReaderSettings::WriteZoomStepChoice(0);
        QCOMPARE(Raw().value("FlipSpeed/Path").toString(), QString("7"));
        QCOMPARE(Raw().value("ZoomStep/Path").toString(), QString("0"));
        CReaderSettings::WriteBackgroundEnabled(false);
        QVERIFY(!CReaderSettings::BackgroundEnabled());
    }

    void installFolder()
    {
        qunsetenv("QVX_DATA_DIR");
        QSettings system(QSettings::IniFormat, QSettings::SystemScope, QString::fromUtf8("澄页书馆"),
                         QString::fromUtf8("澄页阅读器"));
        system.setValue("path", "/opt/qvx");
        system.sync();
        QCOMPARE(CReaderSettings::InstallFolder(), QString("/opt/qvx"));
        QCOMPARE(CReaderSettings::DefaultBackground(), QString("/opt/qvx/background.jpg"));
        system.remove("path");
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
