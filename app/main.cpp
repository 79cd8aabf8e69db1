#include <QApplication>

#include "app/CReaderApp.h"

int main(int argc, char** argv)
{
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
