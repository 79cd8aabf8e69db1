#include <QtTest>

#include <atomic>
#include <dlfcn.h>
#include <memory>
#include <poppler-qt6.h>

#include "tests/support/PdfPages.h"
#include "tools/qvxtool/QvxTool.h"

namespace
{
std::atomic<int> g_textTaken{0};
} // namespace

// A stand-in for the PDF library's one way to a page's text, found before the library's own (the
// program exports it): it counts the pages whose text is taken, then takes it.
std::vector<std::unique_ptr<Poppler::TextBox>> Poppler::Page::textList(Poppler::Page::Rotation rotate) const
{
    using Taker = std::vector<std::unique_ptr<Poppler::TextBox>> (*)(const Poppler::Page*, Poppler::Page::Rotation);
    static const Taker real = [] {
        void* library = dlopen("libpoppler-qt6.so.3", RTLD_NOW | RTLD_NOLOAD);
        return library ? reinterpret_cast<Taker>(dlsym(library, "_ZNK7Poppler4Page8textListENS0_8RotationE")) : nullptr;
    }();
    g_textTaken.fetch_add(1);
    return real ? real(this, rotate) : std::vector<std::unique_ptr<Poppler::TextBox>>();
}

// Which qvxtool commands take a page's characters: rendering a page draws it and takes none,
// the text commands take them once.
class TestToolChars : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;
    QString m_book;

    int Run(const QStringList& args)
    {
        // The tool's standard output goes to this test's; what counts is the exit code.
        return RunQvxTool(QStringList{"qvxtool"} + args);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_book = m_home.filePath("two.kvx");
        QVERIFY(PdfPages::MakePackage(m_book, {{"first page", "of text"}, {QString::fromUtf8("第二页")}}));
    }

    void charactersTaken_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("taken");
        const QString png = m_home.filePath("page.png");
        QTest::newRow("render") << QStringList{"render", m_book, "T00001_00.WQP", "-o", png} << 0;
        QTest::newRow("render at a scale") << QStringList{"render", m_book, "T00002_00.WQP", "--scale", "3", "-o", png} << 0;
        QTest::newRow("text") << QStringList{"text", m_book, "T00001_00.WQP"} << 1;
        QTest::newRow("chars") << QStringList{"chars", m_book, "T00002_00.WQP", "--scale", "2"} << 1;
    }
    void charactersTaken()
    {
        QFETCH(QStringList, args);
        QFETCH(int, taken);
        // The PDF library's one-time set-up takes the text of an empty page of its own first.
        QCOMPARE(Run({"text", m_book, "T00002_00.WQP"}), 0);
        const int before = g_textTaken.load();
        QVERIFY(before > 0);
        QCOMPARE(Run(args), 0);
        QCOMPARE(g_textTaken.load() - before, taken);
    }
};

QTEST_MAIN(TestToolChars)
#include "tst_toolchars.moc"
