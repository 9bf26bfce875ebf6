// The settings window's hot paths: one keystroke in a desktop's name field, saved through the view
// model and the real configuration store (50 desktops x 10 custom actions in a temporary folder),
// the desktop list of 200 desktops, and the marking of a name's direction controls.
#include "SettingsBenchConfiguration.h"

#include "Configuration/ConfigurationStore.h"
#include "Settings/PreviewConfigurationStore.h"
#include "Settings/PreviewInventorySource.h"
#include "Settings/PreviewPermissionProvider.h"
#include "Settings/PreviewPermissionRequester.h"
#include "Settings/PreviewUserSettingsStore.h"
#include "Settings/SettingsViewModel.h"
#include "Support/IsolatedText.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <benchmark/benchmark.h>

using namespace varnulo;
using varnulo::bench::configurationOf;
using varnulo::bench::snapshotFor;

namespace {

bool fileHolds(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.readAll().contains(text);
}

// A view model over the given store, with the design-time substitutes for everything else, loaded.
std::unique_ptr<SettingsViewModel> loadedModel(std::shared_ptr<ConfigurationStoring> store,
                                               const AppConfiguration& configuration)
{
    auto model = std::make_unique<SettingsViewModel>(
        std::move(store), std::make_shared<PreviewUserSettingsStore>(),
        std::make_shared<PreviewInventorySource>(snapshotFor(configuration)), std::make_shared<PreviewPermissionProvider>(),
        std::make_shared<PreviewPermissionRequester>(), nullptr, nullptr, SettingsHandlers{});
    QCoro::waitFor(model->load());
    return model;
}

// Main-thread time of one keystroke: the rename call until control returns to the event loop.
// The real store writes both files on its worker thread afterwards; outside the timing the
// benchmark waits for that and checks that both files hold the name, for every keystroke.
void BM_KeystrokeRename(benchmark::State& state)
{
    QTemporaryDir folder;
    const QString primary = folder.filePath(ConfigurationStore::configurationFileName);
    const QString backup = folder.filePath(ConfigurationStore::backupFileName);
    auto store = std::make_shared<ConfigurationStore>(primary, backup);
    const AppConfiguration configuration = configurationOf(50, 10);
    QCoro::waitFor(store->saveConfiguration(configuration));
    const std::unique_ptr<SettingsViewModel> model = loadedModel(store, configuration);
    const DesktopConfigurationID target = configuration.desktops.at(25).id;
    QString typed = QStringLiteral("Deep work ");
    qint64 keystroke = 0;
    for (auto _ : state) {
        typed.append(QChar(char16_t(u'a' + keystroke++ % 26)));
        auto task = model->renameDesktop(target, typed);
        benchmark::DoNotOptimize(task);
        state.PauseTiming();
        QCoro::waitFor(std::move(task));
        const QByteArray expected = "\"" + typed.toUtf8() + "\"";
        if (model->configuration().desktops.at(25).name != typed || !fileHolds(primary, expected)
            || !fileHolds(backup, expected)) {
            state.SkipWithError("the keystroke did not reach the window and both files");
            break;
        }
        if (typed.size() > 200) {
            typed = QStringLiteral("Deep work ");
        }
        state.ResumeTiming();
    }
}
// A fixed count: with the file work outside the timing, a time-based count would run for minutes.
BENCHMARK(BM_KeystrokeRename)->Iterations(60)->Unit(benchmark::kMillisecond);

// The view model's own share of a keystroke: the same rename over the in-memory store.
void BM_KeystrokeRenameInMemory(benchmark::State& state)
{
    const AppConfiguration configuration = configurationOf(50, 10);
    auto store = std::make_shared<PreviewConfigurationStore>(configuration);
    const std::unique_ptr<SettingsViewModel> model = loadedModel(store, configuration);
    const DesktopConfigurationID target = configuration.desktops.at(25).id;
    QString typed = QStringLiteral("Deep work ");
    qint64 keystroke = 0;
    for (auto _ : state) {
        typed.append(QChar(char16_t(u'a' + keystroke++ % 26)));
        auto task = model->renameDesktop(target, typed);
        benchmark::DoNotOptimize(task);
        if (typed.size() > 200) {
            typed = QStringLiteral("Deep work ");
        }
    }
    if (store->configuration().desktops.at(25).name != typed) {
        state.SkipWithError("the last keystroke did not reach the store");
    }
}
BENCHMARK(BM_KeystrokeRenameInMemory)->Unit(benchmark::kMicrosecond);

// The desktop list of 200 desktops, as the sidebar and the copy menu read it.
void BM_SidebarRows(benchmark::State& state)
{
    const AppConfiguration configuration = configurationOf(200, 0);
    auto store = std::make_shared<PreviewConfigurationStore>(configuration);
    const std::unique_ptr<SettingsViewModel> model = loadedModel(store, configuration);
    for (auto _ : state) {
        QList<DesktopSidebarRow> rows = model->sidebarRows();
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_SidebarRows)->Unit(benchmark::kMicrosecond);

// A name made of direction controls alone, with its controls marked as the list, the card titles and
// the import's list show them: linear in its length.
void BM_DirectionControlsMarked(benchmark::State& state)
{
    const QString name(state.range(0), QChar(0x202E));
    for (auto _ : state) {
        QString shown = IsolatedText::of(name);
        benchmark::DoNotOptimize(shown);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_DirectionControlsMarked)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond)->Complexity();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
