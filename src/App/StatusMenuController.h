/*
 * Declares the status-menu controller. The caller owns the public snapshot and calls updateStatus
 * or lets the menu-will-open handler refresh it; accessors expose the menu and its actions; the
 * static helpers compute the title, tooltip, active desktop summary and degraded message without
 * an instance.
 */
#pragma once

#include "App/MenuBarStatusSnapshot.h"
#include "App/StatusItem.h"
#include "App/SymbolImageProviding.h"
#include "Configuration/DesktopConfiguration.h"
#include "SpaceInventory/SpaceInventorySnapshot.h"

#include <QAction>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

namespace varnulo {

// Presents a MenuBarStatusSnapshot in the status item and its menu; every command goes back
// to the application through a handler.
class StatusMenuController : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void()>;

    // Number and optional custom name of the desktop shown on the menu-bar display; the name is
    // nullopt when it is a default one.
    struct ActiveDesktopSummary {
        qint64 number = 0;
        std::optional<QString> name;
        friend bool operator==(const ActiveDesktopSummary&, const ActiveDesktopSummary&) = default;
    };

    // Symbol names tried in order for the status icon; the first one the image provider returns is
    // used.
    static inline const QStringList statusSymbolNames{
        QStringLiteral("rectangle.fill.on.rectangle.angled.fill"),
        QStringLiteral("inset.filled.rectangle.on.rectangle"),
        QStringLiteral("rectangle.on.rectangle.badge.gearshape"),
        QStringLiteral("rectangle.3.group.fill"),
        QStringLiteral("desktopcomputer"),
    };

    // The status item must not be null; any handler may be empty. The menu is built and the
    // default snapshot shown before the constructor returns.
    StatusMenuController(std::unique_ptr<StatusItem> statusItem, std::shared_ptr<SymbolImageProviding> images,
                         Handler refreshInventoryHandler, Handler applyCurrentDesktopHandler,
                         Handler toggleAutomationPausedHandler, Handler openSettingsHandler,
                         Handler openDiagnosticsHandler, Handler menuWillOpenHandler);
    ~StatusMenuController() override;

    // Read by updateStatus; assign it, then call updateStatus, or change it in the menu-will-open
    // handler.
    MenuBarStatusSnapshot currentSnapshot;

    void updateStatus();

    // Action methods (the sender of the platform is not needed).
    void toggleAutomationPaused();
    void applyCurrentDesktopRules();
    void openSettings();
    void refreshDesktopInventory();
    void openDiagnostics();
    // Connected to the menu's aboutToShow: runs its handler, then updateStatus.
    void menuWillOpen();

    QMenu* menu() const { return m_menu.get(); }
    // Dereferences the owned item, which is set for the controller's whole life.
    StatusItem& statusItem() const { return *m_statusItem; }
    QAction* pauseAutomationItem() const { return m_pauseAutomationItem; }
    QAction* applyCurrentDesktopItem() const { return m_applyCurrentDesktopItem; }
    QAction* degradedStateItem() const { return m_degradedStateItem; }
    QAction* degradedStateSeparatorItem() const { return m_degradedStateSeparatorItem; }
    QAction* openSettingsItem() const { return m_openSettingsItem; }
    QAction* quitItem() const { return m_quitItem; }
    // The tooltip given to the apply item (QAction falls back to its text when it has none).
    const std::optional<QString>& applyCurrentDesktopItemToolTip() const { return m_applyToolTip; }

    // The name in both stands on one line with its direction controls shown, isolated and cut to
    // 100 characters.
    static QString statusTitle(const MenuBarStatusSnapshot& snapshot);
    // The same text also serves as the item's accessibility label.
    static QString statusToolTip(const MenuBarStatusSnapshot& snapshot);
    static std::optional<ActiveDesktopSummary> activeDesktopSummary(const QList<DesktopConfiguration>& desktops,
                                                                    const std::optional<SpaceInventorySnapshot>& inventory);
    static std::optional<QString> customDesktopName(qint64 number, const QString& name);
    static std::optional<QString> degradedMessage(const std::optional<SpaceInventorySnapshot>& inventory);

private:
    void installMenu();
    void configureStatusIcon();

    std::unique_ptr<StatusItem> m_statusItem;
    // Shared and possibly null; without it the item has no image.
    std::shared_ptr<SymbolImageProviding> m_images;
    Handler m_refreshInventoryHandler;
    Handler m_applyCurrentDesktopHandler;
    Handler m_toggleAutomationPausedHandler;
    Handler m_openSettingsHandler;
    Handler m_openDiagnosticsHandler;
    Handler m_menuWillOpenHandler;
    // The parentless menu, owned here and destroyed before m_statusItem because it is declared
    // after it.
    std::unique_ptr<QMenu> m_menu;
    // Actions owned by m_menu; updateStatus checks each pointer before use.
    QPointer<QAction> m_pauseAutomationItem;
    QPointer<QAction> m_applyCurrentDesktopItem;
    QPointer<QAction> m_degradedStateItem;
    QPointer<QAction> m_degradedStateSeparatorItem;
    QPointer<QAction> m_openSettingsItem;
    QPointer<QAction> m_quitItem;
    // The tooltip last given to the apply item; nullopt when no apply-disabled reason is known.
    std::optional<QString> m_applyToolTip;
};

} // namespace varnulo
