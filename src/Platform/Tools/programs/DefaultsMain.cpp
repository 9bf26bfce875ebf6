// varnulo-defaults: the host's stand-in for the system's preferences tool.
#include "Platform/Tools/DefaultsStandIn.h"
#include "Platform/Tools/SimulatedPreferencesStore.h"
#include "Platform/Tools/StandInSettings.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    using namespace varnulo;
    QCoreApplication application(argc, argv);
    const QString directory = StandInSettings::standInDirectory(argv[0]);
    SimulatedPreferencesStore store(StandInSettings::forDirectory(directory).preferencesFile);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const int status = DefaultsStandIn::run(application.arguments().mid(1), store, out, err);
    out.flush();
    err.flush();
    return status;
}
