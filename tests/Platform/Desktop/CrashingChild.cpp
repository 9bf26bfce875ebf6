// Helper of the crash-reporting tests: starts the spooling client over the folder given as the
// first argument and then dies of the signal named by the second ("segv" or "abort").
#include "App/CrashReporting.h"
#include "Platform/Desktop/SpoolingCrashReportingClient.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc < 3) {
        return 2;
    }
    varnulo::SpoolingCrashReportingClient client(QString::fromLocal8Bit(argv[1]));
    // No endpoint: nothing is sent from here, the handlers are installed all the same.
    client.start(varnulo::CrashReporting::configureCrashReportingOptions(
        QString(), QStringLiteral("app.varnulo.Varnulo"), QStringLiteral("9.8"), QStringLiteral("76")));
    if (std::strcmp(argv[2], "abort") == 0) {
        std::abort();
    }
    // A real fatal signal; a null store would be stopped earlier by the sanitizer build.
    std::raise(SIGSEGV);
    return 0;
}
