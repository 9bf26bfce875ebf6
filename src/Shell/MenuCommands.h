#pragma once

#include "App/StatusItem.h"
#include "App/SymbolImageProviding.h"
#include "Shell/AutomationMachinery.h"
#include "Shell/DesktopMonitorLoop.h"
#include "Shell/ShellStores.h"
#include "Shell/WindowRouter.h"
#include "Shell/WindowShortcuts.h"

#include <QCoroTask>
#include <QObject>

#include <functional>
#include <memory>

namespace varnulo {

// The commands of the status menu and of the window shortcuts. At launch it builds the status
// menu with its six handlers, each holding these commands weakly, and hands the menu to the
// monitor loop, which keeps its status; the commands refresh that status and start the monitor
// through the loop, and open windows through the window router. Main thread only.
class MenuCommands final : public QObject {
    Q_OBJECT
public:
    MenuCommands(std::function<std::unique_ptr<StatusItem>()> makeStatusItem, std::shared_ptr<SymbolImageProviding> symbolImages,
                 ShellStores stores, const AutomationMachinery& machinery, DesktopMonitorLoop& loop, WindowRouter& windows);
    ~MenuCommands() override;

    void installStatusMenu();
    // Ctrl+, and Ctrl+Q in every window of the application.
    void installWindowShortcuts();

    void preferencesMenuItemClicked();
    void refreshInventoryFromMenu();
    QCoro::Task<> applyCurrentDesktopFromMenu();
    QCoro::Task<> toggleAutomationPaused();
    QCoro::Task<> routeSettingsRequest();
    QCoro::Task<> refreshStatusOnMenuOpen();

private:
    std::function<std::unique_ptr<StatusItem>()> m_makeStatusItem;
    std::shared_ptr<SymbolImageProviding> m_symbolImages;
    ShellStores m_stores;
    const AutomationMachinery& m_machinery;
    DesktopMonitorLoop& m_loop;
    WindowRouter& m_windows;
    std::unique_ptr<WindowShortcuts> m_windowShortcuts;
};

} // namespace varnulo
