// Download of a 200 MB package from the stand-in service on 127.0.0.1, through the download
// dialog (offscreen), against "curl -o" of the same package in the same run. Prints the
// throughput of both, the growth of the resident set during the download, and how many progress
// updates reached the GUI thread per second.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProgressBar>
#include <QTemporaryDir>
#include <cstdio>
#include <unistd.h>

#include "service/CDownBook.h"
#include "service/ui/CDownBookDialog.h"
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

    // curl -o, with the session cookie of a loan of its own.
    CDownBookJob curlJob;
    curlJob.bookFolder = work.filePath("curl");
    curlJob.serviceAddress = service.BaseUrl();
    curlJob.bookId = "big";
    if (!BorrowBook(curlJob))
        return 1;
    const QString url = service.BaseUrl() + "readeraction?rid=big&verb=104&mode=offline";
    QElapsedTimer timer;
    timer.start();
    const int curlExit = QProcess::execute(
        "curl", {"-s", "-o", work.filePath("curl.bin"), "-H", "Cookie:" + curlJob.cookie, url});
    const double curlSeconds = timer.nsecsElapsed() / 1e9;
    // The reader syncs the package before it takes its name; the same for curl's file, as a
    // second anchor.
    {
        QFile written(work.filePath("curl.bin"));
        written.open(QIODevice::ReadWrite);
        ::fsync(written.handle());
    }
    const double curlSyncedSeconds = timer.nsecsElapsed() / 1e9;
    ReturnBook(curlJob);
    if (curlExit != 0 || QFile(work.filePath("curl.bin")).size() != kSize)
        return 1;

    CDownBookJob job;
    job.bookFolder = work.filePath("books");
    job.serviceAddress = service.BaseUrl();
    job.bookId = "big";
    int updates = 0;
    const qint64 rssBefore = StatusKb("VmRSS:");
    qint64 rssPeak = rssBefore;
    CDownBookDialog dialog("下载图书中，请稍后",
                           [&](CProgress& progress) { return DownBook(job, progress) == 1; });
    QObject::connect(dialog.findChild<QProgressBar*>(), &QProgressBar::valueChanged,
                     [&]
                     {
                         ++updates;
                         rssPeak = qMax(rssPeak, StatusKb("VmRSS:"));
                     });
    timer.restart();
    const bool stored = dialog.exec() == QDialog::Accepted;
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (!stored || QFile(job.GetPackagePath(".qvx")).size() != kSize)
        return 1;

    const double mb = kSize / 1048576.0;
    std::printf("download 200 MB from qvx-library: %.0f MB/s (curl -o: %.0f MB/s) ratio %.2f "
                "(target >= 0.80)\n",
                mb / seconds, mb / curlSeconds, curlSeconds / seconds);
    std::printf("  against curl -o and an fsync of its file: ratio %.2f\n",
                curlSyncedSeconds / seconds);
    std::printf("resident set during the download: +%lld KB at most\n", rssPeak - rssBefore);
    std::printf("progress updates on the GUI thread: %d in %.2f s = %.1f/s (target <= 30)\n",
                updates, seconds, updates / seconds);
    return curlSeconds / seconds >= 0.8 && updates / seconds <= 30.5 ? 0 : 1;
}
