#pragma once

#include "App/StatusItem.h"

#include <QColor>
#include <QPalette>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QAction;

namespace varnulo {

// The status item as a system-tray icon. A tray cannot draw text beside its icon, so a
// non-empty title leads the tooltip and stands as the menu's first, disabled line.
class TrayStatusItem final : public StatusItem {
public:
    enum class IconVariant { light, dark };

    // What the item asks of the desktop; tests replace each part.
    struct Environment {
        // Whether a system tray is there to show the icon.
        std::function<bool()> trayAvailable = &QSystemTrayIcon::isSystemTrayAvailable;
        // The colour the tray asks its icons to draw with; none when it announces none.
        std::function<std::optional<QColor>()> trayForeground = &TrayStatusItem::announcedTrayForeground;
        // The colour of the panel around the icon, read from the screen; none where it cannot be read.
        std::function<std::optional<QColor>(const QRect&)> panelBackground = &TrayStatusItem::screenColourAround;
        std::function<QPalette()> systemPalette = [] { return QPalette(); };
        // The icon theme's own tray icon, when one is installed.
        std::function<std::optional<QIcon>()> themeIcon = &TrayStatusItem::installedThemeIcon;
        // Told once when there is no tray to show the icon in.
        std::function<void(const QString&)> warn;
        std::chrono::milliseconds trayPollInterval{2000};
    };

    static inline const QString noTrayWarning = QStringLiteral(
        "Varnulo: no system tray is available, so the status icon cannot be shown yet; it appears as soon as a tray "
        "starts.");

    // How wide the menu's title line may be, in device-independent pixels.
    static constexpr int titleItemWidth = 320;

    TrayStatusItem();
    explicit TrayStatusItem(Environment environment);
    ~TrayStatusItem() override;

    void setImage(const std::optional<QIcon>& image) override;
    void setTitle(const QString& title) override;
    void setToolTip(const QString& toolTip) override;
    void setAccessibilityLabel(const QString& label) override;
    void setMenu(QMenu* menu) override;

    QSystemTrayIcon& trayIcon() { return *m_trayIcon; }
    const QString& title() const { return m_title; }
    const QString& toolTip() const { return m_toolTip; }
    const QString& accessibilityLabel() const { return m_accessibilityLabel; }
    // What the tray shows when the pointer rests on the icon.
    QString shownToolTip() const;
    // The variant in use, none while the icon is not one of ours.
    std::optional<IconVariant> iconVariant() const { return m_variant; }
    QAction* titleItem() const { return m_titleItem; }
    bool isWaitingForTray() const { return m_trayPoll.isActive(); }

    // Light glyphs on trays whose icons draw light or whose panel is dark, dark ones otherwise;
    // the tray's announced colour wins over the panel's, and both over the system palette.
    static IconVariant chooseVariant(const std::optional<QColor>& trayForeground,
                                     const std::optional<QColor>& panelBackground, const QPalette& systemPalette);
    static QIcon variantIcon(IconVariant variant);
    // Where a left click opens the menu; none when the tray does not say where the icon is, and
    // the tray host then shows the menu itself.
    static std::optional<QPoint> popupPosition(const QRect& iconGeometry);

    static std::optional<QColor> announcedTrayForeground();
    // The mean colour of the edge of `area` on the screen (the icon sits in its middle).
    static std::optional<QColor> screenColourAround(const QRect& area);
    // Theme icon names for the tray glyph, in the order they are looked for.
    static inline const QStringList trayThemeIconNames = {QStringLiteral("varnulo-tray-symbolic"),
                                                           QStringLiteral("varnulo-tray")};
    static std::optional<QIcon> installedThemeIcon();

private:
    void showWhenTrayAvailable();
    void chooseIcon();
    void refreshToolTip();
    void refreshTitleItem();

    Environment m_environment;
    std::unique_ptr<QSystemTrayIcon> m_trayIcon;
    QPointer<QMenu> m_menu;
    QPointer<QAction> m_titleItem;
    QPointer<QAction> m_titleSeparator;
    QTimer m_trayPoll;
    bool m_warned = false;
    bool m_wantsShown = false;
    std::optional<IconVariant> m_variant;
    bool m_template = false;
    QIcon m_givenImage;
    QString m_title;
    QString m_toolTip;
    QString m_accessibilityLabel;
};

} // namespace varnulo
