// qvx_bench_pdf_turns: turning PDF pages in the reader window as a reader does, one key every
// 0.5 s through 100 text-heavy A4 pages at fit width, beside pdftoppm rendering the same pages at
// the same resolution (run before and after the turns, as its own process):
//   key to the sharp page on screen (the first frame painted from the page rendered at the size
//   shown; under X11 after a round trip to the server, so the frame has been flushed), median and
//   p95, with the frames painted per turn (1: no stretched frame before the sharp one);
//   the process's processor time per page turned (reading ahead included) against pdftoppm's per
//   page;
//   the resident size after the 100 turns against pdftoppm's peak resident size for the pages.
// Runs on whatever platform QT_QPA_PLATFORM names (offscreen unless set). Exit 1 on a miss.
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

#include "bench/BenchProcess.h"
#include "book/CBook.h"
#include "book/CPackageWriter.h"
#include "base/PageAddress.h"
#include "document/CReaderDoc.h"
#include "base/CUserPrompt.h"
#include "book/platform/CPageLoader.h"
#include "tests/support/CQuietFrameLink.h"
#include "view/CPageViewCore.h"
#include "view/CReaderView.h"

extern char** environ;

namespace
{
constexpr int kPages = 100;
constexpr QSize kWindow(1920, 1080);
const char* kLine = "天下大势，分久必合，合久必分。The empire, long divided, must unite; 周末七国分争。";

double Median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * (v.size() - 1) + 0.5))];
}

// The reader dwelling on a page: the event loop waits for its next event, as the program's does.
void Dwell(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double RssMiB()
{
    QFile statm("/proc/self/statm");
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : -1;
}

// A4 pages of text lines, set with a CJK font the way a text-heavy book is: pages first to
// first + count - 1, each numbered by its index so that no two are alike.
QByteArray TextPages(int first, int count)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter p(&writer);
    QFont font("WenQuanYi Zen Hei");
    font.setPixelSize(11);
    p.setFont(font);
    for (int page = first; page < first + count; ++page)
    {
        if (page > first)
            writer.newPage();
        for (int i = 0; i < 60; ++i)
            p.drawText(QPointF(30, 30 + i * 13), QString::fromUtf8(kLine) + QString::number(page));
    }
    p.end();
    return bytes;
}

// Under X11: a round trip to the server, so everything sent before (the frame) has been handled.
void RoundTrip()
{
    if (QGuiApplication::platformName() != "xcb")
        return;
    if (auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>())
        if (xcb_connection_t* c = x11->connection())
            free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

class CSilentPrompt final : public CUserPrompt
{
public:
    void Message(const QString&) override {}
    bool YesNo(const QString&) override { return false; }
    bool OkCancel(const QString&) override { return false; }
};

// Counts the frames the view paints of the page asked for, and notes the first one painted from
// a rendering at the size shown.
class CFrameWatch final : public QObject
{
public:
    CFrameWatch(CReaderView& view, CReaderDoc& doc) : m_view(view), m_doc(doc)
    {
        view.viewport()->installEventFilter(this);
    }
    void Expect(const QString& entry)
    {
        m_entry = entry;
        frames = 0;
        sharp = false;
    }
    int frames = 0;
    bool sharp = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // The page the core shows (the view's own "shownEntry" names it only after the paint).
        if (event->type() != QEvent::Paint || !m_doc.Book() || m_doc.Book()->CurrentImageEntry() != m_entry ||
            !m_view.Core().Shown().pageShown || m_view.Core().ShownEntry() != m_entry)
            return false;
        // The frame about to be painted: the page is on display; sharp when its rendering is at
        // the size it is drawn at (the page is not turned here).
        ++frames;
        const QSize dest = m_view.State().dest.size();
        if (!m_view.Core().Shown().render.isNull() && m_view.Core().Shown().render.size() == dest)
            sharp = true;
        return false;
    }

private:
    CReaderView& m_view;
    CReaderDoc& m_doc;
    QString m_entry;
};
} // namespace

int main(int argc, char** argv)
{
    PrepareBenchProcess();
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir work;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, work.filePath("config"));
    CSilentPrompt prompt;
    CUserPrompt::Install(&prompt);

    // The book, one PDF per page, and the same pages as one PDF for pdftoppm.
    const QString package = work.filePath("a4.kvx");
    const QString merged = work.filePath("a4.pdf");
    {
        const QByteArray all = TextPages(0, kPages);
        QFile f(merged);
        if (!f.open(QIODevice::WriteOnly) || f.write(all) != all.size())
            return 1;
        QList<CPackageWriter::Entry> entries;
        for (int i = 1; i <= kPages; ++i)
        {
            // Each page's own PDF holds that page only, drawn alike.
            const QByteArray bytes = TextPages(i - 1, 1);
            entries.append({PageImageEntryName(MakePageCode(SectionText, i)), bytes});
        }
        PackageMetadata m;
        m.title = "bench";
        m.textStart = 1;
        m.textEnd = kPages;
        m.pageNumber = kPages;
        CPackageWriter::Write(package, m, entries);
    }

    CReaderDoc doc;
    CQuietFrameLink frame;
    CReaderView view(&doc, &frame);
    view.resize(kWindow);
    // Like with like: pdftoppm blends no paper image in. Off before the book opens.
    view.Core().SetPaper(false);
    view.show();
    (void)QTest::qWaitForWindowExposed(&view);
    doc.OnOpenDocument(package);
    doc.UpdateAllViews();
    (void)view.WaitForPage();
    if (!view.State().fitWidth)
        view.OnCommand(ID_WIDTH);
    view.OnCommand(ID_FIRST);
    (void)view.WaitForPage();
    CFrameWatch watch(view, doc);
    Dwell(1000);
    const double rssBefore = RssMiB();

    // The resolution the pages are shown at, for pdftoppm.
    const double dpi = 72.0 * view.State().dest.width() / 595.0;
    // pdftoppm writes a file a page whatever its root (a root of "-" names them "--001.ppm" in the
    // working folder): each page's file name is a link to /dev/null, so the anchor renders and
    // writes its pages as always, and nothing lands on a disk.
    const QString root = work.filePath("ppm");
    for (int page = 1; page <= kPages; ++page)
        for (const int digits : {1, 2, 3, 4})
            QFile::link("/dev/null", QString("%1-%2.ppm").arg(root).arg(page, digits, 10, QChar('0')));
    const std::vector<std::string> pdftoppm{"pdftoppm", "-r", std::to_string(dpi), "-aa", "yes", "-aaVector",
                                            "yes", merged.toStdString(), root.toStdString()};
    std::vector<ChildRun> anchors;
    anchors.push_back(RunChild(pdftoppm));

    std::vector<double> keyToSharp;
    int extraFrames = 0, missed = 0;
    const double cpuStart = ProcessCpuMs();
    for (int i = 1; i < kPages; ++i)
    {
        Dwell(500);
        const QString entry = PageImageEntryName(MakePageCode(SectionText, i + 1));
        watch.Expect(entry);
        QElapsedTimer t;
        t.start();
        view.OnCommand(ID_NEXT);
        while (!watch.sharp && t.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // The paint that was sharp has ended (the loop returned after it): flushed to the server.
        QCoreApplication::processEvents();
        RoundTrip();
        if (!watch.sharp)
        {
            ++missed;
            continue;
        }
        keyToSharp.push_back(t.nsecsElapsed() / 1e6);
        extraFrames += watch.frames - 1;
    }
    const double cpuPerTurn = (ProcessCpuMs() - cpuStart) / (kPages - 1);
    const double rssAfter = RssMiB();
    anchors.push_back(RunChild(pdftoppm));

    std::vector<double> anchorCpu, anchorWall, anchorPeak;
    for (const ChildRun& r : anchors)
        if (r.cpuMs >= 0)
        {
            anchorCpu.push_back(r.cpuMs / kPages);
            anchorWall.push_back(r.wallMs / kPages);
            anchorPeak.push_back(r.peakMiB);
        }
    const double aCpu = anchorCpu.empty() ? -1 : (anchorCpu.front() + anchorCpu.back()) / 2;
    const double aWall = anchorWall.empty() ? -1 : (anchorWall.front() + anchorWall.back()) / 2;
    const double aPeak = anchorPeak.empty() ? -1 : std::max(anchorPeak.front(), anchorPeak.back());
    const double median = Median(keyToSharp), p95 = Percentile(keyToSharp, 0.95);
    bool met = true;
    const auto verdict = [&met](bool ok) {
        met = met && ok;
        return ok ? "met" : "MISSED";
    };
    const bool x11 = QGuiApplication::platformName() == "xcb";
    std::printf("PDF page turn while reading (%s, %dx%d, fit width %d px = %.0f dpi, text-heavy A4, no paper image, "
                "one key every 0.5 s, %d turns): key to sharp page%s median %.1f ms, p95 %.1f ms  (anchor pdftoppm, same pages and "
                "dpi: %.1f ms a page)  target median <= 16 ms, p95 <= 33 ms  %s\n",
                x11 ? "X11" : "offscreen", kWindow.width(), kWindow.height(), view.State().dest.width(), dpi, kPages - 1,
                x11 ? " flushed to the X server" : "", median, p95, aWall,
                verdict(missed == 0 && median >= 0 && median <= 16.0 && p95 <= 33.0));
    std::printf("PDF page turn: frames painted before the sharp one: %d in %d turns; turns never sharp: %d  target 0  "
                "%s\n",
                extraFrames, kPages - 1, missed, verdict(extraFrames == 0 && missed == 0));
    std::printf("PDF paging CPU: %.1f ms of processor time per page turned, reading ahead included  (anchor pdftoppm "
                "per page, same pages and dpi, processor time: %.1f ms)  ratio %.2f  target <= 1.30  %s\n",
                cpuPerTurn, aCpu, aCpu > 0 ? cpuPerTurn / aCpu : 0.0, verdict(aCpu > 0 && cpuPerTurn <= 1.3 * aCpu));
    std::printf("PDF resident after %d turns: %.0f MiB (%.0f MiB before the first turn)  (anchor pdftoppm peak "
                "resident for the same pages: %.0f MiB)  ratio %.2f  target <= 2.00 (anchor: Evince is not "
                "installed here)  %s\n",
                kPages - 1, rssAfter, rssBefore, aPeak, aPeak > 0 ? rssAfter / aPeak : 0.0,
                verdict(aPeak > 0 && rssAfter <= 2 * aPeak));
    return met ? 0 : 1;
}
