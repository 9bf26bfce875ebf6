// Run: <build>/bin/varnulo_discoveryprobe_bench (no display needed: the payload is built in memory
// in the shape the X11 stand-in produces).

#include "DiscoveryProbe/PropertyListConverter.h"
#include "DiscoveryProbe/SpaceIdentityJournal.h"
#include "DiscoveryProbe/SpaceSignalSampler.h"
#include "Platform/X11/X11DesktopConnection.h"
#include "Platform/X11/X11SpacesClient.h"

#include <QVariantList>

#include <benchmark/benchmark.h>
#include <plist/plist.h>

using namespace varnulo;

namespace {

// Benchmarks two discovery-probe paths with data built in memory. SpaceSignalSampler captures one
// snapshot from a window-server probe and a preferences probe, both fed by lambdas over fixed
// data. SpaceIdentityJournal diffs stored identities against new ones through MemoryStorage. These
// two constants set the size of both the desktop payload and the preferences.
constexpr int desktopCount = 16;
constexpr int windowCount = 50;

// Keeps the journal's bytes in memory: save always succeeds, and load returns whatever was last
// stored, or nothing before the first save.
class MemoryStorage : public SpaceIdentityJournalStoring {
public:
    std::optional<QByteArray> load() override { return stored; }
    bool save(const QByteArray& data) override
    {
        stored = data;
        return true;
    }
    std::optional<QByteArray> stored;
};

// Spaces preferences listing 50 windows over 16 Spaces, and the 50 windows on screen.
SpacesPreferencesProbe::Sources preferencesSources()
{
    QVariantList properties;
    for (int desktop = 0; desktop < desktopCount; ++desktop) {
        QVariantList windows;
        // Windows are dealt round-robin: desktop 0 gets 1000, 1016, 1032 and 1048, and desktop 2
        // gets 1002, 1018 and 1034, so the first two desktops hold four windows and the rest hold
        // three.
        for (int window = desktop; window < windowCount; window += desktopCount) {
            windows.append(QVariant::fromValue(qint64(1000 + window)));
        }
        properties.append(QVariantMap{{QStringLiteral("name"), QStringLiteral("Desktop %1").arg(desktop + 1)},
                                      {QStringLiteral("ManagedSpaceID"), QVariant::fromValue(qint64(desktop + 1))},
                                      {QStringLiteral("windows"), windows}});
    }
    const QVariantMap domain{{QStringLiteral("SpacesDisplayConfiguration"),
                              QVariantMap{{QStringLiteral("Space Properties"), properties}}}};
    QList<OnScreenWindow> onScreen;
    for (int window = 0; window < windowCount; ++window) {
        onScreen.append(OnScreenWindow{QVariant::fromValue(qint64(1000 + window)), QStringLiteral("owner"),
                                       QStringLiteral("Window title %1").arg(window)});
    }
    SpacesPreferencesProbe::Sources sources;
    // All three sources return copies of fixed data, so every capture reads the same input.
    sources.defaultsDomain = [domain] { return std::optional<QVariantMap>(domain); };
    sources.preferencesFile = [domain] { return PropertyListFileRead{QVariant(domain), {}}; };
    sources.onScreenWindows = [onScreen] { return std::optional<QList<OnScreenWindow>>(onScreen); };
    return sources;
}

void BM_SpaceSignalSnapshot16Desktops50Windows(benchmark::State& state)
{
    X11DesktopState desktops;
    desktops.numberOfDesktops = desktopCount;
    // Desktop index 5 is current; getActiveSpace reports 6, which matches the ManagedSpaceID of
    // desktop + 1 set in the preferences.
    desktops.currentDesktop = 5;
    for (int i = 0; i < desktopCount; ++i) {
        desktops.desktopNames.append(QStringLiteral("Desktop %1").arg(i + 1));
    }
    const QString display = QStringLiteral("5E1F6A44-8C0B-5A2D-9B7E-0C3F2D1A4B6C");
    SkyLightFunctions functions;
    functions.hasHandle = true;
    functions.defaultConnection = [] { return qint32(1); };
    // Built and converted on every call, as the host does for each read of the window server.
    functions.copyManagedDisplaySpaces = [desktops, display](qint32) -> std::optional<QVariant> {
        void* node = X11SpacesClient::payloadFor(desktops, display);
        QVariant value = PropertyListConverter::toVariant(node);
        // The node from payloadFor is freed right after conversion, so repeated captures do not
        // accumulate payloads.
        plist_free(static_cast<plist_t>(node));
        return value;
    };
    functions.getActiveSpace = [](qint32) { return quint64(6); };
    functions.spaceGetType = [](qint32, quint64) { return qint32(0); };
    functions.copyManagedDisplayForSpace = [display](qint32, quint64) { return std::optional<QString>(display); };
    const SpaceSignalSampler sampler(SkyLightSpaceProbe(functions), SpacesPreferencesProbe(preferencesSources()), [] { return true; });
    qsizetype lines = 0;
    for (auto _ : state) {
        const SpaceSignalSnapshot snapshot = sampler.capture(QStringLiteral("active space changed"));
        // Sum of the four line lists from the last capture, reported afterwards as the lines
        // counter.
        lines = snapshot.skyLightLines.size() + snapshot.userDefaultsLines.size() + snapshot.windowInferenceLines.size()
            + snapshot.currentDesktopLines.size();
        benchmark::DoNotOptimize(lines);
    }
    state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_SpaceSignalSnapshot16Desktops50Windows)->Unit(benchmark::kMicrosecond);

// 200 stored identities against 200 new ones: 20 gone, 20 new, every other one moved.
void BM_JournalDiff200Identities(benchmark::State& state)
{
    // shift is added to every order field, so shift 1 moves a record by one position while its
    // UUID and managed ID stay the same.
    auto make = [](int index, int shift) {
        SpaceIdentityRecord record;
        record.uuid = QStringLiteral("SPACE-%1").arg(index, 4, 10, QLatin1Char('0'));
        record.managedID = static_cast<quint64>(index + 1);
        record.displayID = QStringLiteral("DISPLAY-%1").arg(index % 3);
        record.displayIndex = index % 3;
        record.spaceIndexOnDisplay = index / 3 + 1 + shift;
        record.desktopNumberOnDisplay = index / 3 + 1 + shift;
        record.globalRegularDesktopNumber = index + 1 + shift;
        record.type = 0;
        return record;
    };
    QList<SpaceIdentityRecord> previous;
    QList<SpaceIdentityRecord> current;
    for (int i = 0; i < 200; ++i) {
        previous.append(make(i, 0));
        // current starts at index 20: records 0 to 19 exist only in previous, 200 to 219 only in
        // current, and the shared ones with an odd index are shifted by one.
        current.append(make(i + 20, (i % 2)));
    }
    auto storage = std::make_shared<MemoryStorage>();
    const SpaceIdentityJournal journal(storage);
    // The stored bytes are encoded once, outside the loop.
    const QByteArray stored = SpaceIdentityJournal::encode(SpaceIdentityJournal::keyed(previous));
    qsizetype lines = 0;
    for (auto _ : state) {
        // Put back before every diff, so each iteration starts from the same previous identities.
        storage->stored = stored;
        lines = journal.diff(current, QStringLiteral("bench")).size();
        benchmark::DoNotOptimize(lines);
    }
    state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_JournalDiff200Identities)->Unit(benchmark::kMicrosecond);

} // namespace

// Uses the library's default main, so no Qt application object is created for these benchmarks.
BENCHMARK_MAIN();
