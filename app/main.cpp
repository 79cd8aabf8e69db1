#include <QApplication>
#include <QFontDatabase>

#include <cstdio>
#include <thread>

#include "app/CReaderApp.h"
#include "app/CReaderCmdLineInfo.h"
#include "app/ProcessEnvironment.h"
#include "book/BookFactory.h"
#include "book/CBook.h"
#include "book/platform/CPageLoader.h"
#include "book/platform/PdfModule.h"
#include "book/platform/ZipLibrary.h"
#include "kit/CReaderStyle.h"

int main(int argc, char** argv)
{
    // Before any thread starts: nothing writes the environment later, and the malloc policy
    // (process-wide, unsafe while threads allocate) is set once here.
    PrepareProcessEnvironment();
    SetPageMemoryPolicy();
    // The usage needs no display: answer before the window system is reached.
    for (int i = 1; i < argc; ++i)
    {
        if (CReaderCmdLineInfo::IsHelpArgument(QString::fromLocal8Bit(argv[i])))
        {
            std::fputs(CReaderCmdLineInfo::Usage().toUtf8().constData(), stdout);
            return 0;
        }
    }
    QApplication application(argc, argv);
    // libzip loads on a worker while the window is built; the book's opening finds it there.
    std::jthread zip(PreloadZipLibrary);
    // The font list is read from the system while the window's first widgets are made.
    std::jthread fonts([] { QFontDatabase::families(); });
    // A PDF-kind package to open: the PDF module (Poppler and the libraries under it) loads on
    // a worker meanwhile as well, once the platform plug-in has loaded, so that the book's open
    // finds it there rather than loading it on this thread.
    std::jthread pdf(
        [arguments = QApplication::arguments()]
        {
            for (qsizetype i = 1; i < arguments.size(); ++i)
                if (LocalKindFromPath(arguments[i]) == KindLocalPdf)
                {
                    (void)PdfModule();
                    return;
                }
        });
    QApplication::setStyle(new CReaderStyle);
    QApplication::setApplicationVersion("0.1");
    CReaderApp app;
    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    if (!app.InitInstance(arguments))
    {
        app.ExitInstance();
        return app.ExitCode();
    }
    const int result = QApplication::exec();
    return result + app.ExitInstance();
}
