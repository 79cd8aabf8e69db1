#include <QAction>
#include <QSettings>
#include <QtTest>

#include "app/CFrameActions.h"
#include "app/CMainFrame.h"
#include "app/CReaderApp.h"
#include "kit/CommandIds.h"
#include "tests/support/CPackageBuilder.h"
#include "view/CReaderView.h"
#include "view/CRecognizer.h"

// The reader on a machine without the recognition's language data (this test runs with an empty
// TESSDATA_PREFIX): "识别" is disabled and says why, and the log says it once.
class TestOcrMissing : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private Q_SLOTS:
    void recognitionSaysWhyItIsOff()
    {
        QVERIFY(qEnvironmentVariableIsSet("TESSDATA_PREFIX"));
        QStandardPaths::setTestModeEnabled(true);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir.filePath("config"));
        const QString book = m_dir.filePath("book.hvx");
        QVERIFY(CPackageBuilder().Sections(0, 0, 0, 1, 2, 0, 0, 0).Write(book));
        CReaderApp app;
        QVERIFY(app.InitInstance({book}));
        QAction* ocr = app.Frame()->Actions()->Action(ID_TOOLS_OCR);
        QVERIFY(ocr);
        QTRY_VERIFY_WITH_TIMEOUT(app.StartupFinished(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(CRecognizer::UnavailableReason() == CRecognizer::NoLanguageDataText(), 20000);
        QVERIFY(!CRecognizer::Available());
        // The plug-in's outcome refreshes the commands by itself, with no menu opened.
        QTRY_VERIFY(!ocr->isEnabled());
        QTRY_VERIFY2(ocr->toolTip().contains(CRecognizer::NoLanguageDataText()), qPrintable(ocr->toolTip()));
        QCOMPARE(ocr->statusTip(), CRecognizer::NoLanguageDataText());
        // The status bar shows it when the command is pointed at, as menus and tool bars do.
        ocr->showStatusText(app.Frame());
        QTRY_COMPARE(app.Frame()->MessagePaneText(), CRecognizer::NoLanguageDataText());
        app.ExitInstance();
    }
};

QTEST_MAIN(TestOcrMissing)
#include "tst_ocrmissing.moc"
