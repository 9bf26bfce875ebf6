// The settings window over 50 desktops x 10 custom actions and the real configuration store in a
// temporary folder: opening it until its first paint with the desktops loaded, the resident memory
// once it is open, and the main-thread time of one keystroke in a command editor. Then expanding
// the editor of an action whose command is one long line, and pasting such a line into an editor,
// beside a plain text editor that lays the same line out whole (what the command editor was before
// it showed long lines in blocks). Last, a keystroke in a line field and showing a long stored text
// in one.
#include "SettingsBenchConfiguration.h"

#include "Configuration/ConfigurationStore.h"
#include "Settings/CustomActionEditor.h"
#include "Settings/PreviewConfigurationStore.h"
#include "Settings/PreviewInventorySource.h"
#include "Settings/PreviewPermissionProvider.h"
#include "Settings/PreviewPermissionRequester.h"
#include "Settings/PreviewUserSettingsStore.h"
#include "Settings/SettingsNavigationState.h"
#include "Settings/SettingsRootView.h"
#include "Settings/SettingsTextField.h"
#include "Settings/SettingsViewModel.h"
#include "Settings/SettingsWindowController.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QTimer>
#include <QFile>
#include <QKeyEvent>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <ctime>

using namespace varnulo;
using varnulo::bench::configurationOf;
using varnulo::bench::snapshotFor;

namespace {

constexpr int desktopCount = 50;
constexpr int actionsPerDesktop = 10;

double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double residentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
        }
    }
    return 0;
}

// The real store, counting updates that have come back, so a keystroke can be followed until the
// window has adopted the store's answer.
class CountingStore final : public ConfigurationStoring {
public:
    explicit CountingStore(std::shared_ptr<ConfigurationStore> store) : m_store(std::move(store)) {}

    QCoro::Task<AppConfiguration> loadConfiguration() override { return m_store->loadConfiguration(); }
    QCoro::Task<> saveConfiguration(AppConfiguration configuration) override
    {
        return m_store->saveConfiguration(std::move(configuration));
    }
    QCoro::Task<AppConfiguration> updateConfiguration(std::function<void(AppConfiguration&)> transform) override
    {
        ++started;
        AppConfiguration updated = co_await m_store->updateConfiguration(std::move(transform));
        ++finished;
        co_return updated;
    }
    QCoro::Task<AppConfiguration> previewImport(QByteArray data) override { return m_store->previewImport(std::move(data)); }
    QCoro::Task<QByteArray> exportConfiguration() override { return m_store->exportConfiguration(); }
    QCoro::Task<AppConfiguration> importConfiguration(QByteArray data) override
    {
        return m_store->importConfiguration(std::move(data));
    }

    int started = 0;
    int finished = 0;

private:
    std::shared_ptr<ConfigurationStore> m_store;
};

// Notes the first paint of the window and the first one after the view model holds every desktop.
class PaintWatcher final : public QObject {
public:
    PaintWatcher(QWidget* window, const SettingsViewModel* model) : m_window(window), m_model(model)
    {
        qApp->installEventFilter(this);
    }
    ~PaintWatcher() override { qApp->removeEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()
            && static_cast<QWidget*>(watched)->window() == m_window) {
            painted = true;
            loadedPaint = loadedPaint || m_model->configuration().desktops.size() == desktopCount;
        }
        return false;
    }

    bool painted = false;
    bool loadedPaint = false;

private:
    QWidget* m_window;
    const SettingsViewModel* m_model;
};

// One opened settings window with everything it needs.
struct OpenedWindow {
    explicit OpenedWindow(SettingsPane pane)
    {
        const AppConfiguration configuration = configurationOf(desktopCount, actionsPerDesktop);
        auto files = std::make_shared<ConfigurationStore>(folder.filePath(ConfigurationStore::configurationFileName),
                                                          folder.filePath(ConfigurationStore::backupFileName));
        { auto saving = files->saveConfiguration(configuration); }
        store = std::make_shared<CountingStore>(files);
        UserSettings settings;
        settings.onboardingCompleted = true;
        settings.advancedModeEnabled = true;
        model = std::make_shared<SettingsViewModel>(
            store, std::make_shared<PreviewUserSettingsStore>(settings),
            std::make_shared<PreviewInventorySource>(snapshotFor(configuration)),
            std::make_shared<PreviewPermissionProvider>(), std::make_shared<PreviewPermissionRequester>(), nullptr,
            nullptr, SettingsHandlers{});
        navigation = std::make_shared<SettingsNavigationState>();
        navigation->setSelectedPane(pane);
    }

    // The shell's Open Settings: build the window once, select the pane, show it.
    void open()
    {
        controller = std::make_unique<SettingsWindowController>(model, navigation);
        controller->showWindow();
    }

    QTemporaryDir folder;
    std::shared_ptr<CountingStore> store;
    std::shared_ptr<SettingsViewModel> model;
    std::shared_ptr<SettingsNavigationState> navigation;
    std::unique_ptr<SettingsWindowController> controller;
};

bool spinUntil(const std::function<bool()>& condition, int timeoutMilliseconds = 20000)
{
    QElapsedTimer timer;
    timer.start();
    // The thread sleeps until something happens: processEvents with a time limit never waits, and
    // its spinning would count as the main thread's work. The timer bounds each sleep.
    QTimer wake;
    wake.start(50);
    while (!condition()) {
        if (timer.elapsed() > timeoutMilliseconds) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// From the Open Settings command to the first paint that shows the loaded desktops (0: General,
// 1: Spaces with the current desktop's ten action editors). Each iteration builds a new window,
// as the first Open Settings of a process does.
void BM_OpenSettingsToFirstPaint(benchmark::State& state)
{
    const SettingsPane pane = state.range(0) == 0 ? SettingsPane::general : SettingsPane::spaces;
    double firstPaintTotal = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto window = std::make_unique<OpenedWindow>(pane);
        std::optional<PaintWatcher> watcher;
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        window->controller = std::make_unique<SettingsWindowController>(window->model, window->navigation);
        watcher.emplace(window->controller->window(), window->model.get());
        window->controller->showWindow();
        double firstPaint = -1;
        const bool loaded = spinUntil([&] {
            if (firstPaint < 0 && watcher->painted) {
                firstPaint = static_cast<double>(clock.nsecsElapsed()) / 1e6;
            }
            return watcher->loadedPaint;
        });
        state.PauseTiming();
        if (!loaded) {
            state.SkipWithError("the window never painted its loaded desktops");
            break;
        }
        firstPaintTotal += firstPaint;
        watcher.reset();
        window->controller->close();
        window.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["anyFirstPaintMs"] = benchmark::Counter(firstPaintTotal, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_OpenSettingsToFirstPaint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

// Resident memory of the process before and after the window opened on the Spaces pane.
void BM_ResidentMemoryAfterOpening(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        const double before = residentMiB();
        OpenedWindow window(SettingsPane::spaces);
        window.open();
        PaintWatcher watcher(window.controller->window(), window.model.get());
        window.controller->window()->update();
        if (!spinUntil([&] { return watcher.loadedPaint; })) {
            state.SkipWithError("the window never painted its loaded desktops");
            break;
        }
        const double after = residentMiB();
        state.counters["residentMiB"] = after;
        state.counters["openedWindowMiB"] = after - before;
        window.controller->close();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ResidentMemoryAfterOpening)->Iterations(1)->Unit(benchmark::kMillisecond);

// One keystroke in the command editor of an expanded action of the current desktop: main-thread
// CPU time from the key press until the window has adopted the store's answer (the file work on
// the store's thread is not counted; the wall time until then is the `wallMs` counter).
void BM_CommandEditorKeystroke(benchmark::State& state)
{
    OpenedWindow window(SettingsPane::spaces);
    window.open();
    if (!spinUntil([&] { return window.model->configuration().desktops.size() == desktopCount; })) {
        state.SkipWithError("the window never loaded");
        return;
    }
    QList<CustomActionEditor*> editors = window.controller->window()->findChildren<CustomActionEditor*>();
    CustomActionEditor* editor = nullptr;
    spinUntil([&] {
        editors = window.controller->window()->findChildren<CustomActionEditor*>();
        for (CustomActionEditor* candidate : editors) {
            if (candidate->isVisible()) {
                editor = candidate;
                return true;
            }
        }
        return false;
    });
    if (!editor) {
        state.SkipWithError("no action editor is shown");
        return;
    }
    editor->expandButton()->click();
    QPlainTextEdit* command = editor->commandEditor();
    command->setFocus();
    command->moveCursor(QTextCursor::End);
    QCoreApplication::processEvents();
    double wallTotal = 0;
    qint64 keystroke = 0;
    for (auto _ : state) {
        const QChar typed(char16_t(u'a' + keystroke++ % 26));
        const int expected = window.store->started + 1;
        QElapsedTimer clock;
        clock.start();
        const double cpuStart = threadSeconds();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A + static_cast<int>(typed.unicode() - u'a'), Qt::NoModifier, typed);
        QKeyEvent release(QEvent::KeyRelease, press.key(), Qt::NoModifier, typed);
        QApplication::sendEvent(command, &press);
        QApplication::sendEvent(command, &release);
        const bool adopted = spinUntil([&] { return window.store->started >= expected && window.store->finished == window.store->started; });
        QCoreApplication::sendPostedEvents();
        const double cpu = threadSeconds() - cpuStart;
        wallTotal += static_cast<double>(clock.nsecsElapsed()) / 1e6;
        if (!adopted) {
            state.SkipWithError("the keystroke was never saved");
            break;
        }
        state.SetIterationTime(cpu);
        if (command->toPlainText().size() > 400) {
            state.PauseTiming();
            command->selectAll();
            QKeyEvent clear(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
            QApplication::sendEvent(command, &clear);
            spinUntil([&] { return window.store->finished == window.store->started; });
            state.ResumeTiming();
        }
    }
    const QString saved = window.model->selectedDesktop() ? window.model->selectedDesktop()->customActions.first().command
                                                          : QString();
    if (saved != command->toPlainText() && editor->action().id == window.model->selectedDesktop()->customActions.first().id) {
        state.SkipWithError("the editor and the saved command differ");
    }
    state.counters["wallMs"] = benchmark::Counter(wallTotal, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CommandEditorKeystroke)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

// One line of `length` characters without a blank, as a generated command is.
QString longCommand(qint64 length)
{
    QString command = QStringLiteral("echo ");
    while (command.size() < length) {
        command += QStringLiteral("0123456789abcdef");
    }
    command.truncate(length);
    return command;
}

// Main-thread CPU time from the click on the disclosure until the expanded card is drawn, for a
// command of one line of `range(0)` characters.
void BM_ExpandEditorWithLongCommand(benchmark::State& state)
{
    CustomActionConfiguration action = SettingsViewModel::newCustomAction(CustomActionType::shellCommand);
    action.name = QStringLiteral("Long");
    action.command = longCommand(state.range(0));
    AppConfiguration configuration = configurationOf(1, 0);
    configuration.desktops[0].customActions = {action};
    SettingsViewModel model(std::make_shared<PreviewConfigurationStore>(configuration),
                            std::make_shared<PreviewUserSettingsStore>(UserSettings{}),
                            std::make_shared<PreviewInventorySource>(snapshotFor(configuration)),
                            std::make_shared<PreviewPermissionProvider>(), std::make_shared<PreviewPermissionRequester>(),
                            nullptr, nullptr, SettingsHandlers{});
    for (auto _ : state) {
        state.PauseTiming();
        CustomActionEditor editor(&model, configuration.desktops[0].id);
        editor.setAction(action, false, false, false);
        editor.resize(700, 120);
        editor.show();
        QCoreApplication::processEvents();
        (void)editor.grab();
        state.ResumeTiming();
        const double cpuStart = threadSeconds();
        editor.expandButton()->click();
        QCoreApplication::processEvents();
        (void)editor.grab();
        state.SetIterationTime(threadSeconds() - cpuStart);
        state.PauseTiming();
        if (editor.commandEditor()->command() != action.command) {
            state.SkipWithError("the editor does not hold the command");
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ExpandEditorWithLongCommand)
    ->Arg(256 * 1024)
    ->Arg(1024 * 1024)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// Main-thread CPU time from Ctrl+V in the expanded editor of a short command until the card is
// drawn again, with one line of `range(0)` characters on the clipboard: the field cuts the line
// before its document lays anything out, so this costs what loading the command does.
void BM_PasteLongCommandIntoEditor(benchmark::State& state)
{
    CustomActionConfiguration action = SettingsViewModel::newCustomAction(CustomActionType::shellCommand);
    action.name = QStringLiteral("Paste");
    action.command = QStringLiteral("echo ");
    AppConfiguration configuration = configurationOf(1, 0);
    configuration.desktops[0].customActions = {action};
    const QString pasted = longCommand(state.range(0));
    QApplication::clipboard()->setText(pasted);
    for (auto _ : state) {
        state.PauseTiming();
        SettingsViewModel model(std::make_shared<PreviewConfigurationStore>(configuration),
                                std::make_shared<PreviewUserSettingsStore>(UserSettings{}),
                                std::make_shared<PreviewInventorySource>(snapshotFor(configuration)),
                                std::make_shared<PreviewPermissionProvider>(), std::make_shared<PreviewPermissionRequester>(),
                                nullptr, nullptr, SettingsHandlers{});
        CustomActionEditor editor(&model, configuration.desktops[0].id);
        editor.setAction(action, false, false, false);
        editor.resize(700, 400);
        editor.show();
        editor.expandButton()->click();
        CommandField* field = editor.commandEditor();
        field->setFocus();
        field->moveCursor(QTextCursor::End);
        QCoreApplication::processEvents();
        (void)editor.grab();
        state.ResumeTiming();
        const double cpuStart = threadSeconds();
        QKeyEvent paste(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
        QApplication::sendEvent(field, &paste);
        QCoreApplication::processEvents();
        (void)editor.grab();
        state.SetIterationTime(threadSeconds() - cpuStart);
        state.PauseTiming();
        if (field->command() != action.command + pasted) {
            state.SkipWithError("the editor does not hold the pasted command");
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PasteLongCommandIntoEditor)
    ->Arg(256 * 1024)
    ->Arg(1024 * 1024)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// The same line shown by a plain text editor, which lays out a block whole: the cost of expanding
// before. One iteration, since a mebibyte takes minutes.
void BM_ShowLongLineInPlainTextEditor(benchmark::State& state)
{
    const QString command = longCommand(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        QPlainTextEdit editor;
        editor.setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        editor.resize(600, 180);
        editor.setPlainText(command);
        state.ResumeTiming();
        const double cpuStart = threadSeconds();
        editor.show();
        QCoreApplication::processEvents();
        (void)editor.grab();
        state.SetIterationTime(threadSeconds() - cpuStart);
    }
}
BENCHMARK(BM_ShowLongLineInPlainTextEditor)
    ->Arg(256 * 1024)
    ->Arg(1024 * 1024)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// A line field holding a text of `length` characters: main-thread CPU time of one keystroke at its
// end, up to the length it edits in place.
void BM_LineFieldKeystroke(benchmark::State& state)
{
    SettingsTextField field(QStringLiteral("Name"), QStringLiteral("Name"));
    field.resize(400, 30);
    field.show();
    field.showStored(QString(state.range(0), u'n'));
    field.setFocus();
    field.end(false);
    QCoreApplication::processEvents();
    for (auto _ : state) {
        const double cpuStart = threadSeconds();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        QApplication::sendEvent(&field, &press);
        QKeyEvent erase(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
        QApplication::sendEvent(&field, &erase);
        QCoreApplication::processEvents();
        (void)field.grab();
        state.SetIterationTime((threadSeconds() - cpuStart) / 2);
    }
}
BENCHMARK(BM_LineFieldKeystroke)
    ->Arg(1000)
    ->Arg(40000)
    ->Arg(SettingsTextField::editableLength)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

// Showing a stored text in a line field, up to one of the 16 MiB a configuration file may hold:
// beyond the length the field edits, only its beginning is laid out.
void BM_LineFieldShowsStored(benchmark::State& state)
{
    const QString text(state.range(0), u'n');
    for (auto _ : state) {
        SettingsTextField field(QStringLiteral("Name"), QStringLiteral("Name"));
        field.resize(400, 30);
        field.show();
        const double cpuStart = threadSeconds();
        field.showStored(text);
        QCoreApplication::processEvents();
        (void)field.grab();
        state.SetIterationTime(threadSeconds() - cpuStart);
    }
}
BENCHMARK(BM_LineFieldShowsStored)
    ->Arg(SettingsTextField::editableLength)
    ->Arg(16 * 1024 * 1024)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
