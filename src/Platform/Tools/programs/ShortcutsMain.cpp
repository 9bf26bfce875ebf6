// varnulo-shortcuts: the host's stand-in for the system's Shortcuts runner.
#include "Platform/Tools/ShortcutsStandIn.h"
#include "Platform/Tools/StandInSettings.h"
#include "Support/Error.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcessEnvironment>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    using namespace varnulo;
    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList arguments;
    std::optional<StandInSettings> settings;
    {
        QCoreApplication application(argc, argv);
        arguments = application.arguments().mid(1);
        settings = StandInSettings::ofRunningStandIn(argv[0], "shortcuts", err);
    }
    if (!settings) {
        return 1;
    }
    const QString folder = settings->shortcutsFolder;
    auto execute = [](const QString& program) {
        const QByteArray path = QFile::encodeName(program);
        char* const childArguments[] = {const_cast<char*>(path.constData()), nullptr};
        ::execv(path.constData(), childArguments);
    };
    const int status = ShortcutsStandIn::run(arguments, folder, execute, out, err);
    out.flush();
    err.flush();
    return status;
}
