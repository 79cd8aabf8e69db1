/*
 * Runs the book reader over a folder of saved packages, one data row per file. Each file is copied
 * to a scratch book.hvx, opened, walked forwards and backwards and through the section jumps, and
 * then compared with its bytes from before. Results of the turns are ignored, because a broken
 * package may refuse them; the calls have to return and the copy has to stay as it was.
 */
#include <QtTest>

#include "tests/support/CBookTurns.h"

#include "book/CLocalHvxBook.h"
#include "tests/support/CScriptedPrompt.h"

// Every package the fuzzer ever found a fault with: opening and reading it must not crash, hang
// or change a byte of it.
class TestFuzzRegressions : public QObject
{
    Q_OBJECT
    std::unique_ptr<CBookTurns> m_turns = std::make_unique<CBookTurns>();
    int Turn(CBook& book, int (CBook::*op)()) { return (*m_turns)(book, op); }
    QTemporaryDir m_dir;

private Q_SLOTS:
    void init() { m_turns = std::make_unique<CBookTurns>(); }
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        qputenv("XDG_STATE_HOME", m_dir.filePath("state").toUtf8());
    }

    void packagesStayAsTheyWere_data()
    {
        QTest::addColumn<QString>("input");
        const QDir folder(QStringLiteral(FUZZ_FINDINGS_DIR "/fuzz_package"));
        const QStringList files = folder.entryList(QDir::Files);
        // A missing folder gives an empty list as well, so a wrong path fails here.
        QVERIFY(!files.isEmpty());
        for (const QString& name : files)
            QTest::newRow(name.toUtf8().constData()) << folder.filePath(name);
    }
    void packagesStayAsTheyWere()
    {
        QFETCH(QString, input);
        const QString path = m_dir.filePath("book.hvx");
        QFile::remove(path);
        QVERIFY(QFile::copy(input, path));
        // The copy takes over the permissions of its source. Owner write access is added so that a
        // read-only source does not keep the reader from writing, which would hide a change.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        const auto bytes = [&] {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        };
        const QByteArray before = bytes();
        CScriptedPrompt prompt; // decoder codes of broken pages are shown, not asked
        {
            // The block closes the book before the bytes are compared, so whatever closing writes
            // counts too.
            CLocalHvxBook book(path);
            Turn(book, &CBook::GetFirstPage);
            for (int i = 0; i < 3; ++i)
                Turn(book, &CBook::GetNextPage);
            for (int i = 0; i < 3; ++i)
                Turn(book, &CBook::GetPrePage);
            Turn(book, &CBook::GetTextPage);
            Turn(book, &CBook::GetColorPage);
            Turn(book, &CBook::GetLastPage);
            int current = 0, total = 0;
            book.GetPosition(current, total);
        }
        QCOMPARE(bytes(), before);
    }
};

QTEST_MAIN(TestFuzzRegressions)
#include "tst_fuzzregressions.moc"
