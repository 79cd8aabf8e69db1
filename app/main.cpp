#include <QApplication>

#include "app/CReaderApp.h"

int main(int argc, char** argv)
{
    // With TZ unset glibc checks /etc/localtime on every mktime, which libzip calls for every
    // entry of a package it opens: 10,000 file checks for a 10,000-page book.
    if (qEnvironmentVariableIsEmpty("TZ"))
        qputenv("TZ", ":/etc/localtime");
    QApplication application(argc, argv);
    QApplication::setApplicationVersion("0.1");
    CReaderApp app;
    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    if (!app.InitInstance(arguments))
    {
        app.ExitInstance();
        return 0;
    }
    const int result = QApplication::exec();
    return result + app.ExitInstance();
}
