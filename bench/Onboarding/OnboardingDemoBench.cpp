// Build it with the other benchmarks (tools/bench, or -DVARNULO_BUILD_BENCH=ON), then run it on a
// display whose EWMH window manager announces at least three desktops, with wmctrl installed; on a
// private one:
//   source tools/lib/session.sh && varnulo_session_start /tmp/varnulo-bench 4 &&
//     build/bench/bin/varnulo_onboarding_bench; varnulo_session_stop
// The stand-in tools beside the benchmark keep their simulated preferences in a private folder.
//
// BM_DemoStart: entering the Spaces page until the demo runs (inventory capture, the four
// concurrent reads of the system settings, the monitor started), over 20 starts.
// BM_SwitchUntilProfileApplied: a `wmctrl -s` switch until the simulated preferences hold every
// value of that desktop's demo profile, over 20 switches. Both report the median and the 95th
// percentile in milliseconds.

#include "Automation/ActionPipeline.h"
#include "Automation/ProcessRunner.h"
#include "Diagnostics/NoopDiagnosticsLogger.h"
#include "Onboarding/OnboardingSpaceDemoController.h"
#include "Onboarding/OnboardingSpaceDemoInventorySource.h"
#include "Onboarding/OnboardingSpaceDemoSystemStateManager.h"
#include "Platform/Tools/HostToolPaths.h"
#include "Platform/Tools/StandInSettings.h"
#include "Platform/X11/HostSpaceInventory.h"
#include "Platform/X11/X11DesktopNumbering.h"
#include "Platform/X11/X11DesktopConnection.h"
#include "SpaceInventory/SpaceMonitor.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <numeric>

using namespace varnulo;

namespace {

// Measures the onboarding Space demo on a live display in two ways, each with samples runs taken
// inside a single benchmark iteration under manual timing. Sandbox links the tool programs into a
// temporary folder and writes a settings file pointing their preferences store into that same
// folder. Demo wires the demo controller to the host inventory, a Space monitor and two action
// pipelines that use those tools. usableDisplay gates both benchmarks, switchTo drives desktop
// changes through wmctrl, and report turns the collected milliseconds into median and
// 95th-percentile counters.
constexpr int samples = 20;

// Takes the values by copy, so sorting leaves the caller's list unchanged. The rank is rounded:
// with 20 values, 0.95 gives lround(18.05) = 18, the 19th smallest, and 0.5 gives lround(9.5) =
// 10.
double percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    const auto index = static_cast<size_t>(std::lround(fraction * static_cast<double>(values.size() - 1)));
    return values.at(std::min(index, values.size() - 1));
}

void report(benchmark::State& state, const std::vector<double>& milliseconds)
{
    state.counters["median_ms"] = percentile(milliseconds, 0.5);
    state.counters["p95_ms"] = percentile(milliseconds, 0.95);
    // Records how many timings the two percentiles were taken from.
    state.counters["samples"] = static_cast<double>(milliseconds.size());
}

// Reports accessibility and System Events automation as granted for every start.
PermissionSummary granted()
{
    PermissionSummary summary;
    summary.accessibility.state = PermissionStatusState::granted;
    summary.automationSystemEvents.state = PermissionStatusState::granted;
    return summary;
}

// The stand-ins linked into a private folder whose settings keep their store inside it.
class Sandbox {
public:
    Sandbox()
    {
        const QDir built(QCoreApplication::applicationDirPath());
        const QDir folder(m_folder.path());
        // The programs are linked rather than copied, so they run from the sandbox folder, next to
        // its settings file.
        for (const char* name : {osascriptStandInName, defaultsStandInName, shortcutsStandInName}) {
            QFile::link(built.filePath(QLatin1String(name)), folder.filePath(QLatin1String(name)));
        }
        QFile settings(folder.filePath(QLatin1String(StandInSettings::settingsFileName)));
        // If the settings file cannot be opened, nothing is written.
        if (settings.open(QIODevice::WriteOnly)) {
            settings.write(QJsonDocument(QJsonObject{{QStringLiteral("preferencesFile"), preferencesFile()}}).toJson());
        }
    }
    QString preferencesFile() const { return QDir(m_folder.path()).filePath(QStringLiteral("Preferences.json")); }
    QString desktopNumbersFile() const { return QDir(m_folder.path()).filePath(QStringLiteral("DesktopNumbers.json")); }
    ToolPaths toolPaths() const { return HostToolPaths::standIns(m_folder.path()); }
    // Returns an empty object when the file is missing or unreadable; profileApplied reads that as
    // every flag off, so the wait loop keeps polling.
    QJsonObject preferences() const
    {
        QFile file(preferencesFile());
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
    }

private:
    // Removed together with its contents when the Sandbox is destroyed.
    QTemporaryDir m_folder;
};

struct Demo {
    explicit Demo(const Sandbox& sandbox)
    {
        // Tilde expansion is replaced by an identity function, so paths pass through unchanged.
        const auto identity = [](const QString& path) { return path; };
        auto logger = std::make_shared<NoopDiagnosticsLogger>();
        auto source = std::make_shared<OnboardingSpaceDemoInventorySource>(
            makeHostSpaceInventoryService(std::make_shared<X11DesktopNumbering>(sandbox.desktopNumbersFile())), logger);
        monitor = std::make_shared<SpaceMonitor>(source, logger, ActiveDesktopResolver{},
                                                 makeHostActiveSpaceNotifications(), makeHostScreenParameterNotifications());
        // The manager gets its own ProcessRunner and pipeline and the controller a second
        // pipeline; all of them share the sandbox's tool paths.
        auto manager = std::make_shared<OnboardingSpaceDemoSystemStateManager>(
            std::make_shared<ProcessRunner>(), std::make_shared<ActionPipeline>(sandbox.toolPaths(), identity),
            sandbox.toolPaths());
        controller = std::make_shared<OnboardingSpaceDemoController>(
            source, monitor, std::make_shared<ActionPipeline>(sandbox.toolPaths(), identity), manager, logger);
    }
    std::shared_ptr<SpaceMonitor> monitor;
    std::shared_ptr<OnboardingSpaceDemoController> controller;
};

bool switchTo(int desktop)
{
    // QProcess::execute returns the exit code, so true means wmctrl ran and exited with 0; it
    // returns -2 when the program cannot start and -1 when it crashes.
    return QProcess::execute(QStringLiteral("wmctrl"), {QStringLiteral("-s"), QString::number(desktop)}) == 0;
}

bool usableDisplay(benchmark::State& state)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") || QStandardPaths::findExecutable(QStringLiteral("wmctrl")).isEmpty()) {
        state.SkipWithError("needs DISPLAY with an EWMH window manager and wmctrl");
        return false;
    }
    const auto desktops = X11DesktopConnection().readDesktopState();
    // The benchmarks switch among desktops 0, 1 and 2, so fewer than three stops them here.
    if (!desktops || desktops->numberOfDesktops < 3) {
        state.SkipWithError("the window manager announces fewer than three desktops");
        return false;
    }
    return true;
}

void BM_DemoStart(benchmark::State& state)
{
    if (!usableDisplay(state)) {
        return;
    }
    // Begins every run on desktop 0.
    switchTo(0);
    Sandbox sandbox;
    Demo demo(sandbox);
    std::vector<double> milliseconds;
    // Iterations(1) makes this body run once; all 20 samples are taken inside it.
    for (auto _ : state) {
        for (int i = 0; i < samples; ++i) {
            QElapsedTimer timer;
            timer.start();
            const std::optional<QString> warning = QCoro::waitFor(demo.controller->start(granted()));
            // Nanoseconds to milliseconds, e.g. 12,500,000 ns becomes 12.5 ms.
            const double elapsed = static_cast<double>(timer.nsecsElapsed()) / 1e6;
            // Any returned warning ends the benchmark with its text.
            if (warning) {
                state.SkipWithError(warning->toStdString().c_str());
                return;
            }
            milliseconds.push_back(elapsed);
            // Stopped outside the timing, so the next start begins from a stopped demo.
            QCoro::waitFor(demo.controller->stop());
        }
        // The manual time is the sum of the samples in seconds, e.g. 20 starts of 50 ms each give
        // 1.0.
        state.SetIterationTime(std::accumulate(milliseconds.begin(), milliseconds.end(), 0.0) / 1000.0);
    }
    report(state, milliseconds);
}
BENCHMARK(BM_DemoStart)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// True once the store holds every value the profile of desktop 1 ("Writing Space") or
// desktop 2 ("Presenting Space") sets.
bool profileApplied(const QJsonObject& preferences, int desktop)
{
    // Missing domains or keys read as empty or false, so a store that has not been written yet
    // matches neither profile.
    const QJsonObject dock = preferences.value(QStringLiteral("com.apple.dock")).toObject();
    const QJsonObject global = preferences.value(QStringLiteral("NSGlobalDomain")).toObject();
    const QJsonObject windowManager = preferences.value(QStringLiteral("com.apple.WindowManager")).toObject();
    const bool dark = global.value(QStringLiteral("AppleInterfaceStyle")).toString() == QLatin1String("Dark");
    const bool stageManager = windowManager.value(QStringLiteral("GloballyEnabled")).toBool();
    const bool dockHidden = dock.value(QStringLiteral("autohide")).toBool();
    const bool menuBarHidden = global.value(QStringLiteral("_HIHideMenuBar")).toBool();
    // Desktop 1 expects the Dock and menu bar hidden, dark mode on and Stage Manager off; any
    // other desktop number is checked against desktop 2's profile.
    if (desktop == 1) {
        return dockHidden && menuBarHidden && dark && !stageManager;
    }
    return !dockHidden && menuBarHidden && !dark && stageManager;
}

void BM_SwitchUntilProfileApplied(benchmark::State& state)
{
    if (!usableDisplay(state)) {
        return;
    }
    switchTo(0);
    Sandbox sandbox;
    Demo demo(sandbox);
    // Started once, before timing, so only the switches are measured.
    if (const std::optional<QString> warning = QCoro::waitFor(demo.controller->start(granted()))) {
        state.SkipWithError(warning->toStdString().c_str());
        return;
    }
    std::vector<double> milliseconds;
    for (auto _ : state) {
        for (int i = 0; i < samples; ++i) {
            // Alternates 1, 2, 1, 2, so every switch changes the expected profile.
            const int desktop = 1 + i % 2;
            QElapsedTimer timer;
            timer.start();
            switchTo(desktop);
            // Polls the preferences file while letting queued events run for up to 1 ms per pass,
            // so work in this process can proceed; once 30,000 ms pass, the loop ends and the
            // sample is recorded at about that length.
            while (!profileApplied(sandbox.preferences(), desktop) && timer.elapsed() < 30000) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            }
            milliseconds.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        }
        state.SetIterationTime(std::accumulate(milliseconds.begin(), milliseconds.end(), 0.0) / 1000.0);
    }
    // After the samples, the demo is stopped and the display goes back to desktop 0.
    QCoro::waitFor(demo.controller->stop());
    switchTo(0);
    report(state, milliseconds);
}
BENCHMARK(BM_SwitchUntilProfileApplied)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
