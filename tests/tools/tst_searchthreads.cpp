#include <QtTest>

#include <atomic>
#include <dlfcn.h>
#include <latch>
#include <numeric>
#include <thread>

#include "base/PageAddress.h"
#include "book/CBookSearch.h"
#include "book/CPackageWriter.h"
#include "book/platform/CPagewrightImage.h"
#include "tests/support/ForeignPdfs.h"
#include "tests/support/PdfPages.h"
#include "tests/support/TestPackages.h"

namespace
{
constexpr int kThreads = 12;
std::atomic<int> g_profilesMade{0};
} // namespace

// The PDF library makes one colour profile that every page state shares, when it makes its first
// page state. This stand-in is found before the colour library's own (the program exports it):
// it counts the profiles made and makes each slowly, so that threads that take their first page
// at once would all find none made yet and each make one.
extern "C" void* cmsCreate_sRGBProfile()
{
    using Maker = void* (*)();
    static const Maker real = [] {
        void* library = dlopen("liblcms2.so.2", RTLD_NOW | RTLD_NOLOAD);
        return library ? reinterpret_cast<Maker>(dlsym(library, "cmsCreate_sRGBProfile")) : nullptr;
    }();
    g_profilesMade.fetch_add(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return real ? real() : nullptr;
}

namespace
{
// A hit as a line, the way qvxtool prints it, with where its characters are.
QString HitLine(const CSearchHit& hit)
{
    return QString("%1\t%2\t%3\t%4").arg(hit.entry).arg(hit.first).arg(hit.count).arg(hit.snippet);
}
} // namespace

// Pages of a book searched on many threads at once, their text from several producers (each
// producer's fonts and resources take other paths through the PDF library): the same hits as on
// one thread, and nothing shared between pages freed twice. The race check runs this too.
class TestSearchThreads : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;
    QList<CPackageWriter::Entry> m_pages; // one-page PDFs, each with "needle" on it
    QString m_book;

private Q_SLOTS:
    // Nothing here reads a page: the first page of the process is read by the test below.
    void initTestCase()
    {
        QString error;
        QList<QByteArray> produced;
        const auto add = [&](const QByteArray& pdf) {
            QVERIFY2(!pdf.isEmpty(), qPrintable(error));
            produced.append(pdf);
        };
        QString text;
        for (int page = 1; page <= 3; ++page)
        {
            for (int line = 1; line <= 40; ++line)
                text += QString("page %1 line %2 a needle in the hay, com-\nmand\n").arg(page).arg(line);
            text += '\f';
        }
        const QByteArray enscript = ForeignPdfs::Enscript(text, error);
        for (int page = 1; page <= 3; ++page)
            add(ForeignPdfs::Qpdf(enscript, {"--pages", ".", QString::number(page), "--"}, error));
        const QByteArray man = ForeignPdfs::ManPage(
            ".TH NEEDLE 1\n.SH NAME\nneedle \\- \\fBfinds\\fP a \\fIneedle\\fP\n.SH DESCRIPTION\n" +
                QString("The needle is found in bold, italic and roman type.\n.PP\n").repeated(30),
            error);
        add(ForeignPdfs::Qpdf(man, {"--pages", ".", "1", "--"}, error));
        add(ForeignPdfs::Cairo({QString::fromUtf8("中文的一行 needle 关键词"), QString::fromUtf8("第二行 needle")}, 12, 16, error));
        add(ForeignPdfs::HandWritten({{"a", "needle", "set", "apart"}, {"needle", "again"}}, 12, 14));
        add(PdfPages::Page({QString::fromUtf8("正文 needle"), "needle"}));
        add(ForeignPdfs::Qpdf(produced.first(), {"--rotate=+90"}, error));
        // Each producer several times over, so that many threads take their first page at once.
        for (int i = 0; i < 3 * static_cast<int>(produced.size()); ++i)
            m_pages.append({PageImageEntryName(MakePageCode(SectionText, i + 1)), produced[i % produced.size()]});
        m_book = m_home.filePath("mixed.kvx");
        QVERIFY(CPackageWriter::Write(m_book, TestPackages::Metadata(0, 0, 0, 1, static_cast<int>(m_pages.size()), 0, 0, 0),
                                      m_pages));
    }

    // The first pages this process reads, read on many threads at the same moment: what the
    // PDF library makes once for every page is made once, and each page's characters are what
    // the page gives on one thread.
    void firstPagesAtOnce()
    {
        // No page state has been made in this process yet.
        QCOMPARE(g_profilesMade.load(), 0);
        QList<std::shared_ptr<CPdfPageDocument>> parsed;
        for (const CPackageWriter::Entry& page : m_pages)
        {
            int code = 0;
            parsed.append(CPdfPageDocument::Parse(page.data, code));
            QVERIFY2(parsed.last(), qPrintable(page.name));
        }
        QVector<QVector<PDFCHAR>> chars(parsed.size());
        std::latch start(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                start.arrive_and_wait();
                for (int i = t; i < parsed.size(); i += kThreads)
                    chars[i] = parsed[i]->CharsAt(96, 96);
            });
        for (std::thread& thread : threads)
            thread.join();
        QCOMPARE(g_profilesMade.load(), 1);
        for (int i = 0; i < parsed.size(); ++i)
        {
            int code = 0;
            const auto again = CPdfPageDocument::Parse(m_pages[i].data, code);
            QVERIFY(again);
            const QVector<PDFCHAR> alone = again->CharsAt(96, 96);
            QVERIFY2(!alone.isEmpty(), qPrintable(m_pages[i].name));
            QCOMPARE(chars[i].size(), alone.size());
            QVector<int> order(alone.size());
            std::iota(order.begin(), order.end(), 0);
            QCOMPARE(CPageCharList::TextOf(chars[i], order), CPageCharList::TextOf(alone, order));
        }
    }

    // The search of the whole book on many workers, several times: the hits of one worker, in
    // page order.
    void searchOnManyThreads()
    {
        QStringList entries;
        for (const CPackageWriter::Entry& page : m_pages)
            entries.append(page.name);
        const auto search = [&](int workers) {
            QStringList lines;
            const int hits = BookSearch::Search(
                entries, "needle",
                [&](const QString& entry, QByteArray& data) {
                    for (const CPackageWriter::Entry& page : m_pages)
                        if (page.name == entry)
                            return data = page.data, true;
                    return false;
                },
                [&](const CSearchHit& hit) { return lines.append(HitLine(hit)), true; }, {}, workers);
            return hits == lines.size() ? lines : QStringList{"count differs"};
        };
        const QStringList alone = search(1);
        // Every page has the word, and some twice.
        QVERIFY(alone.size() > m_pages.size());
        for (int round = 0; round < 3; ++round)
            QCOMPARE(search(kThreads), alone);
    }

    // qvxtool search, as a user runs it, on a book of these pages: every hit, in reading order,
    // and an exit the race check and the memory check let pass.
    void toolSearchesOnThreads()
    {
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        tool.setProcessEnvironment(env);
        tool.start(QVXTOOL_PATH, {"search", m_book, "--threads", QString::number(kThreads), "needle"});
        QVERIFY(tool.waitForFinished(120000));
        const QByteArray err = tool.readAllStandardError();
        QVERIFY2(tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0, err.constData());
        const QStringList lines = QString::fromUtf8(tool.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        QVERIFY(lines.size() > m_pages.size());
        QString previous;
        for (const QString& line : lines)
        {
            const QString entry = line.section('\t', 0, 0);
            QVERIFY2(entry >= previous, qPrintable(line));
            QVERIFY2(line.contains("needle", Qt::CaseInsensitive), qPrintable(line));
            previous = entry;
        }
        QCOMPARE(lines.last().section('\t', 0, 0), m_pages.last().name);
    }
};

QTEST_MAIN(TestSearchThreads)
#include "tst_searchthreads.moc"
