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

#include "Support/Detach.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QEventLoop>
#include <QGuiApplication>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <utility>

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

// The application's own state folder, where the probe keeps what it still has to put back.
QString stateFolder()
{
    const QString configured = qEnvironmentVariable("XDG_STATE_HOME");
    const QString base = QDir::isAbsolutePath(configured) ? configured : QDir::homePath() + QStringLiteral("/.local/state");
    return base + QStringLiteral("/Varnulo");
}

// Called once when the X server goes away; Qt's X11 platform warns on the main thread and then
// ends the process, so the callback does its work before returning.
std::function<void()> displayLost;
QtMessageHandler previousMessageHandler = nullptr;

void watchDisplayMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (previousMessageHandler) {
        previousMessageHandler(type, context, message);
    } else {
        std::fprintf(stderr, "%s\n", qPrintable(message));
    }
    const bool mainThread =
        QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
    if (type == QtWarningMsg && mainThread && message.startsWith(QLatin1String("The X11 connection broke (")) && displayLost) {
        std::exchange(displayLost, nullptr)();
    }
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

    // The application's own stand-ins (the links in its state folder, with their settings file),
    // so that the probe reads and flips the same simulated preferences as the application. A
    // settings file beside the probe names a private set instead, as it does for the stand-ins.
    const QString besideProbe = StandInSettings::standInDirectory(argv[0]);
    const bool privateStandIns = QFileInfo(QDir(besideProbe).filePath(QLatin1String(StandInSettings::settingsFileName))).isFile();
    const ToolPaths standIns = privateStandIns ? HostToolPaths::standIns(besideProbe) : HostToolPaths::forApplication();
    DiscoveryToolPaths tools;
    tools.defaults = standIns.defaults;
    tools.osascript = standIns.osascript;
    tools.shortcuts = standIns.shortcuts;
    tools.which = QStringLiteral("/usr/bin/which");
    tools.shell = QStringLiteral("/bin/sh");

    ProbeConsole console;
    HostDiscoveryPlatform host(hasScreens, tools);
    // A write to a reader that has gone away fails (SIGPIPE is ignored): end like Ctrl+C.
    bool outputClosed = false;
    std::function<void()> onOutputClosed;
    DiscoveryLog log(QStringLiteral("[VarnuloDiscovery]"), [&](const QByteArray& line) {
        if (outputClosed) {
            return;
        }
        const bool written = std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout)
                == static_cast<size_t>(line.size())
            && std::fflush(stdout) == 0;
        if (!written && errno == EPIPE) {
            outputClosed = true;
            QTimer::singleShot(0, application.get(), [&] {
                if (onOutputClosed) {
                    onOutputClosed();
                }
            });
        }
    });
    DiscoveryRunner runner(log, host.platform(), SpaceIdentityJournal(std::make_shared<UserDefaultsJournalStorage>()),
                           DiscoveryCommandRunner(inheritedEnvironment()));
    runner.setPendingRestoreRecord(PendingRestoreRecord(stateFolder() + QStringLiteral("/DiscoveryProbePendingRestore.json")));

    bool finishing = false;
    // At the end of the input the running work finishes; an interrupt (Ctrl+C, a termination
    // request, a hang-up, a closed output, the X server gone) also stops it from starting more.
    auto finish = [&](bool interrupted) {
        const bool stopsNow = interrupted && !runner.isStopRequested();
        if (stopsNow) {
            runner.requestStop();
        }
        if (!finishing) {
            finishing = true;
            console.stop();
            runner.abandonArming();
            if (!runner.hasRunningWork()) {
                QTimer::singleShot(0, application.get(), &QCoreApplication::quit);
                return;
            }
        }
        if (stopsNow && runner.hasRunningWork()) {
            log.log(QStringLiteral("Ending: waiting for ") + runner.runningWorkDescription()
                    + QStringLiteral(" before exiting; nothing new is started."));
        }
    };
    onOutputClosed = [&] { finish(true); };
    // The X server going away: end like Ctrl+C, inside the warning, before Qt ends the process.
    displayLost = [&] {
        finish(true);
        QEventLoop waiting;
        QTimer poll;
        QElapsedTimer elapsed;
        elapsed.start();
        QObject::connect(&poll, &QTimer::timeout, &waiting, [&] {
            // Bounded by the commands' own time-outs: a toggle's restore and its read-back.
            if (!runner.hasRunningWork() || elapsed.elapsed() > 30000) {
                waiting.quit();
            }
        });
        poll.start(20);
        waiting.exec();
    };
    previousMessageHandler = qInstallMessageHandler(&watchDisplayMessages);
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
    QObject::connect(&console, &ProbeConsole::endOfInput, application.get(), [&] { finish(false); });
    QObject::connect(&console, &ProbeConsole::interrupted, application.get(), [&] { finish(true); });

    QStringList arguments = application->arguments();
    arguments.removeFirst();
    // What an earlier run left flipped goes back before any command can read it.
    QTimer::singleShot(0, application.get(), [&, arguments] {
        detach([](DiscoveryRunner* probe, std::function<void(const QString&)> run, ProbeConsole* input,
                  QStringList commands) -> QCoro::Task<> {
            co_await probe->restorePendingSettings();
            for (const QString& argument : commands) {
                run(argument);
            }
            input->start();
        }(&runner, perform, &console, arguments));
    });
    const int status = application->exec();
    displayLost = nullptr;
    qInstallMessageHandler(previousMessageHandler);
    return status;
}
