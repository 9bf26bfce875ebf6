#include "Platform/Desktop/TrayStatusItem.h"

#include <QMenu>

namespace varnulo {

TrayStatusItem::TrayStatusItem()
    : m_trayIcon(std::make_unique<QSystemTrayIcon>())
{
    // Some trays only open the context menu on a right click; a left click opens it too.
    QObject::connect(m_trayIcon.get(), &QSystemTrayIcon::activated, m_trayIcon.get(),
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         if (reason == QSystemTrayIcon::Trigger && m_trayIcon->contextMenu()) {
                             m_trayIcon->contextMenu()->popup(m_trayIcon->geometry().bottomLeft());
                         }
                     });
}

TrayStatusItem::~TrayStatusItem()
{
    m_trayIcon->hide();
}

void TrayStatusItem::setImage(const std::optional<QIcon>& image)
{
    m_trayIcon->setIcon(image.value_or(QIcon()));
    // A tray entry without an icon cannot be shown; the first image makes it visible.
    if (!m_trayIcon->icon().isNull()) {
        m_trayIcon->show();
    }
}

void TrayStatusItem::setTitle(const QString& title)
{
    m_title = title;
    refreshToolTip();
}

void TrayStatusItem::setToolTip(const QString& toolTip)
{
    m_toolTip = toolTip;
    refreshToolTip();
}

void TrayStatusItem::setAccessibilityLabel(const QString& label)
{
    m_accessibilityLabel = label;
}

void TrayStatusItem::setMenu(QMenu* menu)
{
    m_trayIcon->setContextMenu(menu);
}

QString TrayStatusItem::shownToolTip() const
{
    if (m_title.isEmpty()) {
        return m_toolTip;
    }
    return m_title + QLatin1Char('\n') + m_toolTip;
}

void TrayStatusItem::refreshToolTip()
{
    m_trayIcon->setToolTip(shownToolTip());
}

} // namespace varnulo
