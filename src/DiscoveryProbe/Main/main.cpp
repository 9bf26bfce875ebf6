// The Space discovery probe: samples every source of Space identity and prints what it finds.
// Commands come as arguments and then one per line on standard input; the probe ends at the end
// of its input or on Ctrl+C, once running work has finished.

#include "DiscoveryProbe/DiscoveryCommandRunner.h"
#include "DiscoveryProbe/DiscoveryLog.h"
#include "DiscoveryProbe/DiscoveryRunner.h"
#include "DiscoveryProbe/Host/HostDiscoveryPlatform.h"
#include "DiscoveryProbe/Host/UserDefaultsJournalStorage.h"
#include "DiscoveryProbe/SpaceIdentityJournal.h"
#include "Platform/Tools/StandInSettings.h"
#include "Platform/Tools/HostToolPaths.h"
#include "ProbeConsole.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>

#include <xcb/xcb.h>

#include <memory>

extern char** environ;

using namespace varnulo;

namespace {

bool xDisplayReachable()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        return false;
    }
    int screen = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screen);
    const bool reachable = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return reachable;
}

QList<QByteArray> inheritedEnvironment()
{
    QList<QByteArray> entries;
    for (char** entry = environ; entry && *entry; ++entry) {
        entries.append(QByteArray(*entry));
    }
    return entries;
}

} // namespace

int main(int argc, char** argv)
{
    // Without a display there are no screens to ask, and a GUI application could not start.
    const bool hasScreens = xDisplayReachable();
    std::unique_ptr<QCoreApplication> application;
    if (hasScreens) {
        application = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        application = std::make_unique<QCoreApplication>(argc, argv);
    }

    // The stand-ins beside the probe, found the way they find their own settings.
    const ToolPaths standIns = HostToolPaths::standIns(StandInSettings::standInDirectory(argv[0]));
    DiscoveryToolPaths tools;
    tools.defaults = standIns.defaults;
    tools.osascript = standIns.osascript;
    tools.shortcuts = standIns.shortcuts;
    tools.which = QStringLiteral("/usr/bin/which");
    tools.shell = QStringLiteral("/bin/sh");

    ProbeConsole console;
    HostDiscoveryPlatform host(hasScreens, tools);
    DiscoveryLog log(QStringLiteral("[VarnuloDiscovery]"));
    DiscoveryRunner runner(log, host.platform(), SpaceIdentityJournal(std::make_shared<UserDefaultsJournalStorage>()),
                           DiscoveryCommandRunner(inheritedEnvironment()));

    bool finishing = false;
    auto finish = [&] {
        if (finishing) {
            return;
        }
        finishing = true;
        console.stop();
        runner.abandonArming();
        if (!runner.hasRunningWork()) {
            QTimer::singleShot(0, application.get(), &QCoreApplication::quit);
        }
    };
    QObject::connect(&runner, &DiscoveryRunner::idle, application.get(), [&] {
        if (finishing) {
            application->quit();
        }
    });
    auto perform = [&](const QString& text) {
        if (finishing || text.trimmed().isEmpty()) {
            return;
        }
        if (const auto command = DiscoveryRunner::parseCommand(text)) {
            runner.perform(*command);
        } else {
            log.log(QStringLiteral("Unknown command: ") + text.trimmed() + QStringLiteral(". Commands: ")
                    + DiscoveryRunner::commandList() + QLatin1Char('.'));
        }
    };
    QObject::connect(&console, &ProbeConsole::commandLine, application.get(), perform);
    QObject::connect(&console, &ProbeConsole::endOfInput, application.get(), finish);
    QObject::connect(&console, &ProbeConsole::interrupted, application.get(), finish);

    QStringList arguments = application->arguments();
    arguments.removeFirst();
    QTimer::singleShot(0, application.get(), [&, arguments] {
        for (const QString& argument : arguments) {
            perform(argument);
        }
        console.start();
    });
    return application->exec();
}
