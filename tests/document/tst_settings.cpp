/*
 * Checks CReaderSettings against the profile it keeps: a test stores a raw QSettings entry and
 * reads it through the class, or writes through the class and looks at the raw entry. Both sides
 * meet in ini files below a temporary folder, so initTestCase has to redirect the paths before a
 * QSettings object is made. init empties the user profile before each test function and each data
 * row, so no case sees the values of the one before. The background tests also steer the data
 * folder through an environment variable, which is shared by the whole process and is not reset by
 * init.
 */
#include <QSettings>
#include <QtTest>

#include "base/CReaderSettings.h"

class TestSettings : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;

    // Returns a fresh object per call, normally used as a temporary. QSettings objects on the same
    // file within one process see each other's changes at once, so a value set here is visible to
    // the next reader without a sync.
    static QSettings Raw()
    {
        return QSettings(QSettings::IniFormat, QSettings::UserScope, QString::fromUtf8("澄页书馆"),
                         QString::fromUtf8("澄页阅读器"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        // setPath affects only QSettings objects created afterwards. The system scope is moved
        // too, because installFolder writes there.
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

    // The stored text is read up to the first character that cannot belong to a number: "  -3px"
    // skips the blanks, takes the sign and the 3, and gives -3. Text without a leading number
    // gives 0, not the default of 10 that an absent entry gives.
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

    // A numeric comparison would take "01" for 1; here it gives 0. "2" also gives 0, so the stored
    // number is not passed through as the choice.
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

    // The values written differ from the defaults (1, 1 and true), so a write that did nothing
    // would fail here.
    void writesDecimalText()
    {
        CReaderSettings::WriteFlipSpeed(7);
        CReaderSettings::WriteZoomStepChoice(0);
        QCOMPARE(Raw().value("FlipSpeed/Path").toString(), QString("7"));
        QCOMPARE(Raw().value("ZoomStep/Path").toString(), QString("0"));
        CReaderSettings::WriteBackgroundEnabled(false);
        QVERIFY(!CReaderSettings::BackgroundEnabled());
    }

    // A file of the data folder is stored relative to it (the bundled paper as "default"), so
    // after the folder moved (an installed program, a moved clone) the same setting names the
    // file in its new place; a file elsewhere stays where it is.
    void backgroundPathSurvivesAMove_data()
    {
        QTest::addColumn<QString>("file");   // relative to the data folder, or absolute
        QTest::addColumn<QString>("stored"); // what the profile holds
        QTest::newRow("bundled") << "background.jpg" << "default";
        QTest::newRow("in a subfolder") << "papers/linen.png" << "papers/linen.png";
        QTest::newRow("elsewhere") << "/srv/papers/x.jpg" << "/srv/papers/x.jpg";
    }
    // Writes the path once, renames the data folder, then reads again without another write. For
    // "papers/linen.png" the same stored text must first give the path below the old folder and
    // then the one below the new.
    void backgroundPathSurvivesAMove()
    {
        QFETCH(QString, file);
        QFETCH(QString, stored);
        QTemporaryDir root;
        const QString before = root.filePath("clone/build-release/share/qvx-reader");
        const QString after = root.filePath("usr/share/qvx-reader");
        QVERIFY(QDir().mkpath(before + "/papers"));
        // The rename needs the parent of its target to exist. The picture files themselves are not
        // created, so the checks concern paths alone.
        QVERIFY(QDir().mkpath(root.filePath("usr/share")));
        qputenv("QVX_DATA_DIR", before.toUtf8());
        // An absolute file ignores the folder, so for the "elsewhere" row the expected path is the
        // same before and after the move.
        const auto in = [&](const QString& folder) { return QDir::isAbsolutePath(file) ? file : folder + '/' + file; };
        CReaderSettings::WriteBackgroundPath(in(before));
        QCOMPARE(Raw().value("BackGround/Path").toString(), stored);
        QCOMPARE(CReaderSettings::BackgroundPath(), in(before));
        QVERIFY(QDir().rename(before, after));
        qputenv("QVX_DATA_DIR", after.toUtf8());
        QCOMPARE(CReaderSettings::BackgroundPath(), in(after));
        qunsetenv("QVX_DATA_DIR");
    }

    // A value the profile already holds as an absolute path keeps working, and a relative value
    // without any data folder names nothing rather than a file of the current folder.
    void backgroundPathStoredForms()
    {
        QCOMPARE(CReaderSettings::FromStoredDataPath("/old/bg.jpg", "/usr/share/qvx-reader", "background.jpg"),
                 QString("/old/bg.jpg"));
        QCOMPARE(CReaderSettings::FromStoredDataPath("default", QString(), "background.jpg"), QString());
        // The folder name is a prefix of this path's text, yet the file lies in a sibling folder,
        // so it must be kept as an absolute path.
        QCOMPARE(CReaderSettings::ToStoredDataPath("/usr/share/qvx-reader-old/bg.jpg", "/usr/share/qvx-reader",
                                                   "background.jpg"),
                 QString("/usr/share/qvx-reader-old/bg.jpg"));
        // The ".." leads out of the data folder to /usr/share/x.jpg, so the path is not made
        // relative; it is also stored as given, not tidied.
        QCOMPARE(CReaderSettings::ToStoredDataPath("/usr/share/qvx-reader/../x.jpg", "/usr/share/qvx-reader",
                                                   "background.jpg"),
                 QString("/usr/share/qvx-reader/../x.jpg"));
    }

    void installFolder()
    {
        // A failed check leaves its test function at once, so an earlier test may have ended with
        // the variable still set.
        qunsetenv("QVX_DATA_DIR");
        QSettings system(QSettings::IniFormat, QSettings::SystemScope, QString::fromUtf8("澄页书馆"),
                         QString::fromUtf8("澄页阅读器"));
        system.setValue("path", "/opt/qvx");
        system.sync();
        QCOMPARE(CReaderSettings::InstallFolder(), QString("/opt/qvx"));
        QCOMPARE(CReaderSettings::DefaultBackground(), QString("/opt/qvx/background.jpg"));
        // init clears the user scope only, so this system entry has to be removed by hand.
        system.remove("path");
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
