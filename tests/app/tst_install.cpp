#include <QFile>
#include <QtTest>

#include "app/CDesktopRegistration.h"

// The system-wide registration that installation puts in place says what the program writes for
// its user, pointing at the installed program.
class TestInstall : public QObject
{
    Q_OBJECT

    static QString Read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private Q_SLOTS:
    void theInstalledDesktopEntryStartsTheInstalledProgram()
    {
        const QString installed = Read(QStringLiteral(QVX_INSTALLED_DESKTOP_FILE));
        QVERIFY(!installed.isEmpty());
        QCOMPARE(installed, CDesktopRegistration::DesktopEntry(QStringLiteral(QVX_INSTALLED_PROGRAM)));
    }

    void theInstalledMimeTypesAreTheProgramsOwn()
    {
        const QString installed = Read(QStringLiteral(QVX_INSTALLED_MIME_FILE));
        QVERIFY(!installed.isEmpty());
        QCOMPARE(installed, CDesktopRegistration::MimePackage());
    }
};

QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
