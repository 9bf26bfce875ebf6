// Run: <build>/bin/varnulo_spaceinventory_bench
// The capture benchmark needs an X display whose window manager announces 16 desktops, e.g.
//   Xvfb :N & HOME=<home with .icewm/preferences listing 16 WorkspaceNames> DISPLAY=:N icewm &
//   DISPLAY=:N <build>/bin/varnulo_spaceinventory_bench

#include "Platform/X11/HostSpaceInventory.h"
#include "Platform/X11/X11DesktopNumbering.h"
#include "Platform/X11/X11DesktopConnection.h"
#include "SpaceInventory/SpaceReconciler.h"
#include "Support/UuidText.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

using namespace varnulo;

namespace {

// Times one full inventory capture against the live X display per iteration. The capture reason is
// always periodicRefresh, and the numbering comes from a fresh X11DesktopNumbering built once,
// before the loop.
void BM_CaptureInventoryOverX(benchmark::State& state)
{
    // It skips rather than fails when there is no display or no announced desktop, so the
    // reconcile benchmark can still run headless.
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("no X display: set DISPLAY to a display with an EWMH window manager");
        return;
    }
    const auto desktops = X11DesktopConnection().readDesktopState();
    if (!desktops || !desktops->numberOfDesktops) {
        state.SkipWithError("the window manager announces no EWMH desktops");
        return;
    }
    const auto service = makeHostSpaceInventoryService(std::make_shared<X11DesktopNumbering>());
    qsizetype spaces = 0;
    for (auto _ : state) {
        const SpaceInventoryCaptureResult result = service->capture(InventoryRefreshReason::periodicRefresh);
        // A capture without a snapshot records -1. The desktops counter reports only the last
        // iteration's count.
        spaces = result.snapshot() ? result.snapshot()->spaces.size() : -1;
        benchmark::DoNotOptimize(spaces);
    }
    state.counters["desktops"] = static_cast<double>(spaces);
}
BENCHMARK(BM_CaptureInventoryOverX)->Unit(benchmark::kMicrosecond);

// 200 configured desktops against 200 live Spaces on two displays; every other Space has moved,
// so half the desktops get new positions.
void BM_ReconcileTwoHundredDesktops(benchmark::State& state)
{
    // The input is built once, outside the timed loop, so each iteration reconciles the same
    // configuration against the same snapshot.
    constexpr int count = 200;
    AppConfiguration configuration;
    SpaceInventorySnapshot snapshot;
    snapshot.capturedAt = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < count; ++i) {
        const QString uuid = uuidText(QUuid::createUuid());
        const QString display = i < count / 2 ? QStringLiteral("DISPLAY-A") : QStringLiteral("DISPLAY-B");
        // The first half goes on DISPLAY-A and the second on DISPLAY-B, each numbered 1 to 100:
        // for example, i=0 and i=100 both get order 1.
        const qint64 displayOrder = i % (count / 2) + 1;
        DesktopConfiguration desktop;
        desktop.id = DesktopConfigurationID::generate();
        desktop.spaceUUID = SpaceUUID{uuid};
        desktop.name = QStringLiteral("Desktop %1").arg(i + 1);
        // The stored order adds i % 2, so each odd desktop is remembered one place later than its
        // live Space: for example, i=3 is stored at 5 while its Space is at 4.
        desktop.fallbackOrderKey = DesktopOrderKey{DisplayUUID{display}, displayOrder + (i % 2)};
        desktop.lastSeenDisplayUUID = DisplayUUID{display};
        desktop.lastSeenDisplayOrder = displayOrder + (i % 2);
        desktop.lastSeenGlobalOrder = i + 1;
        configuration.desktops.append(desktop);

        SpaceSnapshot space;
        space.uuid = SpaceUUID{uuid};
        space.managedSpaceID = ManagedSpaceID{static_cast<quint64>(i + 1)};
        space.displayUUID = DisplayUUID{display};
        space.kind = SpaceKind::regularDesktop;
        space.displayOrder = displayOrder;
        space.globalRegularDesktopOrder = i + 1;
        // The first Space of each display (i=0 and i=100) is its current one.
        space.isCurrentForDisplay = displayOrder == 1;
        snapshot.spaces.append(space);
    }
    const SpaceReconciler reconciler;
    for (auto _ : state) {
        ReconciliationResult result = reconciler.reconcile(configuration, snapshot);
        // DoNotOptimize on the change count keeps the reconciliation result from being discarded.
        benchmark::DoNotOptimize(result.changes.size());
    }
}
BENCHMARK(BM_ReconcileTwoHundredDesktops)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // Offscreen is the default only when the caller chose no platform. It must be set before
    // QGuiApplication reads it.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Unknown arguments end the run with status 1 before any benchmark starts.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
