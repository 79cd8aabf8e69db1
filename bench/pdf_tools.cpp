// qvxtool over a 1,000-page PDF, each figure beside its anchor doing the same work, run in
// interleaved pairs (figure, anchor, figure, anchor, ...) and compared as medians, wall clock
// and CPU (user + system of the process) alike:
//   pack: qvxtool pack of the PDF into a PDF-kind package against qpdf --split-pages of it
//         (goal: within 3x);
//   search: qvxtool search of the package for a word on its last page against pdftotext of the
//         whole PDF (goal: within 1.5x, wall and CPU), as it runs by default and on one thread;
//   text: qvxtool text of one page, start-up included, against pdftotext -f N -l N (goal: 2x);
//   render: qvxtool render of one page at 96 dpi against pdftoppm -r 96 of it (qvxtool takes no
//         characters for it).
// The PDF is plain text laid out by enscript and set by ghostscript, 60 lines a page. The machine's
// load (its run queue over the last minute, from /proc/loadavg) is printed before and after.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <sys/resource.h>
#include <vector>

namespace
{
struct Cost
{
    double wallMs = 0, cpuMs = 0;
    bool ok = false;
};

double ChildrenCpuMs()
{
    rusage use{};
    getrusage(RUSAGE_CHILDREN, &use);
    return (use.ru_utime.tv_sec + use.ru_stime.tv_sec) * 1e3 + (use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e3;
}

// One run of a program to its end, with its output thrown away.
Cost Time(const QString& program, const QStringList& args)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    const double cpu = ChildrenCpuMs();
    QElapsedTimer t;
    t.start();
    process.start(program, args);
    Cost c;
    c.ok = process.waitForFinished(600000) && process.exitStatus() == QProcess::NormalExit &&
           (process.exitCode() == 0 || process.exitCode() == 3);
    c.wallMs = t.nsecsElapsed() / 1e6;
    if (!c.ok)
        std::fprintf(stderr, "%s %s: exit status %d, code %d\n", qPrintable(program), qPrintable(args.join(' ')),
                     int(process.exitStatus()), process.exitCode());
    c.cpuMs = ChildrenCpuMs() - cpu;
    return c;
}

void PrintLoad(const char* when)
{
    QFile file("/proc/loadavg");
    if (file.open(QIODevice::ReadOnly))
        std::printf("machine load %s: %s", when, file.readLine().constData());
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Figure and anchor in turns; before is run ahead of each (clearing what the last run left).
bool Pair(const char* name, int rounds, const std::function<void()>& before, const QString& program,
          const QStringList& args, const QString& anchorProgram, const QStringList& anchorArgs, double goal)
{
    std::vector<double> wall, cpu, anchorWall, anchorCpu;
    bool ok = true;
    for (int i = 0; i < rounds; ++i)
    {
        if (before)
            before();
        const Cost f = Time(program, args);
        if (before)
            before();
        const Cost a = Time(anchorProgram, anchorArgs);
        ok = ok && f.ok && a.ok;
        wall.push_back(f.wallMs);
        cpu.push_back(f.cpuMs);
        anchorWall.push_back(a.wallMs);
        anchorCpu.push_back(a.cpuMs);
    }
    const double w = Median(wall), aw = Median(anchorWall), c = Median(cpu), ac = Median(anchorCpu);
    // The goal holds for the clock and for the processor alike.
    const double ratio = aw > 0 ? w / aw : 0, cpuRatio = ac > 0 ? c / ac : 0;
    std::printf("%-34s %9.1f ms  anchor %9.1f ms  ratio %5.2f  (goal <= %.1fx, %s)%s\n", name, w, aw, ratio, goal,
                qPrintable(QFileInfo(anchorProgram).fileName()), ok ? "" : "  FAILED RUN");
    std::printf("%-34s %9.1f ms  anchor %9.1f ms  ratio %5.2f%s\n", "  cpu", c, ac, cpuRatio,
                cpuRatio > goal ? "  (over the goal)" : "");
    return ok && ratio <= goal && cpuRatio <= goal;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString tool = QVXTOOL_PATH;
    QTemporaryDir work;
    const QDir dir(work.path());
    // The fixture: 1,000 pages of text, a word of its own on the last.
    QByteArray text;
    for (int page = 1; page <= 1000; ++page)
    {
        for (int line = 1; line <= 60; ++line)
            text += "page " + QByteArray::number(page) + " line " + QByteArray::number(line) +
                    " the quick brown fox jumps over the lazy dog, again and again\n";
        text += page < 1000 ? "\f" : "needleword at the very end\n";
    }
    const QString pdf = dir.filePath("book.pdf"), book = dir.filePath("book.kvx");
    {
        QProcess enscript;
        enscript.start("sh", {"-c", "enscript -q -B -f Courier10 -o - | ps2pdf - " + pdf});
        enscript.write(text);
        enscript.closeWriteChannel();
        if (!enscript.waitForFinished(300000) || enscript.exitCode() != 0 || !QFile::exists(pdf))
        {
            std::fprintf(stderr, "enscript and ghostscript (ps2pdf) are needed for the PDF tools bench\n");
            return 1;
        }
    }
    const QString split = dir.filePath("split");
    const auto clear = [&]
    {
        QDir(split).removeRecursively();
        QDir().mkpath(split);
        QFile::remove(book);
    };
    PrintLoad("before");
    bool met = true;
    met &= Pair("pack 1,000 pages", 5, clear, tool, {"pack", book, "T:" + pdf}, "qpdf",
                {"--split-pages", pdf, split + "/p-%d.pdf"}, 3.0);
    clear();
    if (Time(tool, {"pack", book, "T:" + pdf}).ok)
    {
        met &= Pair("search 1,000 pages, word on last", 5, {}, tool, {"search", book, "needleword"}, "pdftotext",
                    {pdf, dir.filePath("out.txt")}, 1.5);
        met &= Pair("  the same on one thread", 5, {}, tool, {"search", book, "--threads", "1", "needleword"},
                    "pdftotext", {pdf, dir.filePath("out.txt")}, 1.5);
        met &= Pair("text of one page", 9, {}, tool, {"text", book, "T00500_00.WQP"}, "pdftotext",
                    {"-f", "500", "-l", "500", pdf, dir.filePath("page.txt")}, 2.0);
        met &= Pair("render one page at 96 dpi", 9, {}, tool, {"render", book, "T00500_00.WQP", "-o", dir.filePath("p.png")},
                    "pdftoppm", {"-f", "500", "-l", "500", "-r", "96", "-png", pdf, dir.filePath("p")}, 2.0);
    }
    else
    {
        std::printf("qvxtool pack failed: no search, text or render figures\n");
        met = false;
    }
    PrintLoad("after");
    return met ? 0 : 1;
}
