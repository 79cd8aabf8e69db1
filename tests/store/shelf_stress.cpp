// Another running copy of the reader, as far as the shelf file is concerned. Used by the shelf
// tests to change a shelf file from a second process.
//   shelf_stress FILE add ID [NAME]        puts one book on the shelf and exits
//   shelf_stress FILE remove ID            deletes one book from the shelf and exits
//   shelf_stress FILE hold MS              holds the shelf lock for MS milliseconds ("held"
//                                          once it has it) and exits
//   shelf_stress FILE live ID              a reader left running: puts ID-a on the shelf and,
//                                          0.2 s later (inside that write's wait for the lock,
//                                          when another copy holds it) ID-b on the shelf
//                                          FILE.online; prints "added", runs until
//                                          killed or until a line arrives on its input
//   shelf_stress FILE churn PROCESS COUNT  one store for the whole run: adds the books
//                                          P<PROCESS>-0 .. P<PROCESS>-<COUNT-1> one by one and
//                                          deletes each even one right after the odd one after
//                                          it was added; exits after the store's last write
// The shelf lock lives in the runtime folder, so callers set XDG_RUNTIME_DIR to share it. Prints
// "done" on success.
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <unistd.h>
#include <QStringList>
#include <cstdio>
#include <memory>

#include "store/CBookShelfStore.h"
#include "store/CShelfLock.h"

namespace
{
CBookShelfItem Book(const QString& id, const QString& name)
{
    CBookShelfItem item;
    item.bookId = id;
    item.bookName = name;
    item.author = QStringLiteral("作者");
    item.publishHouse = QStringLiteral("出版社");
    item.totalPage = 100;
    item.path = QStringLiteral("/books/") + id + QStringLiteral(".hvx");
    item.type = QStringLiteral("OffLine");
    item.bookType = 200;
    item.title = item.path;
    return item;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 4 && args[2] == "add")
    {
        {
            CBookShelfStore store(args[1]);
            store.AddOrUpdate(
                Book(args[3], args.size() > 4 ? args[4] : QStringLiteral("书") + args[3]));
        }
        std::puts("done");
        return 0;
    }
    if (args.size() == 4 && args[2] == "remove")
    {
        {
            CBookShelfStore store(args[1]);
            store.RemoveByBookId(args[3]);
        }
        std::puts("done");
        return 0;
    }
    if (args.size() == 5 && args[2] == "churn")
    {
        const QString process = args[3];
        const int count = args[4].toInt();
        {
            CBookShelfStore store(args[1]);
            for (int j = 0; j < count; ++j)
            {
                const QString id = QStringLiteral("P%1-%2").arg(process).arg(j);
                store.AddOrUpdate(Book(id, QStringLiteral("书") + id));
                if (j % 2 == 1)
                    store.RemoveByBookId(QStringLiteral("P%1-%2").arg(process).arg(j - 1));
            }
        }
        std::puts("done");
        return 0;
    }
    if (args.size() == 4 && args[2] == "hold")
    {
        const CShelfLock lock;
        if (!lock.IsLocked())
            return 1;
        std::puts("held");
        std::fflush(stdout);
        QThread::msleep(args[3].toULong());
        return 0;
    }
    if (args.size() == 4 && args[2] == "live")
    {
        CBookShelfStore local(args[1]);
        CBookShelfStore online(args[1] + ".online");
        const QString id = args[3];
        // The second change comes from an event handled inside the first one's wait.
        QTimer::singleShot(0, [&] {
            local.AddOrUpdate(Book(id + "-a", QStringLiteral("书") + id));
            std::puts("added");
            std::fflush(stdout);
        });
        QTimer::singleShot(200, [&] { online.AddOrUpdate(Book(id + "-b", QStringLiteral("书") + id)); });
        QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(&input, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
        return QCoreApplication::exec();
    }
    std::fputs(
        "usage: shelf_stress FILE add ID [NAME] | FILE remove ID | FILE churn PROCESS COUNT\n",
        stderr);
    return 2;
}
