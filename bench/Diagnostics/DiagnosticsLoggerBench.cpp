// Run: <build>/bin/varnulo_diagnostics_bench
#include "Diagnostics/DiagnosticsLogger.h"
#include "Support/UuidText.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

namespace varnulo {
namespace {

// Times the diagnostics logger's two main paths against a temporary folder: reading back a week of
// day files and logging one event. SilentSystemLog discards every system-log line, so only the
// file work is measured. Both benchmarks fix the logger's clock at firstDay in a zone one hour
// ahead of UTC. sampleEvent builds an action event whose level is warning for every tenth index
// and info otherwise.
class SilentSystemLog final : public SystemLogWriting {
public:
    void writeLine(const QString&) override {}
};

const QTimeZone benchZone(3600);
const QDateTime firstDay(QDate(2026, 1, 25), QTime(0, 0), benchZone);

DiagnosticEvent sampleEvent(const QDateTime& timestamp, int index)
{
    return DiagnosticEvent{timestamp,
                           index % 10 == 0 ? DiagnosticLevel::warning : DiagnosticLevel::info,
                           DiagnosticCategory::action,
                           QStringLiteral("Action finished."),
                           {{QStringLiteral("actionID"), QStringLiteral("dockVisibility")},
                            {QStringLiteral("actionStatus"), QStringLiteral("success")},
                            {QStringLiteral("durationSeconds"), QStringLiteral("0.25")},
                            {QStringLiteral("runID"), uuidText(QUuid::createUuid())},
                            {QStringLiteral("stdoutSnippet"), QStringLiteral("true\\n")}}};
}

// Seven day files of 5,000 lines each, read back whole.
void BM_EntriesOverSevenDays(benchmark::State& state)
{
    QTemporaryDir root;
    const QString folder = root.path() + QStringLiteral("/Logs");
    QDir().mkpath(folder);
    // The clock lambda always returns firstDay, so the logger's idea of now never moves during the
    // run.
    DiagnosticsLogger logger(folder, [] { return firstDay; }, benchZone, std::make_shared<SilentSystemLog>());
    constexpr int days = 7;
    constexpr int linesPerDay = 5000;
    for (int day = 0; day < days; ++day) {
        const QDateTime start = firstDay.addDays(day);
        QByteArray bytes;
        for (int i = 0; i < linesPerDay; ++i) {
            // Events are 17 seconds apart, so 5,000 lines span 4,999 x 17 = 84,983 seconds, less
            // than a day, and each line belongs to the day that starts the loop.
            DiagnosticEvent event = sampleEvent(start.addSecs(i * 17), i);
            // Each entry gets a fresh UUID; every other field is copied from the event.
            const DiagnosticEntry entry{QUuid::createUuid(), event.timestamp, event.level, event.category,
                                        event.message, event.context};
            bytes += encodeDiagnosticEntry(entry) + '\n';
        }
        // The file name comes from the logger's own dayFileName, so the reader looks for exactly
        // these files.
        QFile file(folder + QLatin1Char('/') + logger.dayFileName(start) + QStringLiteral(".log"));
        // A short write counts as a failure too.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            state.SkipWithError("could not write the day files");
            return;
        }
    }
    for (auto _ : state) {
        const QList<DiagnosticEntry> entries = QCoro::waitFor(logger.entries(firstDay));
        // Any count other than 7 x 5,000 = 35,000 means lines were lost or added on the way back.
        if (entries.size() != days * linesPerDay) {
            state.SkipWithError("unexpected entry count");
            return;
        }
        benchmark::DoNotOptimize(entries.constData());
    }
    // Items are iterations times 35,000 entries.
    state.SetItemsProcessed(state.iterations() * days * linesPerDay);
}
BENCHMARK(BM_EntriesOverSevenDays)->Unit(benchmark::kMillisecond);

// One log call through the interface, awaited: the hop to the logger's thread, encode, one
// append to the day file, and the resumption on the main thread.
void BM_LogOneEvent(benchmark::State& state)
{
    QTemporaryDir root;
    DiagnosticsLogger logger(root.path() + QStringLiteral("/Logs"), [] { return firstDay; }, benchZone,
                             std::make_shared<SilentSystemLog>());
    // Calling through the DiagnosticsLogging reference times the path that callers of the
    // interface take.
    DiagnosticsLogging& logging = logger;
    const DiagnosticEvent event = sampleEvent(firstDay.addSecs(3600), 1);
    for (auto _ : state) {
        // Each iteration waits for the write to finish before the next one starts.
        QCoro::waitFor(logging.log(event));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogOneEvent)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace varnulo

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
