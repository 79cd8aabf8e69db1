/*
 * Exercises one loaded plug-in by three routes: RecogniseNow, which returns the text directly, the
 * bare entry function with two file names, and Start, which reports through a callback.
 * initTestCase loads the library and fetches the entry that the tests share, and cleanupTestCase
 * unloads it after the last of them.
 */
#include <QFontDatabase>
#include <QLibrary>
#include <QPainter>
#include <QtTest>

#include "view/CRecognizer.h"

// The recognition plug-in on printed text drawn in the test, through the reader's recogniser.
class TestAuxlet : public QObject
{
    Q_OBJECT
    QLibrary m_library{QString(AUXLET_PATH)};
    // Points into m_library's code, so it is usable only between load and unload.
    CRecognizer::Entry m_entry = nullptr;
    QTemporaryDir m_temp;

    // The fill is needed because a new QImage has undefined contents. A size in pixels keeps the
    // glyphs independent of the screen's resolution.
    static QImage Printed(const QString& text, QSize size, int pixels)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        QFont font("WenQuanYi Zen Hei");
        font.setPixelSize(pixels);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(image.rect(), Qt::AlignCenter, text);
        return image;
    }
    // Drops white space from both sides of a comparison, so "图书 Reader 2026" and "图书Reader2026"
    // count as equal and the spacing found between glyphs does not matter.
    static QString Squeezed(QString text)
    {
        text.remove(QRegularExpression("\\s"));
        return text;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Scratch files go to a folder of this test only, so what is left behind can be seen.
        qputenv("TMPDIR", QFile::encodeName(m_temp.path()));
        QVERIFY2(m_library.load(), qPrintable(m_library.errorString()));
        m_entry = CRecognizer::EntryOf(m_library);
        QVERIFY(m_entry);
    }
    void cleanupTestCase() { m_library.unload(); }

    void recognisesPrintedChinese_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("chinese") << "中文识别测试";
        QTest::newRow("mixed") << "图书 Reader 2026";
    }
    void recognisesPrintedChinese()
    {
        QFETCH(QString, text);
        const QString read = CRecognizer::RecogniseNow(m_entry, Printed(text, QSize(900, 140), 56));
        QCOMPARE(Squeezed(read), Squeezed(text));
        // Nothing is left in the temporary folder.
        QCOMPARE(QDir(m_temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList());
    }

    // Calls the entry directly with an input and an output name. A missing picture and an
    // unreadable one both give -1, and the first must not leave an output file either.
    void badInputIsAnError()
    {
        QCOMPARE(m_entry(m_temp.filePath("missing.bmp").toLocal8Bit().constData(),
                         m_temp.filePath("out.txt").toLocal8Bit().constData()),
                 -1);
        QVERIFY(!QFileInfo::exists(m_temp.filePath("out.txt")));
        QFile junk(m_temp.filePath("junk.bmp"));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        // The text starts with "BM", the signature of a bitmap file, so looking at the first two
        // bytes is not enough to reject it.
        junk.write("BM this is no bitmap");
        junk.close();
        QCOMPARE(m_entry(junk.fileName().toLocal8Bit().constData(),
                         m_temp.filePath("out.txt").toLocal8Bit().constData()),
                 -1);
        junk.remove();
    }

    // The second Start comes while the first picture is still being worked on and must be refused
    // as Busy. The callback writes to locals by reference, so the function has to wait for it
    // before it returns.
    void runsOffTheGuiThread()
    {
        CRecognizer::SetEntry(m_entry);
        QString result;
        bool done = false;
        QCOMPARE(CRecognizer::Instance().Start(Printed("测试", QSize(300, 120), 60),
                                               [&](const QString& text)
                                               {
                                                   result = text;
                                                   done = true;
                                               }),
                 CRecognizer::Refusal::None);
        QCOMPARE(CRecognizer::Instance().Start(QImage(10, 10, QImage::Format_RGB32), {}),
                 CRecognizer::Refusal::Busy);
        // Keeps the event loop running while it waits, for up to a minute.
        QTRY_VERIFY_WITH_TIMEOUT(done, 60000);
        QCOMPARE(Squeezed(result), QString("测试"));
        // Takes the entry back out of the recogniser before the library is unloaded.
        CRecognizer::SetEntry(nullptr);
    }
};

QTEST_MAIN(TestAuxlet)
#include "tst_auxlet.moc"
