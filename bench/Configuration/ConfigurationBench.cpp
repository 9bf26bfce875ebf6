// Cost of reading, checking and writing a large configuration document:
// 200 desktops with 10 custom actions each (two environment variables per action).
#include "Configuration/ConfigurationCoder.h"
#include "Configuration/ConfigurationStore.h"
#include "Support/UuidText.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

using namespace varnulo;

namespace {

// Measures the configuration store's coding paths on one fixed large document. largeConfiguration
// builds 200 live desktops, configuration caches that result in a function-local static, and
// document caches its encoded bytes, so setup runs once and every benchmark reuses the same data.
// Decode, validate and encode are timed alone and then chained as a load followed by a save would
// run them. BM_UpdateThroughStore times one edit through a store writing into a temporary folder.
// Byte throughput is always reported against the cached document's size.
AppConfiguration largeConfiguration()
{
    AppConfiguration configuration;
    for (int d = 0; d < 200; ++d) {
        DesktopConfiguration desktop;
        desktop.id = DesktopConfigurationID::generate();
        desktop.spaceUUID = SpaceUUID{uuidText(QUuid::createUuid())};
        // Order indexes cycle from 1 to 16 on one display, e.g. d = 17 gives 17 % 16 + 1 = 2, so
        // several desktops share the same order.
        desktop.fallbackOrderKey = DesktopOrderKey{DisplayUUID{QStringLiteral("37D8832A-2D66-02CA-B9F7-8F30A301B230")}, d % 16 + 1};
        desktop.lastSeenDisplayUUID = desktop.fallbackOrderKey->displayUUID;
        // Global orders run from 1 to 200 and are unique, unlike the per-display ones.
        desktop.lastSeenGlobalOrder = d + 1;
        desktop.lastSeenDisplayOrder = d % 16 + 1;
        desktop.availability = DesktopAvailability::live;
        desktop.name = QStringLiteral("Desktop %1").arg(d + 1);
        desktop.mode = DesktopMode::applySettings;
        desktop.builtInActions.darkMode = TernaryAction::enable;
        for (int a = 0; a < 10; ++a) {
            CustomActionConfiguration action;
            action.id = QUuid::createUuid();
            action.name = QStringLiteral("Action %1").arg(a + 1);
            // Actions with a = 0, 3, 6 and 9 are disabled, so 4 of every 10 are off.
            action.isEnabled = a % 3 != 0;
            action.type = CustomActionType::shellCommand;
            action.command = QStringLiteral("open -a \"Notes\" --args --profile work-%1").arg(a);
            action.workingDirectory = QStringLiteral("~/Projects/desktop-%1").arg(d);
            action.environment = {{QUuid::createUuid(), QStringLiteral("MODE"), QStringLiteral("work")},
                                  {QUuid::createUuid(), QStringLiteral("LEVEL"), QString::number(a)}};
            action.timeoutSeconds = 12.5;
            // Odd indexes run only after a failure, even ones always.
            action.runCondition = a % 2 ? CustomActionRunCondition::afterFailure : CustomActionRunCondition::always;
            desktop.customActions.append(action);
        }
        configuration.desktops.append(desktop);
    }
    return configuration;
}

const AppConfiguration& configuration()
{
    // Built on first use and shared by every benchmark; the returned reference stays valid until
    // the program exits.
    static const AppConfiguration value = largeConfiguration();
    return value;
}

const QByteArray& document()
{
    static const QByteArray value = ConfigurationStore::encodeConfiguration(configuration());
    return value;
}

void BM_Decode(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(ConfigurationStore::decodeConfiguration(document()));
    }
    // Throughput is the encoded document's size times the number of iterations.
    state.SetBytesProcessed(state.iterations() * document().size());
}

void BM_Validate(benchmark::State& state)
{
    for (auto _ : state) {
        ConfigurationStore::validateConfiguration(configuration());
        // ClobberMemory keeps the compiler from dropping the validation call, whose result is not
        // used.
        benchmark::ClobberMemory();
    }
}

void BM_Encode(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(ConfigurationStore::encodeConfiguration(configuration()));
    }
    // Reported against the cached document's size, not the size of the bytes produced in the loop.
    state.SetBytesProcessed(state.iterations() * document().size());
}

// What a load of the primary file plus the following save cost without the file system.
void BM_DecodeValidateEncode(benchmark::State& state)
{
    for (auto _ : state) {
        const AppConfiguration decoded = ConfigurationStore::decodeConfiguration(document());
        ConfigurationStore::validateConfiguration(decoded);
        benchmark::DoNotOptimize(ConfigurationStore::encodeConfiguration(decoded));
    }
    state.SetBytesProcessed(state.iterations() * document().size());
}

// One settings edit through the store: load from the cache, transform, validate, encode, and the
// atomic write of both files.
void BM_UpdateThroughStore(benchmark::State& state)
{
    // The folder and both files are removed when root goes out of scope.
    QTemporaryDir root;
    ConfigurationStore store(root.path() + QStringLiteral("/configuration.json"),
                             root.path() + QStringLiteral("/configuration.backup.json"));
    const AppConfiguration initial = configuration();
    // Seeds the store with the large configuration before timing, so every timed update works on
    // 200 desktops.
    QCoro::waitFor(store.updateConfiguration([initial](AppConfiguration& current) { current = initial; }));
    int round = 0;
    for (auto _ : state) {
        // A new round number makes each edit change the first desktop's name, e.g. round 3 writes
        // "Desktop 3".
        ++round;
        benchmark::DoNotOptimize(QCoro::waitFor(store.updateConfiguration(
            [round](AppConfiguration& current) { current.desktops[0].name = QStringLiteral("Desktop %1").arg(round); })));
    }
}

} // namespace

BENCHMARK(BM_UpdateThroughStore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Validate)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Encode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeValidateEncode)->Unit(benchmark::kMillisecond);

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
