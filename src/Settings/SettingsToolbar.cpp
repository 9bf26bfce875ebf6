/*
 * Builds the settings window's fixed toolbar from a static table: one checkable action per pane,
 * all in one exclusive action group, so at most one item is checked. Each action's object name is
 * its identifier. That name keys m_items, is what selectedItemIdentifier reads back, and is what
 * itemActivated carries. The static functions translate between panes and identifiers using the
 * same table. Icons are built from the symbol catalog at construction and again on each palette
 * change, so their tints follow the theme.
 */
#include "Settings/SettingsToolbar.h"

#include "Settings/SettingsStyle.h"
#include "Settings/SettingsSymbolCatalog.h"

#include <QAction>
#include <QActionGroup>
#include <QEvent>
#include <QToolButton>

namespace varnulo {

namespace {
// One toolbar item: its pane, the identifier used as object name and hash key, the label shown
// under the icon, the catalog symbol, and a tooltip that doubles as the button's accessible
// description.
struct ItemSpec {
    SettingsPane pane;
    const char* identifier;
    const char* label;
    const char* symbol;
    const char* tooltip;
};
// Table order is the order on the toolbar and in itemIdentifiers.
const ItemSpec itemSpecs[] = {
    {SettingsPane::general, "SettingsGeneral", "General", "gearshape", "Show general settings"},
    {SettingsPane::spaces, "SettingsSpaces", "Spaces", "rectangle.on.rectangle", "Show Space configurations"},
};
} // namespace

SettingsToolbar::SettingsToolbar(QWidget* parent)
    : QToolBar(parent)
    , m_group(new QActionGroup(this))
{
    setObjectName(QStringLiteral("SettingsToolbar"));
    setWindowTitle(QStringLiteral("Settings sections"));
    setAccessibleName(QStringLiteral("Settings sections"));
    setMovable(false);
    setFloatable(false);
    setContextMenuPolicy(Qt::PreventContextMenu);
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    setIconSize(QSize(22, 22));
    // Exclusive: checking one item unchecks the other, and triggering the checked item leaves it
    // checked.
    m_group->setExclusive(true);
    for (const ItemSpec& spec : itemSpecs) {
        const QString identifier = QString::fromLatin1(spec.identifier);
        auto* action = new QAction(QString::fromLatin1(spec.label), this);
        action->setObjectName(identifier);
        action->setToolTip(QString::fromLatin1(spec.tooltip));
        action->setCheckable(true);
        m_group->addAction(action);
        // addAction creates the tool button that widgetForAction returns next.
        addAction(action);
        m_items.insert(identifier, action);
        if (auto* button = qobject_cast<QToolButton*>(widgetForAction(action))) {
            button->setObjectName(identifier + QStringLiteral("Button"));
            button->setAccessibleName(QString::fromLatin1(spec.label));
            button->setAccessibleDescription(QString::fromLatin1(spec.tooltip));
            // Lets each item take focus both by Tab and by click.
            button->setFocusPolicy(Qt::StrongFocus);
        }
        // Clicking an unchecked item first toggles it on and then triggers it, so that click
        // reaches itemActivated twice. Clicking the checked item only triggers it.
        connect(action, &QAction::triggered, this, [this, identifier] { emit itemActivated(identifier); });
        // Assistive tools toggle a checkable item instead of triggering it.
        connect(action, &QAction::toggled, this, [this, identifier](bool checked) {
            // setSelectedItemIdentifier's setChecked also arrives here, so choosing an item from
            // code emits itemActivated as well, unless the item was already checked.
            if (checked) {
                emit itemActivated(identifier);
            }
        });
    }
    applySymbols();
}

// Same order as the table.
QStringList SettingsToolbar::itemIdentifiers()
{
    QStringList identifiers;
    for (const ItemSpec& spec : itemSpecs) {
        identifiers.append(QString::fromLatin1(spec.identifier));
    }
    return identifiers;
}

// Empty for a pane that has no row in the table.
QString SettingsToolbar::toolbarItemIdentifier(SettingsPane pane)
{
    for (const ItemSpec& spec : itemSpecs) {
        if (spec.pane == pane) {
            return QString::fromLatin1(spec.identifier);
        }
    }
    return {};
}

std::optional<SettingsPane> SettingsToolbar::paneFromToolbarItemIdentifier(const QString& identifier)
{
    for (const ItemSpec& spec : itemSpecs) {
        if (identifier == QLatin1String(spec.identifier)) {
            return spec.pane;
        }
    }
    return std::nullopt;
}

// Empty until an item has been checked.
QString SettingsToolbar::selectedItemIdentifier() const
{
    QAction* checked = m_group->checkedAction();
    return checked ? checked->objectName() : QString();
}

void SettingsToolbar::setSelectedItemIdentifier(const QString& identifier)
{
    // An unknown identifier finds a null action and changes nothing.
    if (QAction* action = m_items.value(identifier)) {
        action->setChecked(true);
    }
}

void SettingsToolbar::changeEvent(QEvent* event)
{
    QToolBar::changeEvent(event);
    // The base class handles the event first; only a palette change rebuilds the icons.
    if (event->type() == QEvent::PaletteChange) {
        applySymbols();
    }
}

// The unchecked state uses the secondary tint at 22 pixels; the Normal/On pixmap draws the checked
// item's symbol in the accent colour.
void SettingsToolbar::applySymbols()
{
    for (const ItemSpec& spec : itemSpecs) {
        QAction* action = m_items.value(QString::fromLatin1(spec.identifier));
        const QPalette& colours = palette();
        QIcon icon = SettingsSymbolCatalog::icon(QString::fromLatin1(spec.symbol),
                                                 SettingsStyle::color(colours, SettingsStyle::Tint::secondary), 22);
        // The selected pane's symbol takes the accent.
        const QPixmap selected = SettingsSymbolCatalog::pixmap(
            QString::fromLatin1(spec.symbol), 22, SettingsStyle::color(colours, SettingsStyle::Tint::accent));
        icon.addPixmap(selected, QIcon::Normal, QIcon::On);
        action->setIcon(icon);
    }
}

} // namespace varnulo
