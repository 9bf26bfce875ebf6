// Helper of the crash-reporting tests: starts the spooling client over the folder given as the
// first argument and then dies of the signal named by the second ("segv" or "abort"). With a
// third argument "with-action" it first starts an action in a process group of its own and
// prints that group's ID.
#include "App/CrashReporting.h"
#include "Platform/Desktop/SpoolingCrashReportingClient.h"
#include "Platform/Process/ChildProcess.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>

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
    std::shared_ptr<varnulo::ChildProcess> action;
    if (argc > 3 && std::strcmp(argv[3], "with-action") == 0) {
        action = std::make_shared<varnulo::ChildProcess>(nullptr, nullptr);
        varnulo::ChildProcessSpec spec{QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exec sleep 30")},
                                       {"PATH=/usr/bin:/bin"}, std::nullopt, true};
        if (!action->start(spec, nullptr)) {
            return 3;
        }
        std::printf("%lld\n", static_cast<long long>(action->processID()));
        std::fflush(stdout);
    }
    if (std::strcmp(argv[2], "abort") == 0) {
        std::abort();
    }
    // A real fatal signal; a null store would be stopped earlier by the sanitizer build.
    std::raise(SIGSEGV);
    return 0;
}
