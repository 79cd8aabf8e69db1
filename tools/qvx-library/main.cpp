// qvx-library: the stand-in library service, for trying the reader on one machine.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "tools/qvx-library/CLibraryService.h"

namespace
{
// A signal handler may portably write to little else than this type, so it just raises the flag
// and leaves the stopping, which joins a thread, to main.
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int)
{
    g_stop = 1;
}
} // namespace

// Exit codes: 0 after a signal or the help option, 1 when the address cannot be used, 2 for bad
// arguments or an unreadable users file.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "The stand-in library service: lends, serves and takes back the packages of a folder.\n"
        "Descriptors: /qvz/<book id>?type=N[&start=PAGE]. Faults: --fault ID:VERB:KIND with VERB "
        "103 (borrow),\n"
        "104 (package), 108 (return) or qvz, KIND refuse=CODE, status500, short, stall or "
        "redirect; ID * for all.");
    parser.addHelpOption();
    parser.addPositionalArgument("FOLDER", "folder of packages (<book id>.qvx, .hvx, .kvx)");
    parser.addOption({"host", "address to listen on (default 127.0.0.1)", "HOST", "127.0.0.1"});
    parser.addOption({"port", "port (default 8421; 0 for any)", "PORT", "8421"});
    parser.addOption({"users", "users file (JSON)", "FILE"});
    parser.addOption(
        {"guest-password", "the guest account's password text (default guest)", "TEXT", "guest"});
    parser.addOption({"no-guest", "refuse the guest account (code 208) so a login is asked for"});
    parser.addOption({"fault", "a refusal or fault for a book and verb", "ID:VERB:KIND"});
    parser.addOption({"delay", "milliseconds every reply waits first (a slow link)", "MS", "0"});
    parser.addOption({"no-range", "ignore Range on package requests (send the whole package)"});
    // Ends the program by itself on an unknown option or a request for help.
    parser.process(app);
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(2);

    CLibraryService service(parser.positionalArguments().first());
    // Has to precede Start, which copies the setting.
    service.SetEcho(true);
    service.SetReplyDelay(parser.value("delay").toInt());
    service.SetRangeSupport(!parser.isSet("no-range"));
    service.SetGuest(!parser.isSet("no-guest"), parser.value("guest-password"));
    // Read after the guest options are applied, so a guest object in the file replaces what the
    // command line said about the guest.
    if (parser.isSet("users") && !service.LoadUsers(parser.value("users")))
    {
        std::fprintf(stderr, "qvx-library: cannot read %s\n", qPrintable(parser.value("users")));
        return 2;
    }
    // The option may be repeated, and for one book and verb the first fitting fault wins.
    for (const QString& fault : parser.values("fault"))
        if (!service.AddFault(fault))
        {
            std::fprintf(stderr, "qvx-library: bad --fault %s\n", qPrintable(fault));
            return 2;
        }
    const int port = service.Start(parser.value("host"), parser.value("port").toInt());
    if (port < 0)
    {
        std::fprintf(stderr, "qvx-library: cannot listen on %s:%s\n",
                     qPrintable(parser.value("host")), qPrintable(parser.value("port")));
        return 1;
    }
    // Prints the port really bound, which matters when 0 was asked for.
    std::printf("qvx-library: listening on http://%s:%d/\n", qPrintable(parser.value("host")),
                port);
    // Output to a pipe is buffered, so a script waiting for this line would otherwise not see it
    // while the service runs.
    std::fflush(stdout);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    // Checks the flag about ten times a second, so a signal is noticed soon whichever thread
    // received it.
    while (!g_stop)
        ::usleep(100 * 1000);
    service.Stop();
    return 0;
}
