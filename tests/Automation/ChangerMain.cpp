// varnulo-test-changer: changes a simulated setting the way the application and the probe do, for
// tests that end it at any moment. Arguments: <way> <osascript> <script>, where way is "runner"
// (a built-in request through the process runner: rule runs, the demo's sets and restores),
// "blocking" (the same request without the event loop: the demo's restore as the display goes) or
// "probe" (the probe's command runner: its mutating runs and start-up restores). It says "ready",
// waits for a line on its input, says "forking" right before the change starts, and "done <status>"
// once it has ended.
#include "Automation/BuiltInActionResults.h"
#include "Automation/ProcessRunner.h"
#include "DiscoveryProbe/DiscoveryCommandRunner.h"
#include "Support/Detach.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

extern char** environ;

using namespace varnulo;

namespace {

void say(const char* line)
{
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void sayDone(int status)
{
    std::printf("done %d\n", status);
    std::fflush(stdout);
}

QCoro::Task<> change(QString way, QString osascript, QString script)
{
    if (way == QLatin1String("runner")) {
        ProcessRunner runner;
        const ProcessRequest request = builtInActions::osascriptRequest(osascript, script);
        const ProcessResult result = co_await runner.run(request, std::stop_token());
        sayDone(result.exitCode.value_or(-1));
    } else {
        QList<QByteArray> environment;
        for (char** entry = environ; entry && *entry; ++entry) {
            environment.append(QByteArray(*entry));
        }
        const DiscoveryCommandRunner runner(environment);
        QStringList arguments;
        arguments << QStringLiteral("-e") << script;
        const CommandResult result = co_await runner.run(QStringLiteral("change"), osascript, arguments, 12.0);
        sayDone(result.exitCode.value_or(-1));
    }
    QCoreApplication::quit();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 4) {
        return 2;
    }
    const QString way = arguments.at(1);
    say("ready");
    char line[64];
    if (!std::fgets(line, sizeof line, stdin)) {
        return 2;
    }
    say("forking");
    if (way == QLatin1String("blocking")) {
        const ProcessResult result =
            ProcessRunner::runWithoutEventLoop(builtInActions::osascriptRequest(arguments.at(2), arguments.at(3)));
        sayDone(result.exitCode.value_or(-1));
        return 0;
    }
    QTimer::singleShot(0, [&] { detach(change(way, arguments.at(2), arguments.at(3))); });
    return application.exec();
}
