#include <QFontDatabase>
#include <QLibrary>
#include <QPainter>
#include <QtTest>
#include <algorithm>

#include "view/CRecognizer.h"

// The recognition plug-in on printed text drawn in the test, through the reader's recogniser.
class TestAuxlet : public QObject
{
    Q_OBJECT
    QLibrary m_library{QString(AUXLET_PATH)};
    CRecognizer::Entry m_entry = nullptr;
    QTemporaryDir m_temp;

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
    // Lines of text one under the other, lineHeight apart, as on a dense page.
    static QImage Page(const QStringList& lines, int pixels, int lineHeight)
    {
        QImage image(1000, 80 + lines.size() * lineHeight, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        QFont font("WenQuanYi Zen Hei");
        font.setPixelSize(pixels);
        p.setFont(font);
        p.setPen(Qt::black);
        for (int i = 0; i < lines.size(); ++i)
            p.drawText(40, 40 + i * lineHeight + pixels, lines[i]);
        return image;
    }
    // The share of the expected characters read right: one less the edit distance over the length.
    static double CharacterAccuracy(const QString& read, const QString& expected)
    {
        const QString a = Squeezed(read), b = Squeezed(expected);
        QList<int> row(b.size() + 1);
        for (int j = 0; j <= b.size(); ++j)
            row[j] = j;
        for (int i = 1; i <= a.size(); ++i)
        {
            int diagonal = row[0];
            row[0] = i;
            for (int j = 1; j <= b.size(); ++j)
            {
                const int above = row[j];
                row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
                diagonal = above;
            }
        }
        return 1.0 - double(row[b.size()]) / b.size();
    }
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

    // English and Chinese lines alternating with little space between them: every line is read
    // in its own script, the Chinese line under an English one included.
    void readsMixedPagesLineByLine_data()
    {
        QTest::addColumn<int>("pixels");
        QTest::addColumn<int>("lineHeight");
        QTest::newRow("dense small print") << 22 << 25;
        QTest::newRow("body text") << 28 << 32;
        QTest::newRow("large print") << 40 << 46;
    }
    void readsMixedPagesLineByLine()
    {
        QFETCH(int, pixels);
        QFETCH(int, lineHeight);
        const QStringList lines{"Digital library reader test page one", "澄页阅读器文字识别测试",
                                "The quick brown fox jumps over the lazy dog", "图书馆借阅服务与在线阅读",
                                "Reader version 2026 prints page one", "书签批注书架和全文查找",
                                "Find text in PDF pages and cut regions", "夜间模式缩略图和纸张背景",
                                "Recognition of mixed pages line by line", "中文行紧接在英文行的下面"};
        const QString read = CRecognizer::RecogniseNow(m_entry, Page(lines, pixels, lineHeight));
        const double accuracy = CharacterAccuracy(read, lines.join(QString()));
        QVERIFY2(accuracy >= 0.95, qPrintable(QString("%1\n%2").arg(accuracy).arg(read)));
        QVERIFY2(read.contains("阅读器文字识别测试"), qPrintable(read));
    }

    // Called with nothing, the entry loads the models and says whether they are there.
    void probeLoadsTheModels() { QCOMPARE(m_entry(nullptr, nullptr), 0); }

    void badInputIsAnError()
    {
        QCOMPARE(m_entry(m_temp.filePath("missing.bmp").toLocal8Bit().constData(),
                         m_temp.filePath("out.txt").toLocal8Bit().constData()),
                 -1);
        QVERIFY(!QFileInfo::exists(m_temp.filePath("out.txt")));
        QFile junk(m_temp.filePath("junk.bmp"));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("BM this is no bitmap");
        junk.close();
        QCOMPARE(m_entry(junk.fileName().toLocal8Bit().constData(),
                         m_temp.filePath("out.txt").toLocal8Bit().constData()),
                 -1);
        junk.remove();
    }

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
        QTRY_VERIFY_WITH_TIMEOUT(done, 60000);
        QCOMPARE(Squeezed(result), QString("测试"));
        CRecognizer::SetEntry(nullptr);
    }
};

QTEST_MAIN(TestAuxlet)
#include "tst_auxlet.moc"
