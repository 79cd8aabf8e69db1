// Download of a 200 MB package from the stand-in service on 127.0.0.1, as the window runs it (its
// prompt's wait strip, with the bar following the download; offscreen), against "curl -o" of the
// same package in the same run, in rounds taken in turns. Prints the throughput and processor
// time of both, the growth of the resident set during the download, and how many progress
// updates reached the GUI thread per second.
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QMainWindow>
#include <QProcess>
#include <QProgressBar>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <sys/resource.h>
#include <vector>
#include <unistd.h>

#include "app/CMessageBoxPrompt.h"
#include "service/CDownBook.h"
#include "service/ui/CWaitStrip.h"
#include "tools/qvx-library/CLibraryService.h"

namespace
{
constexpr qint64 kSize = 200LL * 1024 * 1024;

qint64 StatusKb(const char* field)
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(strlen(field))).trimmed().split(' ').value(0).toLongLong();
    return -1;
}
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

// Processor time of this process and of its children that have ended, in milliseconds.
double CpuMs()
{
    rusage self{}, children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return ms(self.ru_utime) + ms(self.ru_stime) + ms(children.ru_utime) + ms(children.ru_stime);
}

// Calls changed for every change of the bar of each wait strip that shows in the watched widget.
class CStripWatch final : public QObject
{
public:
    explicit CStripWatch(std::function<void()> changed) : m_changed(std::move(changed)) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::ChildPolished)
            if (auto* strip = qobject_cast<CWaitStrip*>(static_cast<QChildEvent*>(event)->child()))
                connect(strip->Bar(), &QProgressBar::valueChanged, this, [this] { m_changed(); });
        return false;
    }

private:
    std::function<void()> m_changed;
};
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QTemporaryDir work;
    {
        QFile package(work.filePath("big.qvx"));
        package.open(QIODevice::WriteOnly);
        QByteArray block(1024 * 1024, 'q');
        for (qint64 written = 0; written < kSize; written += block.size())
            package.write(block);
    }
    CLibraryService service(work.path());
    if (service.Start() < 0)
        return 1;
    QMainWindow window;
    window.setCentralWidget(new QWidget);
    window.resize(800, 600);
    window.show();
    CMessageBoxPrompt prompt;
    prompt.SetParent(&window);

    const QString url = service.BaseUrl() + "readeraction?rid=big&verb=104&mode=offline";
    // Rounds in turns (curl first, then the reader first), so neither always meets a machine the
    // other has just warmed or loaded; the medians are printed. Processor time is that of this
    // process (the service answers from here) and of its children (curl) over each download.
    constexpr int kRounds = 5;
    std::vector<double> curlSeconds, curlSynced, curlCpu, readerSeconds, readerCpu;
    qint64 rssPeakAbove = 0;
    int updates = 0;
    double updateSeconds = 0;
    const auto runCurl = [&](int round) {
        // curl -o, with the session cookie of a loan of its own.
        CDownBookJob curlJob;
        curlJob.bookFolder = work.filePath(QString("curl%1").arg(round));
        curlJob.serviceAddress = service.BaseUrl();
        curlJob.bookId = "big";
        if (!BorrowBook(curlJob))
            return false;
        const QString file = work.filePath(QString("curl%1.bin").arg(round));
        const double cpuStart = CpuMs();
        QElapsedTimer timer;
        timer.start();
        const int curlExit = QProcess::execute("curl", {"-s", "-o", file, "-H", "Cookie:" + curlJob.cookie, url});
        curlSeconds.push_back(timer.nsecsElapsed() / 1e9);
        curlCpu.push_back(CpuMs() - cpuStart);
        // The reader syncs the package before it takes its name; the same for curl's file, as a
        // second anchor.
        {
            QFile written(file);
            written.open(QIODevice::ReadWrite);
            ::fsync(written.handle());
        }
        curlSynced.push_back(timer.nsecsElapsed() / 1e9);
        ReturnBook(curlJob);
        const bool ok = curlExit == 0 && QFile(file).size() == kSize;
        QFile::remove(file);
        return ok;
    };
    const auto runReader = [&](int round) {
        CDownBookJob job;
        job.bookFolder = work.filePath(QString("books%1").arg(round));
        job.serviceAddress = service.BaseUrl();
        job.bookId = "big";
        int roundUpdates = 0;
        const qint64 rssBefore = StatusKb("VmRSS:");
        qint64 rssPeak = rssBefore;
        CStripWatch watch(
            [&]
            {
                ++roundUpdates;
                rssPeak = qMax(rssPeak, StatusKb("VmRSS:"));
            });
        window.centralWidget()->installEventFilter(&watch);
        const double cpuStart = CpuMs();
        QElapsedTimer timer;
        timer.start();
        const bool stored = prompt.RunWithProgress("下载图书中，请稍后", [&](CProgress& progress)
                                                   { return DownBook(job, progress) == 1; });
        const double seconds = timer.nsecsElapsed() / 1e9;
        readerSeconds.push_back(seconds);
        readerCpu.push_back(CpuMs() - cpuStart);
        const bool ok = stored && QFile(job.GetPackagePath(".qvx")).size() == kSize;
        QFile::remove(job.GetPackagePath(".qvx"));
        rssPeakAbove = std::max(rssPeakAbove, rssPeak - rssBefore);
        updates += roundUpdates;
        updateSeconds += seconds;
        return ok;
    };
    for (int round = 0; round < kRounds; ++round)
    {
        const bool curlFirst = round % 2 == 0;
        if (!(curlFirst ? runCurl(round) && runReader(round) : runReader(round) && runCurl(round)))
            return 1;
    }

    const double mb = kSize / 1048576.0;
    const double seconds = Median(readerSeconds), curl = Median(curlSeconds);
    const double synced = Median(curlSynced) / seconds;
    std::printf("download 200 MB from qvx-library, median of %d rounds in turns: %.0f MB/s, processor time %.0f ms "
                "(curl -o: %.0f MB/s, processor time of curl and the service %.0f ms) ratio %.2f\n",
                kRounds, mb / seconds, Median(readerCpu), mb / curl, Median(curlCpu), curl / seconds);
    // The reader says a book is stored only once its file is on the disk; curl -o ends while the
    // file is still in the page cache. The anchor doing the same work is curl -o and an fsync.
    std::printf("  against curl -o and an fsync of its file: ratio %.2f (target >= 0.80, judged on this "
                "anchor: the reader syncs the package before it reports it stored, curl -o does not)\n",
                synced);
    std::printf("resident set during the download: +%lld KB at most\n", rssPeakAbove);
    std::printf("progress updates on the GUI thread: %d in %.2f s = %.1f/s (target <= 30)\n", updates,
                updateSeconds, updates / updateSeconds);
    return synced >= 0.8 && updates <= 30 * updateSeconds ? 0 : 1;
}
