// The Space discovery probe: samples every source of Space identity and prints what it finds.
// Commands come as arguments and then one per line on standard input; the probe ends at the end
// of its input or on Ctrl+C, once running work has finished.

#include "DiscoveryProbe/DiscoveryCommandRunner.h"
#include "DiscoveryProbe/DiscoveryLog.h"
#include "DiscoveryProbe/DiscoveryRunner.h"
#include "DiscoveryProbe/ProbeToggle.h"
#include "DiscoveryProbe/Host/HostDiscoveryPlatform.h"
#include "DiscoveryProbe/Host/UserDefaultsJournalStorage.h"
#include "DiscoveryProbe/SpaceIdentityJournal.h"
#include "Platform/Process/BlockingGroupTermination.h"
#include "Platform/Process/ChildProcess.h"
#include "Platform/Process/ProcessTable.h"
#include "Platform/Tools/StandInSettings.h"
#include "Platform/Tools/HostToolPaths.h"
#include "Platform/Tools/SimulatedSystemChangeLock.h"
#include "ProbeConsole.h"

#include "Support/Detach.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QDeadlineTimer>
#include <QProcessEnvironment>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <functional>
#include <utility>

#include <unistd.h>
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
    return StandInSettings::stateFolder(QProcessEnvironment::systemEnvironment());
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

QList<QByteArray> inheritedEnvironment();

// One blocking run of the osascript stand-in; its standard output when it exited with 0.
std::optional<QString> runOsascriptBlocking(const QString& osascript, const QString& script)
{
    QByteArray output;
    ChildProcess run([&output](ChildOutputStream stream, const QByteArray& chunk) {
        if (stream == ChildOutputStream::standardOutput) {
            output.append(chunk);
        }
    }, {});
    ChildProcessSpec spec;
    spec.program = osascript;
    spec.arguments = {QStringLiteral("-e"), script};
    spec.environment = inheritedEnvironment();
    spec.newProcessGroup = true;
    spec.endWithParent = true;
    if (!run.start(spec, nullptr)) {
        return std::nullopt;
    }
    const bool ended = run.waitForExitWithoutEventLoop(QDeadlineTimer(10000));
    if (!ended) {
        run.signalGroup(ChildSignal::kill);
        run.waitForExitWithoutEventLoop(QDeadlineTimer(1000));
    }
    run.drainAndCloseOutput();
    if (!ended || run.endingSignal() || run.exitCode() != 0) {
        return std::nullopt;
    }
    return QString::fromUtf8(output);
}

// With the X server gone Qt ends the process as soon as any event is processed, so what is owed
// is put back here without the event loop: once the running command has ended (it may be the
// flip itself), each noted setting is set by a blocking run and read back; only a read-back at
// the noted value clears its entry.
void restoreOwedSettingsWithoutEventLoop(const PendingRestoreRecord& record, const QString& osascript, DiscoveryLog& log)
{
    const auto childRunning = [] {
        const qint64 self = ::getpid();
        const QList<ProcessTable::Entry> processes = ProcessTable::runningProcesses();
        return std::any_of(processes.cbegin(), processes.cend(),
                           [self](const ProcessTable::Entry& entry) { return entry.parentProcessID == self; });
    };
    QElapsedTimer waited;
    waited.start();
    while (childRunning() && waited.elapsed() < 10000) {
        ::usleep(20000);
    }
    // A command that has not ended by now (its time-out needs the event loop) goes, with what it
    // started: nothing it runs may write after the restore below has read back.
    if (!BlockingGroupTermination::endAll(DiscoveryCommandRunner::terminationGracePeriod,
                                          DiscoveryCommandRunner::killGracePeriod)) {
        for (const PendingRestoreRecord::Entry& entry : record.entries()) {
            log.log(DiscoveryRunner::suggestedRestore(record, entry.name, entry.value));
        }
        return;
    }
    for (const PendingRestoreRecord::Entry& entry : record.entries()) {
        const ProbeToggle& toggle = *ProbeToggle::named(entry.name);
        runOsascriptBlocking(osascript, toggle.setScript(entry.value));
        const std::optional<QString> readBack = runOsascriptBlocking(osascript, toggle.readScript);
        if (readBack && DiscoveryRunner::probeBooleanValue(*readBack) == entry.value) {
            record.remove(entry.name, entry.value);
            log.log(QStringLiteral("The display is gone: ") + entry.name + QStringLiteral(" restored before exiting."));
        } else {
            log.log(DiscoveryRunner::suggestedRestore(record, entry.name, entry.value));
        }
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
    // The application's files (its lock, its demo's record, its journal) by the application's rule.
    StandInSettings::settleProcessEnvironment();
    // Without a display there are no screens to ask, and a GUI application could not start.
    const bool hasScreens = xDisplayReachable();
    std::unique_ptr<QCoreApplication> application;
    if (hasScreens) {
        application = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        application = std::make_unique<QCoreApplication>(argc, argv);
    }

    // The application's own stand-ins (the links in its state folder, with their settings file),
    // so that the probe reads and flips the same simulated preferences as the application; it
    // only reads those links, which the running application relies on. A settings file beside
    // the probe names a private set instead, as it does for the stand-ins. Without either, the
    // stand-ins beside the probe inherit its environment and so find the application's places by
    // the same rule.
    const QString besideProbe = StandInSettings::standInDirectory(argv[0]);
    const bool privateStandIns = QFileInfo(QDir(besideProbe).filePath(QLatin1String(StandInSettings::settingsFileName))).isFile();
    const ToolPaths standIns = privateStandIns
        ? HostToolPaths::standIns(besideProbe)
        : HostToolPaths::ofApplication().value_or(HostToolPaths::besideExecutable());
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
    const PendingRestoreRecord pendingRestore(stateFolder() + QStringLiteral("/DiscoveryProbePendingRestore.json"));
    runner.setPendingRestoreRecord(pendingRestore);
    // The application's lock and its onboarding demo's record (its files table).
    runner.setChangeExclusion(
        std::make_shared<SimulatedSystemChangeLock>(stateFolder() + QLatin1Char('/') + QLatin1String(SimulatedSystemChangeLock::fileName),
                                                    QStringLiteral("the discovery probe")),
        stateFolder() + QStringLiteral("/OnboardingSpaceDemoState.json"));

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
        // Only the changer may put anything back; refused, the record keeps it for the next start.
        const std::optional<QString> refusal = runner.holdsChanges() ? std::nullopt : runner.takeChangeHold();
        if (!refusal) {
            restoreOwedSettingsWithoutEventLoop(pendingRestore, tools.osascript, log);
            return;
        }
        for (const PendingRestoreRecord::Entry& entry : pendingRestore.entries()) {
            log.log(QStringLiteral("WARNING: ") + entry.name + QStringLiteral(" is still owed its restore to ")
                    + (entry.value ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(", left because ")
                    + *refusal + QStringLiteral(" (pending record: ") + pendingRestore.path() + QStringLiteral(")."));
        }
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
