/*
 * Runs a tray entry: it holds the title, tool tip and menu, shows the title as a disabled first
 * menu item, and chooses the icon. A template (mask) image is replaced by a theme icon, or else by
 * a built-in light or dark icon chosen from the tray's announced colour, the panel's sampled
 * colour or the system palette. Showing waits for a tray: while the environment reports none, a
 * timer polls and a warning is printed once. Outside queries come through Environment callbacks,
 * and one left empty is skipped.
 */
#include "Platform/Desktop/TrayStatusItem.h"

#include "Support/PlainText.h"

#include <QAction>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QScreen>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>

// Q_INIT_RESOURCE cannot be used inside a namespace, so it is wrapped at file scope.
inline void initialiseTrayIcons()
{
    Q_INIT_RESOURCE(DesktopIcons);
}

namespace varnulo {

namespace {

// With only_if_exists set, a name the server does not know yields XCB_ATOM_NONE rather than a new
// atom; a failed reply gives NONE too.
xcb_atom_t internAtom(xcb_connection_t* connection, const QByteArray& name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, name.size(), name.constData()), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

} // namespace

TrayStatusItem::TrayStatusItem()
    : TrayStatusItem(Environment{})
{
}

TrayStatusItem::TrayStatusItem(Environment environment)
    : m_environment(std::move(environment))
    , m_trayIcon(std::make_unique<QSystemTrayIcon>())
{
    // Trays that give the icon's place get the menu on a left click too; elsewhere (a
    // StatusNotifierItem host) the geometry is empty and the host shows the menu itself.
    QObject::connect(m_trayIcon.get(), &QSystemTrayIcon::activated, m_trayIcon.get(),
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         // Only a plain activation (Trigger) opens the menu here, and only once a
                         // menu has been set.
                         if (reason != QSystemTrayIcon::Trigger || !m_trayIcon->contextMenu()) {
                             return;
                         }
                         if (const std::optional<QPoint> position = popupPosition(m_trayIcon->geometry())) {
                             m_trayIcon->contextMenu()->popup(*position);
                         }
                     });
    // The poll runs only while showing waits for a tray, and each timeout retries
    // showWhenTrayAvailable.
    m_trayPoll.setInterval(m_environment.trayPollInterval);
    QObject::connect(&m_trayPoll, &QTimer::timeout, m_trayIcon.get(), [this] { showWhenTrayAvailable(); });
}

TrayStatusItem::~TrayStatusItem()
{
    m_trayPoll.stop();
    // The title item and separator were put into the caller's menu, so they are removed only when
    // a menu is set; the menu itself is not deleted here.
    if (m_menu) {
        delete m_titleItem.data();
        delete m_titleSeparator.data();
    }
    m_trayIcon->hide();
}

// Order of trust: announced foreground, then panel background, then the window colour. A light
// foreground means a dark panel, so foreground lightness 0.9 gives light; a panel background of
// 0.2 gives light and 0.8 gives dark.
TrayStatusItem::IconVariant TrayStatusItem::chooseVariant(const std::optional<QColor>& trayForeground,
                                                          const std::optional<QColor>& panelBackground,
                                                          const QPalette& systemPalette)
{
    if (trayForeground && trayForeground->isValid()) {
        return trayForeground->lightnessF() >= 0.5 ? IconVariant::light : IconVariant::dark;
    }
    if (panelBackground && panelBackground->isValid()) {
        return panelBackground->lightnessF() < 0.5 ? IconVariant::light : IconVariant::dark;
    }
    // Without a word from the tray, the panel is taken to look like the system's windows.
    const QColor background = systemPalette.color(QPalette::Active, QPalette::Window);
    return background.lightnessF() < 0.5 ? IconVariant::light : IconVariant::dark;
}

// Averages the one-pixel border of the area as grabbed from the screen holding its centre; nothing
// comes back without such a screen, for an empty area, or for a grab smaller than 2×2.
std::optional<QColor> TrayStatusItem::screenColourAround(const QRect& area)
{
    QScreen* screen = QGuiApplication::screenAt(area.center());
    if (!screen || !area.isValid() || area.isEmpty()) {
        return std::nullopt;
    }
    const QRect local = area.translated(-screen->geometry().topLeft());
    const QImage image = screen->grabWindow(0, local.x(), local.y(), local.width(), local.height()).toImage();
    if (image.isNull() || image.width() < 2 || image.height() < 2) {
        return std::nullopt;
    }
    double red = 0;
    double green = 0;
    double blue = 0;
    int count = 0;
    const auto add = [&](int x, int y) {
        const QColor colour = image.pixelColor(x, y);
        red += colour.redF();
        green += colour.greenF();
        blue += colour.blueF();
        ++count;
    };
    // Full top and bottom rows, then side columns without corners, so each border pixel counts
    // once: a 4×3 grab adds 8 + 2 = 10 pixels.
    for (int x = 0; x < image.width(); ++x) {
        add(x, 0);
        add(x, image.height() - 1);
    }
    for (int y = 1; y < image.height() - 1; ++y) {
        add(0, y);
        add(image.width() - 1, y);
    }
    return QColor::fromRgbF(static_cast<float>(red / count), static_cast<float>(green / count),
                            static_cast<float>(blue / count));
}

QIcon TrayStatusItem::variantIcon(IconVariant variant)
{
    // A function-local static registers the resource once, on the first call.
    static const bool initialised = [] {
        initialiseTrayIcons();
        return true;
    }();
    (void)initialised;
    return QIcon(variant == IconVariant::light ? QStringLiteral(":/status/varnulo-light.svg")
                                               : QStringLiteral(":/status/varnulo-dark.svg"));
}

// The menu opens at the icon's bottom-left corner; an empty geometry, as on a StatusNotifierItem
// host, gives nothing.
std::optional<QPoint> TrayStatusItem::popupPosition(const QRect& iconGeometry)
{
    if (!iconGeometry.isValid() || iconGeometry.isEmpty()) {
        return std::nullopt;
    }
    return iconGeometry.bottomLeft();
}

// Opens its own X connection, finds the owner of the tray selection for the default screen and
// reads its _NET_SYSTEM_TRAY_COLORS. Gives nothing off X11, without a tray owner, or when the
// property is missing or short.
std::optional<QColor> TrayStatusItem::announcedTrayForeground()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        return std::nullopt;
    }
    int screen = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screen);
    std::optional<QColor> colour;
    if (connection && !xcb_connection_has_error(connection)) {
        const xcb_atom_t selection = internAtom(connection, "_NET_SYSTEM_TRAY_S" + QByteArray::number(screen));
        const xcb_atom_t colours = internAtom(connection, "_NET_SYSTEM_TRAY_COLORS");
        xcb_get_selection_owner_reply_t* owner =
            xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
        if (owner && owner->owner != XCB_WINDOW_NONE && colours != XCB_ATOM_NONE) {
            xcb_get_property_reply_t* property = xcb_get_property_reply(
                connection, xcb_get_property(connection, 0, owner->owner, colours, XCB_ATOM_CARDINAL, 0, 12), nullptr);
            // Twelve 16-bit channels: normal, error, warning and success colours; the first is the one.
            if (property && property->format == 32 && xcb_get_property_value_length(property) >= 12) {
                const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(property));
                // The first three values are red, green and blue of the normal colour, taken as
                // 16-bit channels, so 0xFFFF in each gives white.
                colour = QColor::fromRgba64(static_cast<quint16>(values[0]), static_cast<quint16>(values[1]),
                                            static_cast<quint16>(values[2]));
            }
            std::free(property);
        }
        std::free(owner);
    }
    if (connection) {
        xcb_disconnect(connection);
    }
    return colour;
}

std::optional<QIcon> TrayStatusItem::installedThemeIcon()
{
    // Names of their own: the application icon "varnulo" is a full-colour tile meant for menus and
    // windows, too busy for a panel. The theme lookup falls back to shorter names ("varnulo-tray" to
    // "varnulo"), so only the name asked for counts.
    for (const QString& name : trayThemeIconNames) {
        QIcon icon = QIcon::fromTheme(name);
        if (!icon.isNull() && icon.name() == name) {
            return icon;
        }
    }
    return std::nullopt;
}

void TrayStatusItem::setImage(const std::optional<QIcon>& image)
{
    // No image leaves a null icon, which keeps the entry from being shown below.
    m_givenImage = image.value_or(QIcon());
    // A template image is only a shape: trays do not tint it, so draw our own in the tray's colours.
    m_template = image && image->isMask();
    chooseIcon();
    // A tray entry without an icon cannot be shown; the first image makes it visible.
    if (!m_trayIcon->icon().isNull()) {
        // Nothing here clears this again, so a later empty image does not withdraw the request.
        m_wantsShown = true;
        showWhenTrayAvailable();
    }
}

void TrayStatusItem::chooseIcon()
{
    // A variant is kept only when a built-in icon is chosen.
    m_variant.reset();
    if (!m_template) {
        m_trayIcon->setIcon(m_givenImage);
        return;
    }
    std::optional<QIcon> themed = m_environment.themeIcon ? m_environment.themeIcon() : std::nullopt;
    if (themed && !themed->isNull()) {
        m_trayIcon->setIcon(*themed);
        return;
    }
    const std::optional<QColor> foreground = m_environment.trayForeground ? m_environment.trayForeground() : std::nullopt;
    // A hidden icon has no place to sample, and the panel is only looked at without an announced
    // foreground, since chooseVariant would ignore it.
    const QRect geometry = m_trayIcon->isVisible() ? m_trayIcon->geometry() : QRect();
    const std::optional<QColor> panel = !foreground && m_environment.panelBackground && geometry.isValid()
                                            ? m_environment.panelBackground(geometry)
                                            : std::nullopt;
    // Without a palette callback, a default QPalette decides.
    m_variant = chooseVariant(foreground, panel,
                              m_environment.systemPalette ? m_environment.systemPalette() : QPalette());
    m_trayIcon->setIcon(variantIcon(*m_variant));
}

void TrayStatusItem::showWhenTrayAvailable()
{
    if (!m_wantsShown) {
        return;
    }
    // An empty trayAvailable callback counts as a tray being there.
    if (m_environment.trayAvailable && !m_environment.trayAvailable()) {
        if (!m_warned) {
            m_warned = true;
            std::fprintf(stderr, "%s\n", qPrintable(noTrayWarning));
            if (m_environment.warn) {
                m_environment.warn(noTrayWarning);
            }
        }
        m_trayPoll.start();
        return;
    }
    // A running poll means the tray was missing before and has turned up now.
    const bool appeared = m_trayPoll.isActive();
    m_trayPoll.stop();
    if (appeared) {
        // Shown again so that the new tray embeds it.
        m_trayIcon->hide();
    }
    m_trayIcon->show();
    if (m_template) {
        // Once the tray has placed the icon, its panel can be looked at.
        QTimer::singleShot(std::chrono::milliseconds(700), m_trayIcon.get(), [this] { chooseIcon(); });
    }
}

// The title feeds both the tool tip and the menu's title item.
void TrayStatusItem::setTitle(const QString& title)
{
    m_title = title;
    refreshToolTip();
    refreshTitleItem();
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
    if (m_menu) {
        delete m_titleItem.data();
        delete m_titleSeparator.data();
    }
    m_menu = menu;
    m_trayIcon->setContextMenu(menu);
    refreshTitleItem();
}

// An empty title gives the tool tip alone; otherwise title and tool tip are joined on two lines,
// e.g. "Sync" and "Idle" give "Sync\nIdle".
QString TrayStatusItem::shownToolTip() const
{
    if (m_title.isEmpty()) {
        return m_toolTip;
    }
    return m_title + QLatin1Char('\n') + m_toolTip;
}

void TrayStatusItem::refreshToolTip()
{
    m_trayIcon->setToolTip(plainToolTip(shownToolTip()));
}

void TrayStatusItem::refreshTitleItem()
{
    if (!m_menu) {
        return;
    }
    if (!m_titleItem) {
        // The pair goes before the first action, or is appended when the menu has none, since
        // insertAction with no action appends.
        QAction* first = m_menu->actions().isEmpty() ? nullptr : m_menu->actions().constFirst();
        m_titleItem = new QAction(m_menu);
        m_titleItem->setEnabled(false);
        m_titleSeparator = new QAction(m_menu);
        m_titleSeparator->setSeparator(true);
        m_menu->insertAction(first, m_titleItem);
        m_menu->insertAction(first, m_titleSeparator);
    }
    // Cut to a width, as the windows' titles are: a long name would stretch the menu across the
    // screen, away from its icon. Cut before "&" is doubled, so no half of a pair is left.
    const QString elided = QFontMetrics(m_menu->font()).elidedText(m_title, Qt::ElideRight, titleItemWidth);
    m_titleItem->setText(plainMenuText(elided));
    // The item's tool tip carries the full title only when it was cut.
    m_titleItem->setToolTip(elided == m_title ? QString() : plainToolTip(m_title));
    // An empty title hides both the item and its separator instead of leaving a blank row.
    m_titleItem->setVisible(!m_title.isEmpty());
    m_titleSeparator->setVisible(!m_title.isEmpty());
}

} // namespace varnulo
