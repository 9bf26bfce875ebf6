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
    QStringList arguments;
    QString directory;
    {
        QCoreApplication application(argc, argv);
        arguments = application.arguments().mid(1);
        directory = StandInSettings::standInDirectory(argv[0]);
    }
    QTextStream out(stdout);
    QTextStream err(stderr);
    QString folder;
    try {
        folder = StandInSettings::forDirectory(directory, QProcessEnvironment::systemEnvironment()).shortcutsFolder;
    } catch (const Error& error) {
        err << "shortcuts: " << error.description() << '\n';
        return 1;
    }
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
