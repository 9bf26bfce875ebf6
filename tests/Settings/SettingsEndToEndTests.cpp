// Starts the built application with onboarding complete, under the test display's window manager
// and with a private home, opens Settings from the tray and drives the real window through the
// accessibility bus (finding and pressing controls by their accessible names) and the keyboard.
#include "AccessibilityBus.h"
#include "Configuration/UserDefaultsSettingsStore.h"
#include "PrivateApplicationHome.h"
#include "Support/UuidText.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QUuid>

#include <gtest/gtest.h>

#include <csignal>
#include <thread>
#include <sys/types.h>

using namespace Qt::StringLiterals;

namespace varnulo::test {
namespace {

using namespace std::chrono_literals;

// Builds one desktop entry in the form the configuration file stores. It gets a fresh random id, a
// space reference and last seen order both taken from the number, live availability, every
// built-in action set to do nothing, and no custom actions. For example, number 2 gives spaceUUID
// managed-space:2 and lastSeenGlobalOrder 2.
QJsonObject desktopJson(int number, const QString& name, const QString& mode)
{
    const QJsonObject nothing{{u"dockVisibility"_s, u"doNothing"_s}, {u"menuBarVisibility"_s, u"doNothing"_s},
                              {u"stageManager"_s, u"doNothing"_s},   {u"darkMode"_s, u"doNothing"_s},
                              {u"focus"_s, u"doNothing"_s}};
    return QJsonObject{
        {u"id"_s, QJsonObject{{u"rawValue"_s, uuidText(QUuid::createUuid())}}},
        {u"spaceUUID"_s, QJsonObject{{u"rawValue"_s, QStringLiteral("managed-space:%1").arg(number)}}},
        {u"lastSeenGlobalOrder"_s, number},
        {u"availability"_s, u"live"_s},
        {u"name"_s, name},
        {u"mode"_s, mode},
        {u"builtInActions"_s, nothing},
        {u"customActions"_s, QJsonArray()}};
}

// Each test launches a copy of the built binary inside a private home, writes its settings and
// configuration files there first, and drives it through the accessibility bus and the X tools.
// TearDown stops the process, so nothing carries over to the next test.
class SettingsEndToEndTests : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without an X display, or without either X tool, nothing can be driven, so the test is
        // skipped rather than failed.
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            GTEST_SKIP() << "no X display: run through tools/test, which starts Xvfb with icewm";
        }
        m_xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        m_wmctrl = QStandardPaths::findExecutable(QStringLiteral("wmctrl"));
        if (m_xdotool.isEmpty() || m_wmctrl.isEmpty()) {
            GTEST_SKIP() << "xdotool or wmctrl is missing (tools/install-deps installs them)";
        }
        // The bus connection and the private home are hard requirements: the test stops here
        // without them.
        ASSERT_TRUE(m_bus.connect()) << m_bus.lastError().toStdString()
                                     << " (tools/install-deps installs at-spi2-core)";
        ASSERT_TRUE(m_home.isValid());
        prepareApplicationCopy();
        // Puts the window manager on its first desktop before every test, so tests that switch
        // desktops start from a known place.
        QProcess::execute(m_wmctrl, {QStringLiteral("-s"), QStringLiteral("0")});
    }

    void TearDown() override
    {
        // The application is first asked to quit with SIGTERM and given 20 seconds. Only if it is
        // still running after that is it killed, and then given 5 more seconds.
        if (m_application && m_application->state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(m_application->processId()), SIGTERM);
            if (!m_application->waitForFinished(20000)) {
                m_application->kill();
                m_application->waitForFinished(5000);
            }
        }
    }

    void prepareApplicationCopy()
    {
        // The binary is copied into the private home's bin folder, and start() launches it from
        // there.
        const QDir built(QCoreApplication::applicationDirPath());
        const QDir bin(m_home.path(QStringLiteral("bin")));
        ASSERT_TRUE(QFile::copy(built.filePath(QStringLiteral("varnulo")), bin.filePath(QStringLiteral("varnulo"))));
        ASSERT_TRUE(m_home.linkStandIns(m_home.path(QStringLiteral("state/SimulatedPreferences.json")),
                                        m_home.path(QStringLiteral("data/Shortcuts"))));
    }

    QString configurationPath() const { return m_home.path(QStringLiteral("data/Varnulo/configuration.json")); }

    QJsonObject configuration() const
    {
        QFile file(configurationPath());
        // The file is read afresh on every call. A missing or unreadable file gives an empty
        // object, so polling lambdas may call this before the first save.
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
    }

    static QStringList desktopNames(const QJsonObject& configuration)
    {
        // Names come in file order; a configuration without a desktops array gives an empty list.
        QStringList names;
        for (const QJsonValue desktop : configuration.value(u"desktops"_s).toArray()) {
            names.append(desktop.toObject().value(u"name"_s).toString());
        }
        return names;
    }

    static void writeConfiguration(const QString& path, const QJsonArray& desktops)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Always schema version 1, written in the indented form that toJson produces by default.
        const QJsonObject document{{u"schemaVersion"_s, 1}, {u"desktops"_s, desktops}};
        ASSERT_GT(file.write(QJsonDocument(document).toJson()), 0);
        file.close();
        // Owner read and write only, the same permission the shell-action test expects on the file
        // the application saves.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    // Onboarding done, the custom actions shown, and the four desktops of the window manager known.
    void start(const QJsonArray& desktops = {desktopJson(1, u"Writing"_s, u"applySettings"_s),
                                             desktopJson(2, u"Code"_s, u"applySettings"_s),
                                             desktopJson(3, u"Mail"_s, u"doNothing"_s),
                                             desktopJson(4, u"Games"_s, u"doNothing"_s)})
    {
        {
            // The user settings are written through the application's own settings store. The
            // block ensures the QSettings is synced and destroyed before the process starts.
            QSettings settings(m_home.path(QStringLiteral("config/Varnulo/Varnulo.conf")), QSettings::IniFormat);
            UserSettings values;
            values.onboardingCompleted = true;
            values.crashReportingEnabled = false;
            values.advancedModeEnabled = true;
            UserDefaultsSettingsStore(&settings).saveSettings(values);
            settings.sync();
        }
        writeConfiguration(configurationPath(), desktops);
        QProcessEnvironment environment = m_home.environment();
        // Forces Qt's accessibility on, so the application registers on the bus even when no
        // assistive tool is running.
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        m_application = std::make_unique<QProcess>();
        m_application->setProcessEnvironment(environment);
        // The child's error output goes to the test's own, so application warnings appear in the
        // test log.
        m_application->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_application->start(m_home.path(QStringLiteral("bin/varnulo")), {});
        ASSERT_TRUE(m_application->waitForStarted(10000));
        // The application counts as started once it appears on the bus, within 30 seconds. The
        // same wait sets m_app, and every later lookup goes through it.
        ASSERT_TRUE(waitUntil([&] { return (m_app = m_bus.application(QStringLiteral("Varnulo"))).has_value(); }, 30s))
            << "the application appears on the accessibility bus";
    }

    QString run(const QString& program, const QStringList& arguments) const
    {
        QProcess process;
        process.start(program, arguments);
        // Runs a tool for at most 10 seconds and returns its trimmed standard output, which is
        // empty when the tool fails or finds nothing.
        process.waitForFinished(10000);
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

    QString visibleWindow(const QString& title) const
    {
        // The title is escaped and anchored, so only a window with exactly that title matches. Of
        // several matches the first id is taken, and an empty string means none was found.
        return run(m_xdotool, {u"search"_s, u"--onlyvisible"_s, u"--name"_s, QStringLiteral("^%1$").arg(QRegularExpression::escape(title))})
            .section(QLatin1Char('\n'), 0, 0);
    }

    int visibleApplicationWindows() const
    {
        const QString found = run(m_xdotool, {u"search"_s, u"--onlyvisible"_s, u"--classname"_s, u"varnulo"_s});
        // The tool prints one window id per line, so the line count is the number of visible
        // application windows. Empty output counts as zero rather than as one empty line.
        return found.isEmpty() ? 0 : static_cast<int>(found.split(u'\n').size());
    }

    // Menus are popups, which the accessibility bus does not list: they are driven with the keyboard
    // once they are on screen.
    void chooseInMenu(int windowsBefore, const QStringList& keys)
    {
        // A new visible window is taken to mean the menu is up. The keys then go in with a 50
        // millisecond gap between them, so the menu can follow each one.
        ASSERT_TRUE(waitUntil([&] { return visibleApplicationWindows() > windowsBefore; }, 10s)) << "the menu opens";
        QStringList arguments{u"key"_s, u"--delay"_s, u"50"_s};
        arguments.append(keys);
        QProcess::execute(m_xdotool, arguments);
    }

    // Clicks the tray icon and chooses "Open Settings" (its last item but one), as a user would.
    void openSettingsFromTray()
    {
        QString tray;
        ASSERT_TRUE(waitUntil([&] {
            // The first visible window of the application's class is the one clicked as the tray
            // icon.
            tray = run(m_xdotool, {u"search"_s, u"--onlyvisible"_s, u"--classname"_s, u"varnulo"_s}).section(u'\n', 0, 0);
            return !tray.isEmpty();
        }, 30s)) << "the tray icon is shown";
        // The icon may not take the first click while the tray is still embedding it.
        const int before = visibleApplicationWindows();
        bool opened = false;
        // Up to five clicks near the icon's corner, each with 5 seconds for a new window to
        // appear. The loop ends at the first click that opens the menu.
        for (int attempt = 0; attempt < 5 && !opened; ++attempt) {
            QProcess::execute(m_xdotool, {u"mousemove"_s, u"--window"_s, tray, u"4"_s, u"4"_s, u"click"_s, u"1"_s});
            opened = waitUntil([&] { return visibleApplicationWindows() > before; }, 5s);
        }
        ASSERT_TRUE(opened) << "the tray menu opens";
        // With nothing highlighted, the first Up reaches the last item and the second the one
        // above it, which Return then chooses.
        chooseInMenu(before, {u"Up"_s, u"Up"_s, u"Return"_s});
        // Success means the Settings window appears on the bus, not merely that the menu closed.
        ASSERT_TRUE(waitUntil([&] { return settingsWindow().has_value(); }, 30s));
    }

    // What is on screen, for failure messages: every visible window's title and every visible
    // accessible name of the application.
    std::string screenContents()
    {
        QStringList lines;
        for (const QString& window : run(m_xdotool, {u"search"_s, u"--onlyvisible"_s, u"--classname"_s, u"varnulo"_s}).split(u'\n')) {
            lines.append(QStringLiteral("window: ") + run(m_xdotool, {u"getwindowname"_s, window}));
        }
        // The callback records each non-empty name and always returns false, so it is used only to
        // visit nodes, not to pick any.
        m_bus.findAll(*m_app, [&](const AccessibleNode& node) {
            const QString name = m_bus.name(node);
            if (!name.isEmpty()) {
                lines.append(name);
            }
            return false;
        });
        return lines.join(u'\n').toStdString();
    }

    // Found by the window's accessible title; the result is empty until the window is on the bus.
    std::optional<AccessibleNode> settingsWindow() { return m_bus.window(*m_app, QStringLiteral("Varnulo Settings")); }

    std::optional<AccessibleNode> findInApplication(const QString& name)
    {
        return m_bus.find(*m_app, name);
    }

    std::optional<AccessibleNode> waitForControl(const QString& name, std::chrono::milliseconds timeout = 20s)
    {
        std::optional<AccessibleNode> node;
        // Returns the node found within the timeout, or an empty result. It does not fail the test
        // itself, so each caller asserts or expects on what it gets.
        waitUntil([&] { return (node = findInApplication(name)).has_value(); }, timeout);
        return node;
    }

    void press(const QString& name)
    {
        std::optional<AccessibleNode> node;
        // Waits up to 20 seconds for a pressable control with that name, then presses it through
        // the bus rather than with the mouse.
        waitUntil([&] { return (node = m_bus.findPressable(*m_app, name)).has_value(); }, 20s);
        ASSERT_TRUE(node) << "no visible control named " << name.toStdString();
        ASSERT_TRUE(m_bus.press(*node));
    }

    // Focuses the control through the bus, then types into its window with the keyboard.
    void typeInto(const QString& windowTitle, const QString& control, const QString& text)
    {
        std::optional<AccessibleNode> node;
        waitUntil([&] { return (node = m_bus.findEditable(*m_app, control)).has_value(); }, 20s);
        ASSERT_TRUE(node) << "no visible text field named " << control.toStdString();
        const QString window = visibleWindow(windowTitle);
        ASSERT_FALSE(window.isEmpty());
        // The window is activated first, so the keystrokes that follow go to it. The field must
        // also report focus before any key is sent.
        QProcess::execute(m_xdotool, {u"windowactivate"_s, u"--sync"_s, window});
        ASSERT_TRUE(m_bus.focus(*node));
        ASSERT_TRUE(waitUntil([&] { return m_bus.hasState(*node, AccessibilityBus::focusedState); }));
        // Select-all comes first, so the typed text replaces the field's content. An empty text
        // therefore leaves the whole content selected for the next key.
        QProcess::execute(m_xdotool, {u"key"_s, u"--clearmodifiers"_s, u"ctrl+a"_s});
        QProcess::execute(m_xdotool, {u"type"_s, u"--delay"_s, u"20"_s, u"--clearmodifiers"_s, text});
    }

    // Import Settings, the file typed into the open dialog, Import: the replace confirmation shows.
    void chooseImportFile(const QString& path)
    {
        press(QStringLiteral("Import Settings"));
        ASSERT_TRUE(waitUntil([&] { return !visibleWindow(QStringLiteral("Import Varnulo Configuration")).isEmpty(); }, 20s));
        typeInto(QStringLiteral("Import Varnulo Configuration"), QStringLiteral("File name:"), path);
        press(QStringLiteral("Import"));
        // If the confirmation window does not appear in time, the failure message lists what is on
        // screen.
        ASSERT_TRUE(waitUntil([&] { return !visibleWindow(QStringLiteral("Replace Varnulo Settings?")).isEmpty(); }, 20s))
            << screenContents();
    }

    // The Spaces pane of the current desktop (selected at start), where a shell action is added.
    void startWithANewShellAction()
    {
        start();
        openSettingsFromTray();
        press(QStringLiteral("Spaces"));
        ASSERT_TRUE(waitForControl(QStringLiteral("When I enter this Space...")));
        // The trigger text shows the Spaces pane has loaded. The window count is taken before Add
        // Automation is pressed, so the menu's window can be told apart from those already open.
        const int windows = visibleApplicationWindows();
        press(QStringLiteral("Add Automation"));
        chooseInMenu(windows, {u"Return"_s}); // u"Shell Command"_s, the first item, highlighted as the menu opens
    }

    QString m_xdotool;
    QString m_wmctrl;
    AccessibilityBus m_bus;
    // The private home is created with these three folders. The configuration file, the user
    // settings file and the exported and imported files all sit inside them.
    test::PrivateApplicationHome m_home{
        {QStringLiteral("config/Varnulo"), QStringLiteral("data/Varnulo"), QStringLiteral("files")}};
    std::unique_ptr<QProcess> m_application;
    // The application's root node on the bus, set by start().
    std::optional<AccessibleNode> m_app;
};

TEST_F(SettingsEndToEndTests, AddedShellActionIsTypedRunAndSaved)
{
    startWithANewShellAction();
    // Adding the automation writes the configuration at once, so the first desktop must hold
    // exactly one action before the details are opened.
    ASSERT_TRUE(waitUntil([&] {
        const QJsonArray actions = configuration().value(u"desktops"_s).toArray().at(0).toObject().value(u"customActions"_s).toArray();
        return actions.size() == 1;
    })) << "adding saves the new action";
    press(QStringLiteral("Show details"));

    // One line goes to standard output and one to standard error, so both streams must show up
    // after Run.
    const QString command = QStringLiteral("echo typed-by-e2e; echo second >&2");
    typeInto(QStringLiteral("Varnulo Settings"), QStringLiteral("Command"), command);
    const std::optional<AccessibleNode> editor = m_bus.findEditable(*m_app, QStringLiteral("Command"));
    ASSERT_TRUE(editor);
    // The editor's text is read over the bus and compared against the whole command, which shows
    // no keystroke was lost.
    EXPECT_TRUE(waitUntil([&] { return m_bus.text(*editor) == command; })) << m_bus.text(*editor).toStdString();
    ASSERT_TRUE(waitUntil([&] {
        const QJsonObject action = configuration().value(u"desktops"_s).toArray().at(0).toObject().value(u"customActions"_s)
                                       .toArray().at(0).toObject();
        return action.value(u"command"_s).toString() == command;
    })) << "every keystroke saves; the last one holds the whole command";

    press(QStringLiteral("Run"));
    // Each output line is shown with its stream's prefix; the 30 seconds allow time for the
    // command to run.
    EXPECT_TRUE(waitForControl(QStringLiteral("stdout: typed-by-e2e"), 30s)) << "the run's output is shown";
    EXPECT_TRUE(waitForControl(QStringLiteral("stderr: second")));
    EXPECT_TRUE(waitForControl(QStringLiteral("Finished")));

    // The new action belongs to the first desktop, Writing, which is the one selected when the
    // pane opens.
    const QJsonObject saved = configuration().value(u"desktops"_s).toArray().at(0).toObject();
    EXPECT_EQ(saved.value(u"name"_s).toString(), QStringLiteral("Writing"));
    const QJsonObject action = saved.value(u"customActions"_s).toArray().at(0).toObject();
    EXPECT_EQ(action.value(u"type"_s).toString(), QStringLiteral("shellCommand"));
    EXPECT_EQ(action.value(u"name"_s).toString(), QStringLiteral("Shell command"));
    EXPECT_TRUE(action.value(u"isEnabled"_s).toBool());
    // Neither the group nor others may read the saved file.
    EXPECT_EQ(QFile::permissions(configurationPath()) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
}

TEST_F(SettingsEndToEndTests, ExportAndImportGoThroughTheRealDialogs)
{
    start();
    openSettingsFromTray();

    // Export: the save dialog takes a typed path.
    const QString exported = m_home.path(QStringLiteral("files/exported.json"));
    // The typed path lies in the private home's files folder, which exists because the home was
    // created with it.
    press(QStringLiteral("Export Settings"));
    ASSERT_TRUE(waitUntil([&] { return !visibleWindow(QStringLiteral("Export Varnulo Configuration")).isEmpty(); }, 20s));
    typeInto(QStringLiteral("Export Varnulo Configuration"), QStringLiteral("File name:"), exported);
    // The dialog's own button: a Return could go to the file name completer's list instead.
    press(QStringLiteral("Export"));
    // The file's existence signals the export finished. The status message then confirms it,
    // naming only the file, not the full path.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(exported); }, 20s));
    EXPECT_TRUE(waitForControl(QStringLiteral("Exported configuration to exported.json.")));
    {
        QFile file(exported);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The export holds the four desktops start() wrote, in the same order.
        EXPECT_EQ(desktopNames(QJsonDocument::fromJson(file.readAll()).object()),
                  (QStringList{u"Writing"_s, u"Code"_s, u"Mail"_s, u"Games"_s}));
    }

    // Import: another file, chosen in the open dialog, replaces the settings once confirmed.
    const QString incoming = m_home.path(QStringLiteral("files/incoming.json"));
    // Two new desktops with names the current configuration does not use, so the replacement can
    // be seen in the file.
    writeConfiguration(incoming, {desktopJson(1, u"Imported One"_s, u"applySettings"_s),
                                  desktopJson(2, u"Imported Two"_s, u"doNothing"_s)});
    chooseImportFile(incoming);
    ASSERT_FALSE(visibleWindow(QStringLiteral("Replace Varnulo Settings?")).isEmpty());
    EXPECT_EQ(desktopNames(configuration()), (QStringList{u"Writing"_s, u"Code"_s, u"Mail"_s, u"Games"_s}))
        << "nothing changes before the replacement is confirmed";
    press(QStringLiteral("Replace Settings"));
    // The file is read again until the imported names appear. On timeout the whole file is
    // printed.
    ASSERT_TRUE(waitUntil([&] { return desktopNames(configuration()).contains(QStringLiteral("Imported One")); }, 20s))
        << QJsonDocument(configuration()).toJson().toStdString();
    EXPECT_TRUE(desktopNames(configuration()).contains(QStringLiteral("Imported Two")));
    // With Writing gone, the import shows it replaced the desktops rather than adding to them.
    EXPECT_FALSE(desktopNames(configuration()).contains(QStringLiteral("Writing")));
    EXPECT_TRUE(waitForControl(QStringLiteral("Imported incoming.json.")));
}

// Quitting with the Timeout field focused. Untouched, the file keeps its bytes: a timeout of
// 1234.5678901234 is not rewritten as some shorter form the field showed. With one digit typed and
// never entered, the file holds exactly that digit more.
TEST_F(SettingsEndToEndTests, QuittingFromTheTimeoutFieldStoresOnlyWhatWasTyped)
{
    // Raw bytes of the saved file, so the untouched case can be compared byte for byte rather than
    // by parsed value.
    const auto contents = [&] {
        QFile file(configurationPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const auto timeout = [&] {
        return configuration().value(u"desktops"_s).toArray().at(0).toObject().value(u"customActions"_s).toArray().at(0)
            .toObject().value(u"timeoutSeconds"_s).toDouble();
    };
    // Both cases run in one test. Each one writes a fresh configuration file and launches a new
    // process, because start() replaces m_application.
    for (const bool typing : {false, true}) {
        SCOPED_TRACE(typing ? "one digit typed" : "untouched");
        QJsonObject first = desktopJson(1, u"Writing"_s, u"applySettings"_s);
        // The first desktop gets one shell action whose timeout has more digits than a shorter
        // display form would keep.
        first.insert(u"customActions"_s,
                     QJsonArray{QJsonObject{{u"id"_s, uuidText(QUuid::createUuid())}, {u"name"_s, u"Build"_s}, {u"isEnabled"_s, true},
                                            {u"type"_s, u"shellCommand"_s}, {u"command"_s, u"make"_s},
                                            {u"timeoutSeconds"_s, 1234.5678901234}, {u"environment"_s, QJsonArray()},
                                            {u"runCondition"_s, u"always"_s}}});
        start({first, desktopJson(2, u"Code"_s, u"applySettings"_s), desktopJson(3, u"Mail"_s, u"doNothing"_s),
               desktopJson(4, u"Games"_s, u"doNothing"_s)});
        openSettingsFromTray();
        press(QStringLiteral("Spaces"));
        ASSERT_TRUE(waitForControl(QStringLiteral("When I enter this Space...")));
        press(QStringLiteral("Show details"));
        std::optional<AccessibleNode> field;
        ASSERT_TRUE(waitUntil([&] { return (field = m_bus.findNumberField(*m_app, QStringLiteral("Timeout"))).has_value(); }, 20s));
        // The field must show the stored value in full before anything else is checked.
        ASSERT_TRUE(waitUntil([&] { return m_bus.text(*field) == u"1234.5678901234"_s; })) << m_bus.text(*field).toStdString();
        // The captures of an opened window have saved what they reconcile.
        QByteArray before;
        // Two reads half a second apart must be non-empty and equal. This waits until the saves
        // made by the opened window have settled, so before holds the file as the window left it.
        ASSERT_TRUE(waitUntil([&] {
            const QByteArray now = contents();
            std::this_thread::sleep_for(500ms);
            before = contents();
            return !before.isEmpty() && now == before;
        }, 20s));
        // The Settings window is raised and the field focused through the bus, so the quit comes
        // while the field holds focus.
        QProcess::execute(m_xdotool, {u"windowactivate"_s, u"--sync"_s, visibleWindow(QStringLiteral("Varnulo Settings"))});
        ASSERT_TRUE(m_bus.focus(*field));
        ASSERT_TRUE(waitUntil([&] { return m_bus.hasState(*field, AccessibilityBus::focusedState); }));
        if (typing) {
            // End puts the cursor after the last digit, so the typed 7 becomes an extra decimal:
            // 1234.5678901234 turns into 1234.56789012347.
            QProcess::execute(m_xdotool, {u"key"_s, u"--clearmodifiers"_s, u"End"_s});
            QProcess::execute(m_xdotool, {u"type"_s, u"--clearmodifiers"_s, u"7"_s});
            ASSERT_TRUE(waitUntil([&] { return m_bus.text(*field) == u"1234.56789012347"_s; })) << m_bus.text(*field).toStdString();
        }
        ::kill(static_cast<pid_t>(m_application->processId()), SIGTERM);
        // SIGTERM lets the application quit on its own, and it must do so within 20 seconds.
        // TearDown then finds nothing left running.
        ASSERT_TRUE(m_application->waitForFinished(20000));
        if (typing) {
            // The digit was never confirmed with Return, yet quitting stored it.
            EXPECT_EQ(timeout(), 1234.56789012347) << "the digit typed before quitting is kept";
        } else {
            EXPECT_EQ(contents(), before) << "nothing typed, nothing written";
            EXPECT_EQ(timeout(), 1234.5678901234);
        }
    }
}

// Select all and Delete in the command field: the store refuses the empty command and the alert
// says so. After OK, what is typed is saved exactly, not spliced into the old command.
TEST_F(SettingsEndToEndTests, ClearingAndRetypingTheCommandSavesExactlyTheNewCommand)
{
    startWithANewShellAction();
    const auto savedCommand = [&] {
        return configuration().value(u"desktops"_s).toArray().at(0).toObject().value(u"customActions"_s).toArray().at(0)
            .toObject().value(u"command"_s).toString();
    };
    // The new action is saved with a non-empty default command before anything is typed, and that
    // value must survive the refusal.
    ASSERT_TRUE(waitUntil([&] { return !savedCommand().isEmpty(); }));
    const QString before = savedCommand();
    press(QStringLiteral("Show details"));

    // An empty text leaves only the select-all, so the Delete that follows clears the whole
    // command in one edit.
    typeInto(QStringLiteral("Varnulo Settings"), QStringLiteral("Command"), QString());
    QProcess::execute(m_xdotool, {u"key"_s, u"--clearmodifiers"_s, u"Delete"_s});
    // The full alert text, including the store's reason for refusing, must appear on the bus
    // within 20 seconds; otherwise the screen contents are printed.
    ASSERT_TRUE(waitUntil([&] { return findInApplication(QStringLiteral("Custom action could not be saved: Invalid "
                                                                        "configuration: Custom action commands cannot "
                                                                        "be empty.")).has_value(); }, 20s))
        << screenContents();
    press(QStringLiteral("OK"));
    const std::optional<AccessibleNode> editor = m_bus.findEditable(*m_app, QStringLiteral("Command"));
    ASSERT_TRUE(editor);
    // After OK the editor regains focus, so the keys typed next go into it without any refocusing.
    ASSERT_TRUE(waitUntil([&] { return m_bus.hasState(*editor, AccessibilityBus::focusedState); }, 20s))
        << "the field being typed in has the focus again";
    EXPECT_EQ(m_bus.text(*editor), QString()) << "the refusal leaves the field as the user left it";
    EXPECT_EQ(savedCommand(), before);

    // Typed straight into the emptied field. The saved command must become exactly this text, with
    // no part of the old default left.
    QProcess::execute(m_xdotool, {u"type"_s, u"--delay"_s, u"20"_s, u"--clearmodifiers"_s, u"ls -la"_s});
    EXPECT_TRUE(waitUntil([&] { return savedCommand() == QStringLiteral("ls -la"); }, 20s)) << savedCommand().toStdString();
    EXPECT_EQ(m_bus.text(*editor), QStringLiteral("ls -la"));
}

// An assistive tool sets the Space name's whole text over the accessibility bus: the file and the
// list take it as if it was typed. The bridge answers every set as done, so a text past the field's
// bound is stored whole too; the field then shows it cut and read only, and offers no more sets.
TEST_F(SettingsEndToEndTests, ASpaceNameSetOverTheAccessibilityBusIsStoredAsSet)
{
    start();
    openSettingsFromTray();
    press(QStringLiteral("Spaces"));
    std::optional<AccessibleNode> field;
    // This wait is not asserted itself; the assertion on the next line reports the screen if the
    // field never appeared.
    waitUntil([&] { return (field = m_bus.findEditable(*m_app, QStringLiteral("Space name"))).has_value(); }, 20s);
    ASSERT_TRUE(field) << screenContents();
    const QString before = desktopNames(configuration()).value(0);
    // The field starts with the first desktop's saved name, since that desktop is selected when
    // the pane opens.
    ASSERT_EQ(m_bus.text(*field), before);

    // The new name contains the control character U+202E, and it must reach both the file and the
    // field unchanged.
    ASSERT_TRUE(m_bus.setTextContents(*field, QStringLiteral("Dictated \u202Ename")));
    EXPECT_TRUE(waitUntil([&] { return desktopNames(configuration()).value(0) == QStringLiteral("Dictated \u202Ename"); }, 20s))
        << desktopNames(configuration()).join(u',').toStdString();
    EXPECT_EQ(m_bus.text(*field), QStringLiteral("Dictated \u202Ename"));

    // 100,001 characters; the bridge reports this set as done too.
    const QString tooLong(100001, QLatin1Char('x'));
    ASSERT_TRUE(m_bus.setTextContents(*field, tooLong));
    EXPECT_TRUE(waitUntil([&] { return desktopNames(configuration()).value(0) == tooLong; }, 20s));
    // The field then shows the first 1000 characters followed by an ellipsis, while the file keeps
    // all 100,001.
    EXPECT_TRUE(waitUntil([&] { return m_bus.text(*field) == QString(1000, QLatin1Char('x')) + QStringLiteral("\u2026"); }, 20s))
        << m_bus.text(*field).size();
    // The field becomes read only, and the bus shows this by the field no longer offering the
    // EditableText interface.
    EXPECT_FALSE(m_bus.interfaces(*field).contains(QStringLiteral("org.a11y.atspi.EditableText")));
}

// A crafted file: its name and an action's name look like markup, one command is a very long line,
// another runs `date` from a PATH that leads to a folder of its own. The confirmation comes up
// without laying the long line out, and lists every command that would run with where and how.
TEST_F(SettingsEndToEndTests, ACraftedImportIsConfirmedAtOnceWithEveryCommandVisible)
{
    start();
    openSettingsFromTray();
    // The file name contains a markup tag, and the confirmation must show it as plain text.
    const QString incoming = m_home.path(QStringLiteral("files/<b>team.json"));
    QJsonObject desktop = desktopJson(1, u"Imported"_s, u"applySettings"_s);
    const auto actionJson = [](const QString& name, const QString& command) {
        // Action ids here are upper-case UUIDs without braces.
        return QJsonObject{{u"id"_s, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()},
                           {u"name"_s, name},
                           {u"isEnabled"_s, true},
                           {u"type"_s, u"shellCommand"_s},
                           {u"command"_s, command},
                           {u"environment"_s, QJsonArray()},
                           {u"runCondition"_s, u"always"_s}};
    };
    // This action's name starts like the end of an HTML comment, and the other action's name ends
    // like its start. Read as markup, they would hide the text between them.
    QJsonObject note = actionJson(QStringLiteral("-->Note"), QStringLiteral("date"));
    note.insert(u"workingDirectory"_s, u"/tmp/drop"_s);
    // The action's PATH lists its own working folder first, and the confirmation must show this
    // setting in full.
    note.insert(u"environment"_s, QJsonArray{QJsonObject{{u"id"_s, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()},
                                                         {u"key"_s, u"PATH"_s},
                                                         {u"value"_s, u"/tmp/drop:/usr/bin:/bin"_s}}});
    // The first action's command is echo followed by 1,048,576 x characters on a single line.
    desktop.insert(u"customActions"_s, QJsonArray{actionJson(QStringLiteral("Tidy<!--"), QStringLiteral("echo ") + QString(1 << 20, QLatin1Char('x'))),
                                               note});
    writeConfiguration(incoming, {desktop});

    chooseImportFile(incoming);
    ASSERT_FALSE(visibleWindow(QStringLiteral("Replace Varnulo Settings?")).isEmpty());
    const std::optional<AccessibleNode> list = waitForControl(QStringLiteral("Custom actions that will run"));
    ASSERT_TRUE(list) << screenContents();
    const QString listed = m_bus.text(*list);
    // Only the start of the long command is checked. The list as a whole must stay under 2000
    // characters, so the long line is not shown in full.
    EXPECT_TRUE(listed.contains(QStringLiteral("— Tidy<!-- (Shell command)\n    Command: echo xxx"))) << listed.left(400).toStdString();
    EXPECT_TRUE(listed.contains(QStringLiteral("— -->Note (Shell command)\n    Working directory: /tmp/drop\n"
                                               "    Environment: PATH=/tmp/drop:/usr/bin:/bin\n    Command: date")))
        << listed.toStdString();
    EXPECT_LT(listed.size(), 2000);
    // The summary counts one desktop, one set to apply settings and two actions, and shows the
    // markup in the file name as literal text.
    EXPECT_TRUE(findInApplication(QStringLiteral("Import <b>team.json? This replaces all current Varnulo settings with 1 "
                                                 "Desktop configurations, 1 configured to apply settings, and 2 custom "
                                                 "actions.")).has_value())
        << screenContents();
    // Cancelling leaves the original configuration in place, so Writing is still in the file.
    press(QStringLiteral("Cancel"));
    EXPECT_TRUE(desktopNames(configuration()).contains(QStringLiteral("Writing")));
}

// Switching desktops while the window is open: the window follows (Preview Space now says why it
// cannot run for the desktop still selected).
TEST_F(SettingsEndToEndTests, ADesktopSwitchWhileTheWindowIsOpenMovesTheCurrentMark)
{
    start();
    openSettingsFromTray();
    press(QStringLiteral("Spaces"));
    ASSERT_TRUE(waitForControl(QStringLiteral("When I enter this Space...")));
    // This message appears when the selected desktop is not the current one, so its presence shows
    // which desktop the window takes as current.
    const QString notCurrent = QStringLiteral("Select the current Desktop to apply its rules.");
    EXPECT_FALSE(findInApplication(notCurrent).has_value()) << "the selected desktop is the current one";
    // Switching to the second desktop makes the selected first desktop non-current, so the message
    // appears; switching back must remove it.
    QProcess::execute(m_wmctrl, {QStringLiteral("-s"), QStringLiteral("1")});
    EXPECT_TRUE(waitForControl(notCurrent, 30s).has_value()) << screenContents();
    QProcess::execute(m_wmctrl, {QStringLiteral("-s"), QStringLiteral("0")});
    EXPECT_TRUE(waitUntil([&] { return !findInApplication(notCurrent).has_value(); }, 30s)) << screenContents();
}

// Two desktops hold the current Space. The one the window marks current and opens on is the one
// whose rules Preview Space runs: its own action writes the file, not the other desktop's.
TEST_F(SettingsEndToEndTests, PreviewSpaceOnTheDesktopMarkedCurrentRunsThatDesktopsOwnAction)
{
    // Each desktop's action writes its own name into this file, so the file's content tells which
    // action ran.
    const QString marker = m_home.path(QStringLiteral("files/ran.txt"));
    // Every desktop built here comes from desktopJson(1, ...), so all of them share
    // managed-space:1.
    const auto withAction = [&](const QString& name) {
        QJsonObject desktop = desktopJson(1, name, u"applySettings"_s);
        desktop.insert(u"customActions"_s,
                       QJsonArray{QJsonObject{{u"id"_s, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()},
                                              {u"name"_s, u"Mark"_s},
                                              {u"isEnabled"_s, true},
                                              {u"type"_s, u"shellCommand"_s},
                                              {u"command"_s, QStringLiteral("printf %1 > '%2'").arg(name, marker)},
                                              {u"environment"_s, QJsonArray()},
                                              {u"runCondition"_s, u"always"_s}}});
        return desktop;
    };
    // Earlier and Later both point at Space 1, with Later listed second; a third desktop takes
    // Space 2.
    start({withAction(u"Earlier"_s), withAction(u"Later"_s), desktopJson(2, u"Code"_s, u"doNothing"_s)});
    openSettingsFromTray();
    press(QStringLiteral("Spaces"));
    ASSERT_TRUE(waitForControl(QStringLiteral("When I enter this Space...")));
    std::optional<AccessibleNode> name;
    // Waits until the Space name field exists and has text, which tells which of the two desktops
    // the window opened on.
    ASSERT_TRUE(waitUntil([&] { return (name = m_bus.findEditable(*m_app, QStringLiteral("Space name"))).has_value()
                                       && !m_bus.text(*name).isEmpty(); }));
    const QString marked = m_bus.text(*name);
    ASSERT_TRUE(marked == QStringLiteral("Earlier") || marked == QStringLiteral("Later")) << marked.toStdString();
    EXPECT_EQ(marked, QStringLiteral("Later")) << "the desktop the scheduler uses for the Space";

    // Preview Space is offered once the Space monitor runs. The shell creates the file before
    // printf writes to it: the run counts once the file holds text.
    bool ran = false;
    // Up to six presses, each with 10 seconds for text to appear in the file. The size stays zero
    // while the shell has created the file but printf has not yet written to it.
    for (int attempt = 0; attempt < 6 && !ran; ++attempt) {
        press(QStringLiteral("Preview Space"));
        ran = waitUntil([&] { return QFileInfo(marker).size() > 0; }, 10s);
    }
    ASSERT_TRUE(ran) << screenContents();
    QFile file(marker);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file holds the name of the desktop the window shows, so that desktop's action is the one
    // that ran.
    EXPECT_EQ(QString::fromUtf8(file.readAll()), marked) << "Preview Space ran the rules of the desktop the window shows";
}

// Open Settings while the window is open on another desktop: it comes to the desktop the user is on.
TEST_F(SettingsEndToEndTests, OpenSettingsBringsTheWindowToTheCurrentDesktop)
{
    start();
    openSettingsFromTray();
    const QString window = visibleWindow(QStringLiteral("Varnulo Settings"));
    ASSERT_FALSE(window.isEmpty());
    // Desktops are numbered from 0 here, so the window first opens on the first desktop.
    EXPECT_EQ(run(m_xdotool, {u"get_desktop_for_window"_s, window}), QStringLiteral("0"));
    // Moves to the third desktop, leaving the Settings window behind on the first.
    QProcess::execute(m_wmctrl, {QStringLiteral("-s"), QStringLiteral("2")});
    ASSERT_TRUE(waitUntil([&] { return run(m_xdotool, {u"get_desktop"_s}) == QStringLiteral("2"); }));
    // Opening Settings again from the tray must put the window on desktop 2, the one now current.
    openSettingsFromTray();
    EXPECT_TRUE(waitUntil([&] {
        const QString shown = visibleWindow(QStringLiteral("Varnulo Settings"));
        return !shown.isEmpty() && run(m_xdotool, {u"get_desktop_for_window"_s, shown}) == QStringLiteral("2");
    }, 20s)) << run(m_wmctrl, {QStringLiteral("-l")}).toStdString();
}

} // namespace
} // namespace varnulo::test
