// varnulo-osascript: the host's stand-in for the system's AppleScript runner.
#include "Platform/Tools/OsascriptStandIn.h"
#include "Platform/Tools/SimulatedPreferencesStore.h"
#include "Platform/Tools/StandInSettings.h"
#include "Platform/Tools/HostToolPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

#include <cstdio>

int main(int argc, char** argv)
{
    using namespace varnulo;
    QCoreApplication application(argc, argv);
    const QString directory = StandInSettings::standInDirectory(argv[0]);
    SimulatedPreferencesStore store(StandInSettings::forDirectory(directory).preferencesFile);
    // The defaults stand-in beside this one plays the defaults tool of "do shell script".
    const QString defaultsProgram = QDir(directory).filePath(QLatin1String(defaultsStandInName));
    auto defaults = [&](const QStringList& arguments) {
        QProcess process;
        process.setProgram(defaultsProgram);
        process.setArguments(arguments);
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
    QTextStream out(stdout);
    QTextStream err(stderr);
    const int status = OsascriptStandIn::run(application.arguments().mid(1), store, defaults, out, err);
    out.flush();
    err.flush();
    return status;
}
