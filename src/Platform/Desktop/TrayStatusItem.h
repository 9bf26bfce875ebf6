#pragma once

#include "App/StatusItem.h"

#include <QSystemTrayIcon>

#include <memory>

namespace varnulo {

// The status item as a system-tray icon. A tray cannot draw text beside its icon, so a
// non-empty title leads the tooltip.
class TrayStatusItem final : public StatusItem {
public:
    TrayStatusItem();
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

private:
    void refreshToolTip();

    std::unique_ptr<QSystemTrayIcon> m_trayIcon;
    QString m_title;
    QString m_toolTip;
    QString m_accessibilityLabel;
};

} // namespace varnulo
