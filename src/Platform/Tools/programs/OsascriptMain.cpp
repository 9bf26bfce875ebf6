// varnulo-osascript: the host's stand-in for the system's AppleScript runner.
#include "Platform/Tools/OsascriptStandIn.h"
#include "Platform/Tools/SimulatedPreferencesStore.h"
#include "Platform/Process/ChangeOwner.h"
#include "Platform/Tools/ParentDeath.h"
#include "Platform/Tools/StandInSettings.h"
#include "Platform/Tools/HostToolPaths.h"
#include "Support/Error.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>

#include <cstdio>

#include <unistd.h>

int main(int argc, char** argv)
{
    using namespace varnulo;
    // A change must not outlive the program that asked for it: a killed application or probe lets
    // its lock go, and a write still to come would land after whatever the next one reads.
    ParentDeath::endWithParent();
    QCoreApplication application(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const std::optional<StandInSettings> settings = StandInSettings::ofRunningStandIn(argv[0], "osascript", err);
    if (!settings) {
        return 1;
    }
    // Started for a program (the application, the probe): a write after that program's end is refused.
    SimulatedPreferencesStore store(settings->preferencesFile, ChangeOwner::ofEnvironment());
    // The defaults stand-in beside this one plays the defaults tool of "do shell script".
    const QString defaultsProgram =
        QDir(StandInSettings::standInDirectory(argv[0])).filePath(QLatin1String(defaultsStandInName));
    auto defaults = [&](const QStringList& arguments) {
        QProcess process;
        process.setProgram(defaultsProgram);
        process.setArguments(arguments);
        // The write is this script's: it ends with this program, however that is started.
        const pid_t self = ::getpid();
        process.setChildProcessModifier([self] { ParentDeath::endChildWithParent(self); });
        process.start();
        OsascriptStandIn::CommandOutcome outcome;
        if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit) {
            outcome.exitCode = 127;
            outcome.standardError = QStringLiteral("sh: defaults: command not found");
            return outcome;
        }
        outcome.exitCode = process.exitCode();
        outcome.standardOutput = QString::fromUtf8(process.readAllStandardOutput());
        outcome.standardError = QString::fromUtf8(process.readAllStandardError());
        return outcome;
    };
    const int status = OsascriptStandIn::run(application.arguments().mid(1), store, defaults, out, err);
    out.flush();
    err.flush();
    return status;
}
