/*
 * Shows currentSnapshot in the status item and its menu. The constructor builds the menu once;
 * updateStatus copies the snapshot into the item's title, tooltip and accessibility label and into
 * the menu's actions; each menu action forwards to an injected handler. updateStatus runs at
 * construction and whenever the menu is about to open, after the menu-will-open handler has had a
 * chance to refresh currentSnapshot; any other change to the snapshot shows only when updateStatus
 * is called. The static helpers derive the shown texts, the active desktop's number and name, and
 * the degraded message from inventory and configuration.
 */
#include "App/StatusMenuController.h"
#include "SpaceInventory/SpaceReconciler.h"
#include "Support/IsolatedText.h"
#include "Support/PlainText.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace varnulo {

namespace {

// Empty handlers are skipped, so the controller works with any subset of them wired.
void call(const StatusMenuController::Handler& handler)
{
    if (handler) {
        handler();
    }
}

// A missing name and one that is blank after trimming both count as no name.
std::optional<QString> trimmedName(const std::optional<QString>& name)
{
    if (!name) {
        return std::nullopt;
    }
    const QString trimmed = name->trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    return trimmed;
}

// How much of a name the item's title and tooltip show; the menu's title line is cut shorter still.
constexpr qsizetype shownNameLimit = 100;

// A desktop's name among the item's own words: on one line, its direction controls shown as
// marks and isolated, so it can neither read reversed nor turn "Varnulo, Desktop 2" around.
std::optional<QString> shownName(const std::optional<QString>& name)
{
    const std::optional<QString> trimmed = trimmedName(name);
    if (!trimmed) {
        return std::nullopt;
    }
    // Trimming comes before cutting, so leading and trailing blanks never use up the 100-character
    // limit.
    return IsolatedText::of(IsolatedText::withVisibleLineBreaks(shortenedText(*trimmed, shownNameLimit)));
}

std::optional<QString> numberText(const MenuBarStatusSnapshot& snapshot)
{
    if (!snapshot.activeDesktopNumber) {
        return std::nullopt;
    }
    // Example: active desktop number 3 gives "Desktop 3"; no number gives no text.
    return QStringLiteral("Desktop ") + QString::number(*snapshot.activeDesktopNumber);
}

} // namespace

StatusMenuController::StatusMenuController(std::unique_ptr<StatusItem> statusItem,
                                           std::shared_ptr<SymbolImageProviding> images,
                                           Handler refreshInventoryHandler, Handler applyCurrentDesktopHandler,
                                           Handler toggleAutomationPausedHandler, Handler openSettingsHandler,
                                           Handler openDiagnosticsHandler, Handler menuWillOpenHandler)
    : m_statusItem(std::move(statusItem))
    , m_images(std::move(images))
    , m_refreshInventoryHandler(std::move(refreshInventoryHandler))
    , m_applyCurrentDesktopHandler(std::move(applyCurrentDesktopHandler))
    , m_toggleAutomationPausedHandler(std::move(toggleAutomationPausedHandler))
    , m_openSettingsHandler(std::move(openSettingsHandler))
    , m_openDiagnosticsHandler(std::move(openDiagnosticsHandler))
    , m_menuWillOpenHandler(std::move(menuWillOpenHandler))
{
    // installMenu dereferences m_statusItem without a check, so the constructor needs a non-null
    // status item.
    installMenu();
}

StatusMenuController::~StatusMenuController()
{
    // m_menu is declared after m_statusItem and is destroyed first, so the menu is detached here
    // to keep the item from holding a dangling menu pointer.
    if (m_statusItem) {
        m_statusItem->setMenu(nullptr);
    }
}

void StatusMenuController::installMenu()
{
    configureStatusIcon();

    // The menu has no Qt parent and is owned by m_menu; the actions added below belong to the
    // menu, so the QPointer fields turn null if it goes away.
    m_menu = std::make_unique<QMenu>();
    m_menu->setToolTipsVisible(true);
    // Refreshes the menu's contents each time just before it is shown.
    connect(m_menu.get(), &QMenu::aboutToShow, this, &StatusMenuController::menuWillOpen);

    // A disabled text line for the reason automation is degraded or blocked; updateStatus decides
    // whether it and its separator are visible.
    m_degradedStateItem = m_menu->addAction(QString());
    m_degradedStateItem->setEnabled(false);
    m_degradedStateSeparatorItem = m_menu->addSeparator();

    m_pauseAutomationItem = m_menu->addAction(QStringLiteral("Pause Automation"));
    // With `this` as the context object, the connection ends when the controller is destroyed, so
    // the lambda never runs on a dead controller.
    connect(m_pauseAutomationItem, &QAction::triggered, this, [this] { toggleAutomationPaused(); });
    m_applyCurrentDesktopItem = m_menu->addAction(QStringLiteral("Apply Current Desktop Rules"));
    connect(m_applyCurrentDesktopItem, &QAction::triggered, this, [this] { applyCurrentDesktopRules(); });
    m_menu->addSeparator();
    m_openSettingsItem = m_menu->addAction(QStringLiteral("Open Settings"));
    connect(m_openSettingsItem, &QAction::triggered, this, [this] { openSettings(); });
    m_menu->addSeparator();
    m_quitItem = m_menu->addAction(QStringLiteral("Quit Varnulo"));
    // Queued so that the menu has closed before the application starts terminating.
    connect(m_quitItem, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);

    m_statusItem->setMenu(m_menu.get());
    // Brings the title, tooltip and items in line with the default snapshot at once.
    updateStatus();
}

void StatusMenuController::configureStatusIcon()
{
    std::optional<QIcon> image;
    if (m_images) {
        // Tries each symbol name in order and keeps the first the provider returns; the asset
        // image is the last resort, and without a provider the item gets no image.
        for (const QString& name : statusSymbolNames) {
            image = m_images->systemSymbol(name, QStringLiteral("Varnulo"));
            if (image) {
                break;
            }
        }
        if (!image) {
            image = m_images->assetImage(QStringLiteral("StatusBarIcon"));
        }
    }
    if (image) {
        // A template: the status item draws it in the colours of the panel it sits on.
        image->setIsMask(true);
    }
    m_statusItem->setImage(image);
    // The title stays empty until updateStatus fills it from the snapshot.
    m_statusItem->setTitle(QString());
}

void StatusMenuController::updateStatus()
{
    // Reads the public snapshot by reference, so callers must assign it fully before calling.
    const MenuBarStatusSnapshot& snapshot = currentSnapshot;
    if (m_statusItem) {
        m_statusItem->setTitle(statusTitle(snapshot));
        const QString toolTip = statusToolTip(snapshot);
        m_statusItem->setToolTip(toolTip);
        m_statusItem->setAccessibilityLabel(toolTip);
    }
    if (m_pauseAutomationItem) {
        m_pauseAutomationItem->setText(snapshot.automationPaused ? QStringLiteral("Resume Automation")
                                                                 : QStringLiteral("Pause Automation"));
        // Checkable only while paused, so a check mark appears just then and the item is a plain
        // command otherwise.
        m_pauseAutomationItem->setCheckable(snapshot.automationPaused);
        m_pauseAutomationItem->setChecked(snapshot.automationPaused);
    }
    if (m_applyCurrentDesktopItem) {
        m_applyCurrentDesktopItem->setEnabled(snapshot.canApplyCurrentDesktop);
        // Kept in m_applyToolTip as well, so the accessor reports what was set, nullopt included.
        m_applyToolTip = snapshot.applyDisabledReason ? std::optional<QString>(message(*snapshot.applyDisabledReason))
                                                      : std::nullopt;
        m_applyCurrentDesktopItem->setToolTip(m_applyToolTip.value_or(QString()));
    }
    // A degraded message takes precedence over the apply-disabled reason.
    std::optional<QString> statusText = snapshot.degradedMessage;
    if (!statusText && snapshot.applyDisabledReason) {
        statusText = message(*snapshot.applyDisabledReason);
    }
    // Example: canApplyCurrentDesktop false with only an applyDisabledReason shows that reason's
    // message; canApplyCurrentDesktop true hides the line even when a degraded message exists.
    const bool showStatus = !snapshot.canApplyCurrentDesktop && statusText.has_value();
    if (m_degradedStateItem) {
        if (showStatus) {
            // The text is set only when shown, so a hidden line keeps its previous text.
            m_degradedStateItem->setText(plainMenuText(*statusText));
        }
        m_degradedStateItem->setVisible(showStatus);
    }
    if (m_degradedStateSeparatorItem) {
        m_degradedStateSeparatorItem->setVisible(showStatus);
    }
}

void StatusMenuController::toggleAutomationPaused() { call(m_toggleAutomationPausedHandler); }
void StatusMenuController::applyCurrentDesktopRules() { call(m_applyCurrentDesktopHandler); }
void StatusMenuController::openSettings() { call(m_openSettingsHandler); }
void StatusMenuController::refreshDesktopInventory() { call(m_refreshInventoryHandler); }
void StatusMenuController::openDiagnostics() { call(m_openDiagnosticsHandler); }

void StatusMenuController::menuWillOpen()
{
    // The handler runs first, so a snapshot it assigns is already visible to updateStatus.
    call(m_menuWillOpenHandler);
    updateStatus();
}

QString StatusMenuController::statusTitle(const MenuBarStatusSnapshot& snapshot)
{
    // Both texts are computed up front, whatever the display mode.
    const std::optional<QString> number = numberText(snapshot);
    const std::optional<QString> name = shownName(snapshot.activeDesktopName);
    switch (snapshot.displayMode) {
    case MenuBarDisplayMode::iconOnly:
        return QString();
    case MenuBarDisplayMode::iconAndDesktopNumber:
        return number.value_or(QString());
    case MenuBarDisplayMode::iconAndDesktopName:
        return name.value_or(QString());
    case MenuBarDisplayMode::iconDesktopNumberAndName:
        // Example: number 2 and name "Mail" give "Desktop 2 - Mail"; with only one present that
        // one stands alone, and with neither the title is empty.
        if (number && name) {
            return *number + QStringLiteral(" - ") + *name;
        }
        return number.value_or(name.value_or(QString()));
    }
    // Reached only for a display mode value outside the cases above.
    return QString();
}

QString StatusMenuController::statusToolTip(const MenuBarStatusSnapshot& snapshot)
{
    // Example: desktop 2 named Mail while paused gives "Varnulo, Desktop 2, Mail, automation
    // paused", the name isolated as in the title.
    QStringList parts{QStringLiteral("Varnulo")};
    if (const auto number = numberText(snapshot)) {
        parts.append(*number);
    }
    if (const auto name = shownName(snapshot.activeDesktopName)) {
        parts.append(*name);
    }
    if (snapshot.automationPaused) {
        parts.append(QStringLiteral("automation paused"));
    }
    return parts.join(QStringLiteral(", "));
}

std::optional<StatusMenuController::ActiveDesktopSummary>
StatusMenuController::activeDesktopSummary(const QList<DesktopConfiguration>& desktops,
                                           const std::optional<SpaceInventorySnapshot>& inventory)
{
    // No inventory, no display or no matching space each give nullopt.
    if (!inventory) {
        return std::nullopt;
    }
    std::optional<DisplayUUID> display = inventory->activeMenuBarDisplayUUID;
    // Without an active menu-bar display, the first display flagged main is used.
    if (!display) {
        for (const DisplaySnapshot& candidate : inventory->displays) {
            if (candidate.isMain) {
                display = candidate.uuid;
                break;
            }
        }
    }
    if (!display) {
        return std::nullopt;
    }
    const SpaceSnapshot* space = nullptr;
    // The first regular desktop that is current on that display and has a UUID; spaces without a
    // UUID cannot be matched to a configuration.
    for (const SpaceSnapshot& candidate : inventory->spaces) {
        if (candidate.kind == SpaceKind::regularDesktop && candidate.isCurrentForDisplay
            && candidate.displayUUID == *display && candidate.uuid) {
            space = &candidate;
            break;
        }
    }
    if (!space) {
        return std::nullopt;
    }
    const DesktopConfiguration* desktop = SpaceReconciler::desktopForSpace(desktops, *space->uuid);
    ActiveDesktopSummary summary;
    // Number preference: the configuration's last seen global order, the space's global
    // regular-desktop order, the configuration's last seen per-display order, then the space's
    // display order. Example: no configuration and no global order gives the space's display
    // order.
    if (desktop && desktop->lastSeenGlobalOrder) {
        summary.number = *desktop->lastSeenGlobalOrder;
    } else if (space->globalRegularDesktopOrder) {
        summary.number = *space->globalRegularDesktopOrder;
    } else if (desktop && desktop->lastSeenDisplayOrder) {
        summary.number = *desktop->lastSeenDisplayOrder;
    } else {
        summary.number = space->displayOrder;
    }
    if (desktop) {
        // A name comes only from a matched configuration, and default-looking names are dropped.
        summary.name = customDesktopName(summary.number, desktop->name);
    }
    return summary;
}

std::optional<QString> StatusMenuController::customDesktopName(qint64 number, const QString& name)
{
    const QString trimmed = name.trimmed();
    // Example: for number 3, "  Desktop 3 " and "Desktop" give nullopt, while "Desktop 4" or "
    // Mail " are kept trimmed.
    if (trimmed.isEmpty() || trimmed == QStringLiteral("Desktop")
        || trimmed == QStringLiteral("Desktop ") + QString::number(number)) {
        return std::nullopt;
    }
    return trimmed;
}

std::optional<QString> StatusMenuController::degradedMessage(const std::optional<SpaceInventorySnapshot>& inventory)
{
    if (!inventory) {
        return QStringLiteral("Desktop detection unavailable.");
    }
    // Checked before the spaces, so this message wins even when desktops were found.
    if (!inventory->screensHaveSeparateSpaces) {
        return QStringLiteral("Desktop detection is limited because Displays have separate Spaces is off.");
    }
    // Any regular desktop with a UUID clears the degraded state, whether or not it is current.
    for (const SpaceSnapshot& space : inventory->spaces) {
        if (space.kind == SpaceKind::regularDesktop && space.uuid) {
            return std::nullopt;
        }
    }
    return QStringLiteral("Desktop detection unavailable.");
}

} // namespace varnulo
