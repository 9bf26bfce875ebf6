// varnulo-defaults: the host's stand-in for the system's preferences tool.
#include "Platform/Tools/DefaultsStandIn.h"
#include "Platform/Tools/SimulatedPreferencesStore.h"
#include "Platform/Process/ChangeOwner.h"
#include "Platform/Tools/ParentDeath.h"
#include "Platform/Tools/StandInSettings.h"
#include "Support/Error.h"

#include <QCoreApplication>
#include <QProcessEnvironment>

#include <cstdio>

int main(int argc, char** argv)
{
    using namespace varnulo;
    // A change must not outlive the program that asked for it: a killed application or probe lets
    // its lock go, and a write still to come would land after whatever the next one reads.
    ParentDeath::endWithParent();
    QCoreApplication application(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const std::optional<StandInSettings> settings = StandInSettings::ofRunningStandIn(argv[0], "defaults", err);
    if (!settings) {
        return 1;
    }
    // Started for a program (the application, the probe): a write after that program's end is refused.
    SimulatedPreferencesStore store(settings->preferencesFile, ChangeOwner::ofEnvironment());
    const int status = DefaultsStandIn::run(application.arguments().mid(1), store, out, err);
    out.flush();
    err.flush();
    return status;
}
