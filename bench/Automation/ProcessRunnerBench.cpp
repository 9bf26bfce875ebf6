// One ProcessRunner run of /bin/true against a bare posix_spawn + waitpid of the same program.
#include "Automation/ProcessRunner.h"

#include <QCoreApplication>
#include <QCoroTask>

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

namespace {

// Compares ProcessRunner's overhead with bare system calls by running /bin/true both ways.
// processRunnerRunTrue awaits one runner.run per iteration with a 16384-byte output limit and an
// empty second argument. posixSpawnWaitpidTrue spawns with an empty environment and blocks in
// waitpid. A nonzero exit or a failed spawn stops the benchmark with an error. The gap between the
// two timings is the runner's own cost.
void processRunnerRunTrue(benchmark::State& state)
{
    varnulo::ProcessRunner runner;
    varnulo::ProcessRequest request;
    request.executablePath = QStringLiteral("/bin/true");
    request.outputLimitBytes = 16384;
    for (auto _ : state) {
        const varnulo::ProcessResult result = QCoro::waitFor(runner.run(request, {}));
        if (result.exitCode != 0) {
            state.SkipWithError("/bin/true did not exit with 0");
            break;
        }
    }
}
BENCHMARK(processRunnerRunTrue)->Unit(benchmark::kMicrosecond);

void posixSpawnWaitpidTrue(benchmark::State& state)
{
    char program[] = "/bin/true";
    char* arguments[] = {program, nullptr};
    char* environment[] = {nullptr};
    for (auto _ : state) {
        pid_t pid = -1;
        if (posix_spawn(&pid, program, nullptr, nullptr, arguments, environment) != 0) {
            state.SkipWithError("posix_spawn failed");
            break;
        }
        int status = 0;
        // Reaping the child on every iteration keeps finished processes from piling up across the
        // run.
        waitpid(pid, &status, 0);
        benchmark::DoNotOptimize(status);
    }
}
BENCHMARK(posixSpawnWaitpidTrue)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
